// The remote queue in the operator window: song requests, JSON operations
// and who may run them, the operator's selection across requests, the
// server's start and stop with its status panel, the settings dialog, and one
// phone's search and request over real HTTP on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <ostream>
#include <string_view>
#include <thread>

#include "core/json/JsonOperations.h"
#include "core/remote/HttpMessage.h"
#include "platform/qt/remote/RemoteQueueController.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/SettingsFile.h"
#include "platform/qt/tests/EventCommandFixture.h"
#include "platform/qt/tests/FaultyFileCalls.h"
#include "platform/qt/tools/SampleEvent.h"

namespace jexo::core {

// Lets a failed comparison of save outcomes name them.
inline void PrintTo(SaveOutcome outcome, std::ostream* out) {
    // The array is indexed by the outcome's underlying value, so its four names must stay in the
    // order of SaveOutcome's enumerators; a failed EXPECT_EQ on outcomes then prints, for example,
    // "NotKept" rather than a raw number.
    constexpr const char* kNames[] = {"Saved", "NotKept", "KeptUnsaved", "Stopped"};
    *out << kNames[static_cast<int>(outcome)];
}

}  // namespace jexo::core

namespace jexo::desktop {
namespace {

using jexo::core::RemoteJsonReply;
using jexo::core::SaveOutcome;
using jexo::core::SaveWait;
using jexo::core::Song;
using jexo::core::testsupport::entryIdOf;
using jexo::core::testsupport::ModelBuilder;
using jexo::core::testsupport::singerIdOf;
using jexo::core::testsupport::songIdOf;
using testing::pumpUntil;

// A bound, listening loopback socket: holds a port until destroyed.
class HeldPort {
  public:
    // The address is value-initialised, so sin_port is 0 and bind lets the system pick a free
    // loopback port. Listening makes the port truly busy, so a server told to bind it later fails
    // with "Address already in use".
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Failures here are reported through EXPECT_EQ and the constructor goes on, so a test
        // built on a port that could not be held fails loudly instead of silently sharing a port.
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        // getsockname reads back the port the system chose for the zero port given to bind.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // The kernel stores the port in network byte order; ntohs turns it into the number a
        // server setting or URL uses.
        port_ = ntohs(address.sin_port);
    }
    // Closing in the destructor frees the port at the end of the test even when the test never
    // calls close() itself.
    ~HeldPort() { close(); }
    // close() may run twice, once by a test that frees the port early and once by the destructor.
    // Setting fd_ to -1 makes the second call do nothing.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Without this reset the destructor would close the same descriptor number again, and
        // another socket may hold that number by then.
        fd_ = -1;
    }
    // The port is remembered apart from the descriptor, so it can still be read after close().
    std::uint16_t port() const { return port_; }

  private:
    // -1 marks "no socket"; close() tests for it.
    int fd_ = -1;
    // Host byte order, as it is put into settings and compared with the server's bound port.
    std::uint16_t port_ = 0;
};

// One HTTP request to 127.0.0.1:port on a thread of its own, so that the
// test's thread can run the UI work the server posts; the whole reply.
std::string httpExchange(std::uint16_t port, const std::string& method, const std::string& target,
                         const std::string& body = {}) {
    // The Host header HTTP/1.1 requires, naming the loopback address and the port the request goes
    // to.
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // Only POST carries a body here. It needs a Content-Length so that the server knows where the
    // JSON ends; GET requests send headers only.
    if (method == "POST") {
        request +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
    }
    // "Connection: close" asks the server to close after one reply. The receive loop below ends
    // only when the peer closes, so without it the exchange would hang until the server's own
    // timeout.
    request += "Connection: close\r\n\r\n" + body;
    // The request and port are captured by value because the lambda outlives nothing here but runs
    // on another thread. The exchange runs off this thread because the server posts its UI work to
    // the test's thread, and a blocking call here would deadlock against it.
    auto reply = std::async(std::launch::async, [port, request] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string text;
        // When connect fails the reply stays empty. Callers then see an empty string, and
        // replyJson turns that into an empty object.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            // 4096 bytes is only the size of each chunk; replies of any length are gathered across
            // iterations.
            char buffer[4096];
            // recv returns 0 once the server closes and -1 on an error; either ends the loop with
            // what has arrived so far.
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                text.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(fd);
        return text;
    });
    // The Qt event loop is pumped until the future is ready, so the UI work the server posts can
    // run. The limit is 10000, in pumpUntil's units.
    EXPECT_TRUE(pumpUntil(
        [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        10000));
    // If pumping stopped at its limit the expectation above has already failed, and get() then
    // blocks until the exchange thread ends.
    return reply.get();
}

// Returns the JSON body of a raw HTTP reply, or an empty object when there is no header/body
// separator or the body is not a JSON object.
QJsonObject replyJson(const std::string& reply) {
    // A blank line, CRLF CRLF, ends the headers; the body starts four bytes after it.
    const std::size_t body = reply.find("\r\n\r\n");
    if (body == std::string::npos) return {};
    // A body that does not parse gives a null document, whose object() is empty, so a malformed
    // reply fails the caller's field checks rather than throwing.
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.substr(body + 4))).object();
}

// Parses a reply body built in-process, with no HTTP headers to strip; invalid JSON again yields
// an empty object.
QJsonObject bodyJson(const std::string& body) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

// Waits for a reply's save on a thread of its own, as its connection does,
// for at most `limit`, while this thread, the UI thread, runs what the
// save's answer brings.
SaveOutcome savedAs(const std::function<SaveOutcome(const SaveWait&)>& wait,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // An empty wait means the reply has no save to wait for, and it is reported as Saved. Tests
    // that expect NotKept therefore also fail when no wait was attached.
    if (!wait) return SaveOutcome::Saved;
    // The wait gets a deadline `limit` from now and a default second member. It runs on its own
    // thread so that this thread stays free to run the answer the save posts back.
    auto outcome = std::async(std::launch::async, [wait, limit] {
        return wait({std::chrono::steady_clock::now() + limit, {}});
    });
    // Pumping gets 5000 more than the wait's own deadline, so the wait normally returns by itself
    // first. For example, a 100 ms limit is pumped for up to 5100.
    EXPECT_TRUE(pumpUntil(
        [&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        static_cast<int>(limit.count()) + 5000));
    // Blocks only when pumping ran out, after the expectation above has already failed.
    return outcome.get();
}

// Tests of the remote queue controller through a real main window, its session and its widgets,
// with the file calls and settings the EventCommandTest fixture provides.
class RemoteQueueWindowTest : public testing::EventCommandTest {
  protected:
    // All remote requests in these tests go through the one controller the window owns. Its
    // request log and server state therefore carry over between the steps of one test.
    RemoteQueueController& remote() { return window().remoteQueue(); }
    // A JSON operation sent from this machine, or from elsewhere on the
    // network.
    RemoteJsonReply operation(const std::string& body, bool fromThisMachine = true) {
        // RemotePeer is built from the one flag; whether the peer is this machine decides which
        // operations it may run.
        return remote().handleOperationRequest(body, jexo::core::RemotePeer{fromThisMachine});
    }

    // A window over a media folder whose library holds the named songs.
    MainWindow& windowWithSongs(const std::vector<std::string>& titles) {
        // The media folder is created before the window, so that setting it as the session's
        // folder below names a folder that exists.
        std::filesystem::create_directories(media());
        MainWindow& made = makeWindow();
        std::vector<Song> songs;
        for (const std::string& title : titles) {
            Song song;
            // Each song gets the path "<media>/Artist - <title>.mp4". No file is written, so these
            // songs exist only in the library.
            song.path = media() + "/Artist - " + title + ".mp4";
            song.title = title;
            song.artist = "Artist";
            song.format = "mp4";
            songs.push_back(song);
        }
        // The steps run in order: the library is filled, the folder is set, and then the snapshot
        // is refreshed, so that searches and requests see the new songs under the loaded folder.
        made.session().model().replaceLibrary(std::move(songs));
        made.session().setMediaFolder(media());
        made.library().refreshSnapshot();
        return made;
    }
    // Looks a song up by its title in the model's song list. It returns 0 when no title matches,
    // and the first match when titles repeat.
    std::uint32_t songId(const std::string& title) {
        for (const Song& song : window().session().model().songs()) {
            if (song.title == title) return song.id;
        }
        return 0;
    }
    // The singers' names in the order the model lists them, which the tests compare as the
    // rotation.
    std::vector<std::string> singerNames() {
        std::vector<std::string> names;
        for (const auto& singer : window().session().model().singers())
            names.push_back(singer.name);
        return names;
    }
    // The text of the remote server's status label, as the host sees it.
    QString panel() { return control<QLabel>("remoteStatusText")->text(); }
};

// Each request below is refused, and every refusal is logged as Failed while the event stays as it
// was: no singer is added and no recovery file is written.
TEST_F(RemoteQueueWindowTest, RefusalsComeInTheirOrderAndAreLoggedWithoutChangingTheEvent) {
    MainWindow& w = windowWithSongs({"Waterloo"});
    const std::uint32_t waterloo = songId("Waterloo");
    // The cases run in order, and each arrange builds on the state the previous one left. The
    // first case sets all three blocking conditions at once, to show which of them is reported
    // first.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::uint32_t songId;
        int httpStatus;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"edits locked beat everything",
         [&] {
             w.session().setEditsLocked(true);
             w.session().setFolderChangeRunning(true);
             w.session().setMediaFolder({});
         },
         waterloo, 503, "event_unavailable",
         "The saved event must be recovered before remote queue changes"},
        {"folder change before no folder",
         [&] {
             w.session().setEditsLocked(false);
             w.session().setFolderChangeRunning(true);
         },
         waterloo, 503, "event_unavailable", "The media library is refreshing"},
        {"no media folder", [&] { w.session().setFolderChangeRunning(false); }, waterloo, 503,
         "event_unavailable", "A media folder must be loaded first"},
        {"unknown song", [&] { w.session().setMediaFolder(media()); }, 77, 404, "not_found",
         "That song is no longer available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arrange step only changes session flags; the request below is the same in every case
        // but for the song id.
        c.arrange();
        const RemoteQueueResult result = remote().acceptQueueRequest("Ann", c.songId);
        EXPECT_EQ(result.httpStatus, c.httpStatus);
        EXPECT_EQ(result.code, QString::fromLatin1(c.code));
        EXPECT_EQ(result.message, QString::fromLatin1(c.message));
        // The log lists the newest request first, so front() is the refusal just made.
        EXPECT_EQ(remote().requestLog().front().status, QStringLiteral("Failed"));
        // A refused request must not leave the singer it named behind.
        EXPECT_TRUE(w.session().model().singers().empty());
        // No recovery file means that no save ran for any refusal.
        EXPECT_FALSE(std::filesystem::exists(recoveryFile()));
    }
    // After the loop the newest entry is the unknown-song refusal, logged with the title
    // "Unknown". The oldest, the edits-locked refusal, carries no title.
    EXPECT_EQ(remote().requestLog().front().title, QStringLiteral("Unknown"));
    EXPECT_EQ(remote().requestLog().back().title, QString());
}

// Checks which member names the singer and which song ids are taken, from the singer each refusal
// is logged under.
TEST_F(RemoteQueueWindowTest, QueueBodiesPickTheSingerAndReadOnlyWholeSongIds) {
    windowWithSongs({"Waterloo"});
    const std::string id = std::to_string(songId("Waterloo"));
    struct Case {
        const char* body;
        int httpStatus;
        const char* loggedSinger;
    };
    // A fractional song id and a missing one both end as 404. Without "singer", or with a blank
    // one, the request is logged as "Remote", even when "requestedBy" is present. When
    // "requestedBy" stands alone it is trimmed and used.
    const Case cases[] = {
        {"{\"songId\":12.5,\"singer\":\"Ann\"}", 404, "Ann"},
        {"{\"singer\":\"Ann\"}", 404, "Ann"},
        {"{\"songId\":-1}", 404, "Remote"},
        {"{\"singer\":\"   \",\"requestedBy\":\"Bob\",\"songId\":99}", 404, "Remote"},
        {"{\"requestedBy\":\"  Bob \",\"songId\":99}", 404, "Bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const RemoteJsonReply reply = remote().handleQueueRequest(c.body);
        EXPECT_EQ(reply.status, static_cast<std::uint32_t>(c.httpStatus));
        // Every case here is refused as not found, so only the logged singer tells the cases
        // apart.
        EXPECT_EQ(remote().requestLog().front().singer, QString::fromLatin1(c.loggedSinger));
    }
    const std::size_t logged = remote().requestLog().size();
    // Bodies of the wrong shape or type make the handler throw. The count check after the loop
    // shows that nothing was logged for them.
    for (const char* body : {"[1]", "{\"singer\":5,\"songId\":1}", "{\"songId\":\"1\"}"}) {
        SCOPED_TRACE(body);
        EXPECT_ANY_THROW(remote().handleQueueRequest(body));
    }
    EXPECT_EQ(remote().requestLog().size(), logged);

    const RemoteJsonReply queued =
        remote().handleQueueRequest("{\"singer\":\"Ann\",\"songId\":" + id + "}");
    EXPECT_EQ(queued.status, 200u);
    const QJsonObject json = bodyJson(queued.body);
    // QJsonObject::keys() returns its keys sorted, so this checks which members are present. The
    // starts_with check below checks the order they are written in.
    EXPECT_EQ(json.keys(), (QStringList{"message", "requestId", "status"}));
    EXPECT_EQ(json["status"].toString(), QStringLiteral("queued"));
    EXPECT_EQ(json["message"].toString(), QStringLiteral("Song queued"));
    EXPECT_TRUE(queued.body.starts_with("{\"status\":\"queued\",\"requestId\":\""));
}

// A request names its singer as typed; it matches an existing singer after trimming and regardless
// of case, and it clears the undo and redo history.
TEST_F(RemoteQueueWindowTest, ARequestQueuesForTheSingerOfAnyCaseAndLeavesNoUndo) {
    MainWindow& w = windowWithSongs({"Waterloo", "Dancing Queen"});
    const std::uint32_t bob = w.session().model().addSinger("Bob");
    // An operator step that a remote request must not leave undoable.
    jexo::core::OperationRequest add;
    add.operation = "add_singer";
    add.parameters["name"] = "Cy";
    w.session().runJsonOperation(add);
    ASSERT_FALSE(w.session().undoRecords().empty());

    // " bob " is queued for Bob; no third singer is made.
    const RemoteQueueResult result = remote().acceptQueueRequest(" bob ", songId("Waterloo"));
    EXPECT_EQ(result.code, QStringLiteral("queued"));
    EXPECT_EQ(singerNames(), (std::vector<std::string>{"Bob", "Cy"}));
    ASSERT_EQ(w.session().model().queue().size(), 1u);
    EXPECT_EQ(w.session().model().queue()[0].singerId, bob);
    // The checks below show both stacks empty, the undo count zero and both buttons disabled after
    // the request.
    EXPECT_TRUE(w.session().undoRecords().empty());
    EXPECT_TRUE(w.session().redoRecords().empty());
    EXPECT_EQ(w.session().history().undoCount(), 0u);
    EXPECT_FALSE(control<QPushButton>("undoButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("redoButton")->isEnabled());
    const RemoteQueueRequestRecord& record = remote().requestLog().front();
    // The log keeps the name trimmed but in the caller's case, not the matched singer's "Bob".
    EXPECT_EQ(record.singer, QStringLiteral("bob"));
    EXPECT_EQ(record.title, QStringLiteral("Waterloo"));
    EXPECT_EQ(record.status, QStringLiteral("Queued"));
    // An accepted request is saved, so the recovery file names the song.
    EXPECT_NE(testing::readFileBytes(recoveryFile()).find("Waterloo"), std::string::npos);
}

// With pro mode off a song already queued may not be queued again, and the refused request does
// not add its singer. With pro mode on the same request is queued.
TEST_F(RemoteQueueWindowTest, ProModeDecidesWhetherAQueuedSongMayBeRequestedAgain) {
    MainWindow& w = windowWithSongs({"Waterloo"});
    const std::uint32_t waterloo = songId("Waterloo");
    ASSERT_EQ(remote().acceptQueueRequest("Ann", waterloo).code, QStringLiteral("queued"));

    w.settings().setProMode(false);
    const RemoteQueueResult refused = remote().acceptQueueRequest("Bob", waterloo);
    // 409 with code "duplicate" and the message shown to the guest; singerNames proves that "Bob"
    // was not left in the rotation.
    EXPECT_EQ(refused.httpStatus, 409);
    EXPECT_EQ(refused.code, QStringLiteral("duplicate"));
    EXPECT_EQ(refused.message, QStringLiteral("That song is already queued or playing"));
    EXPECT_EQ(singerNames(), (std::vector<std::string>{"Ann"}));

    w.settings().setProMode(true);
    // The second entry for the same song goes in for Bob.
    EXPECT_EQ(remote().acceptQueueRequest("Bob", waterloo).code, QStringLiteral("queued"));
    EXPECT_EQ(w.session().model().queue().size(), 2u);
}

// Ann's queue is filled until the model refuses another entry for the same song. A newcomer's
// request for that song then fails at the enqueue itself, and the newcomer, added for the request,
// is taken out again.
TEST_F(RemoteQueueWindowTest, ARefusedEnqueueTakesTheNewSingerAway) {
    MainWindow& w = windowWithSongs({"Waterloo"});
    const std::uint32_t waterloo = songId("Waterloo");
    const std::uint32_t ann = w.session().model().addSinger("Ann");
    // Loops until enqueueForSinger returns 0, the model's refusal, however many entries that
    // takes.
    while (w.session().model().enqueueForSinger(waterloo, ann) != 0) {
    }
    const RemoteQueueResult refused = remote().acceptQueueRequest("Newcomer", waterloo);
    EXPECT_EQ(refused.httpStatus, 409);
    EXPECT_EQ(refused.code, QStringLiteral("failed"));
    EXPECT_EQ(refused.message, QStringLiteral("Could not queue that song"));
    // Only Ann remains: the singer made for the refused request was removed.
    EXPECT_EQ(singerNames(), (std::vector<std::string>{"Ann"}));
}

// The log is capped at 250 entries, newest first. The Remove, Clear and Retry buttons act on the
// log through the list widget.
TEST_F(RemoteQueueWindowTest, TheLogKeepsTheNewest250FirstAndItsCommandsWork) {
    MainWindow& w = windowWithSongs({"Waterloo"});
    // 251 records: one more than the cap, so the oldest, "1", is dropped.
    for (int i = 1; i <= 251; ++i) {
        RemoteQueueRequestRecord record;
        record.singer = QString::number(i);
        record.status = QStringLiteral("Failed");
        remote().recordRequest(record);
    }
    ASSERT_EQ(remote().requestLog().size(), 250u);
    EXPECT_EQ(remote().requestLog().front().singer, QStringLiteral("251"));
    EXPECT_EQ(remote().requestLog().back().singer, QStringLiteral("2"));

    QListWidget* list = control<QListWidget>("remoteRequestLogList");
    // Row 0 is the newest record, "251"; removing it leaves "250" first.
    list->setCurrentRow(0);
    control<QPushButton>("removeRemoteRequestButton")->click();
    EXPECT_EQ(remote().requestLog().front().singer, QStringLiteral("250"));
    control<QPushButton>("clearRemoteRequestsButton")->click();
    EXPECT_TRUE(remote().requestLog().empty());
    // Clear is disabled once the log is empty.
    EXPECT_FALSE(control<QPushButton>("clearRemoteRequestsButton")->isEnabled());

    // Retrying a request whose song the operator has queued meanwhile.
    w.settings().setProMode(false);
    const std::uint32_t waterloo = songId("Waterloo");
    // A failed request for an unknown song id gives the log one entry before the retried record is
    // added.
    remote().acceptQueueRequest("Ann", 999);
    const std::uint32_t ann = w.session().model().addSinger("Ann");
    // The operator queues Waterloo for Ann directly, so the retried request below hits a duplicate
    // while pro mode is off.
    w.session().model().enqueueForSinger(waterloo, ann);
    RemoteQueueRequestRecord earlier;
    earlier.singer = QStringLiteral("Ann");
    earlier.songId = waterloo;
    earlier.status = QStringLiteral("Failed");
    remote().recordRequest(earlier);
    list->setCurrentRow(0);
    // Retrying the selected "Failed" record sends its request again. The log still holds two
    // entries afterwards, so the retry updates that record rather than adding one.
    control<QPushButton>("retryRemoteRequestButton")->click();
    ASSERT_EQ(remote().requestLog().size(), 2u);
    // A log row reads "status | singer - title | artist | message", with the refusal's message at
    // the end.
    EXPECT_EQ(list->item(0)->text(),
              QStringLiteral("Failed | Ann - Waterloo | Artist | That song is already queued or "
                             "playing"));
}

// Retry and Remove act on the selected request: they can be pressed only
// while one is selected, as the window's other commands, and the mark stays
// on the request the host chose while new ones arrive above it.
TEST_F(RemoteQueueWindowTest, RetryAndRemoveWaitForASelectedRequest) {
    // Retry and Remove are enabled exactly when one request row is selected, and the selection
    // follows its request while new requests are recorded above it.
    MainWindow& w = windowWithSongs({"Waterloo"});
    QListWidget* list = control<QListWidget>("remoteRequestLogList");
    auto* retry = control<QPushButton>("retryRemoteRequestButton");
    auto* remove = control<QPushButton>("removeRemoteRequestButton");
    // The singer of the request marked; empty when none is.
    const auto marked = [&]() -> QString {
        // Anything but exactly one selected row counts as nothing marked.
        const QList<QListWidgetItem*> rows = list->selectedItems();
        if (rows.size() != 1) return {};
        // The list's rows are in the log's order, so a row index is also an index into
        // requestLog().
        return remote().requestLog()[static_cast<std::size_t>(list->row(rows.front()))].singer;
    };
    const auto expectEnabled = [&](bool enabled) {
        EXPECT_EQ(retry->isEnabled(), enabled);
        EXPECT_EQ(remove->isEnabled(), enabled);
        // The buttons' state and the marked request must agree: marked means both enabled.
        EXPECT_EQ(!marked().isEmpty(), enabled);
    };
    {
        SCOPED_TRACE("empty log");
        expectEnabled(false);
    }
    // Bo, recorded last, sits at row 0 and Ann at row 1.
    for (const char* singer : {"Ann", "Bo"}) {
        RemoteQueueRequestRecord record;
        record.singer = QString::fromLatin1(singer);
        record.status = QStringLiteral("Failed");
        remote().recordRequest(record);
    }
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* marked;
    };
    // The cases run in order on the same log and list, so each row number assumes the log as the
    // earlier cases left it. Before "selected again" the log is Dee, Cy, Bo, Ann, so row 3 is Ann.
    const Case cases[] = {
        {"requests, none selected", [] {}, ""},
        {"one selected", [&] { list->setCurrentRow(1); }, "Ann"},
        {"a new request keeps it selected",
         [&] {
             RemoteQueueRequestRecord record;
             record.singer = QStringLiteral("Cy");
             remote().recordRequest(record);
         },
         "Ann"},
        {"a guest's request keeps it selected",
         [&] { remote().acceptQueueRequest(QStringLiteral("Dee"), songId("Waterloo")); }, "Ann"},
        {"a retried request is marked as sent again",
         [&] {
             // With pro mode off, retrying Dee's request for the song she already has queued fails
             // as a duplicate; the mark moves to that retried request.
             w.settings().setProMode(false);
             list->setCurrentRow(0);
             retry->click();
         },
         "Dee"},
        {"selection cleared", [&] { list->clearSelection(); }, ""},
        {"selected again", [&] { list->setCurrentRow(3); }, "Ann"},
        {"the selected one removed", [&] { remove->click(); }, ""},
        {"the log cleared",
         [&] {
             list->setCurrentRow(0);
             control<QPushButton>("clearRemoteRequestsButton")->click();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(marked(), QString::fromLatin1(c.marked));
        // An empty expected name means nothing marked, so both buttons must be disabled.
        expectEnabled(*c.marked != '\0');
    }
    // The last case clears the log; the test ends with it empty.
    EXPECT_TRUE(remote().requestLog().empty());
}

// An operation is named by "operation" or, without it, by "name". Reads such as state change
// nothing and write no recovery file; a change is saved.
TEST_F(RemoteQueueWindowTest, OperationsTakeTheirNameInOrderAndOnlyChangesAreSaved) {
    MainWindow& w = windowWithSongs({"Waterloo"});
    EXPECT_EQ(operation("{\"name\":\"state\"}").status, 200u);
    // An empty object has no operation name: 400 with the standard error body.
    const RemoteJsonReply missing = operation("{}");
    EXPECT_EQ(missing.status, 400u);
    EXPECT_EQ(missing.body, "{\"status\":\"error\",\"message\":\"Missing operation\"}");
    // A name of blanks only counts as missing and gets 400.
    EXPECT_EQ(operation("{\"operation\":\"  \"}").status, 400u);
    // A non-string operation and a body that is not JSON make the handler throw instead of
    // answering.
    EXPECT_ANY_THROW(operation("{\"operation\":3}"));
    EXPECT_ANY_THROW(operation("not json"));
    // "operation" wins over "name", which would otherwise change the event.
    EXPECT_EQ(operation("{\"operation\":\"state\",\"name\":\"add_singer\"}").status, 200u);
    // Had "name" been taken as the operation, add_singer would have run and added a singer; the
    // empty singer list shows it was not.
    EXPECT_TRUE(w.session().model().singers().empty());
    EXPECT_FALSE(std::filesystem::exists(recoveryFile()));

    // A nested parameters object passes every scalar member, "name" included.
    const RemoteJsonReply added =
        operation("{\"operation\":\"add_singer\",\"parameters\":{\"name\":\"Ann\"}}");
    // The body is streamed on failure to show the server's error.
    EXPECT_EQ(added.status, 200u) << added.body;
    EXPECT_EQ(singerNames(), (std::vector<std::string>{"Ann"}));
    // Only the change is saved: the recovery file appears now, with the new singer in it.
    EXPECT_NE(testing::readFileBytes(recoveryFile()).find("Ann"), std::string::npos);
}

// A tool's search reads the library as the phones' search does, word cache
// and all, and its answer is written off the UI thread: the answer the
// operation interface gives over the event's songs.
TEST_F(RemoteQueueWindowTest, ASearchOperationIsAnsweredOffTheUiThreadAsTheInterfaceAnswers) {
    // The word cache is awaited first so that the cached-word case really reads the cache.
    MainWindow& w = windowWithSongs({"Love Shack", "Waterloo", "Lovely Day"});
    ASSERT_TRUE(pumpUntil([&] { return w.library().commonCacheReady(); }));
    // Searches are sent as from the network, since reads are open to phones. The immediate body is
    // empty and makeBody builds the answer later; its result is compared with the interface's
    // direct answer.
    const auto answered = [&](const std::string& body) {
        const RemoteJsonReply reply = operation(body, false);
        EXPECT_EQ(reply.status, 200u);
        EXPECT_TRUE(reply.body.empty());
        return reply.makeBody ? reply.makeBody() : std::string("no body made");
    };
    // The interface's answer, computed directly on the UI thread over the same model; nullptr is
    // passed as the second argument.
    const auto interface = [&](jexo::core::OperationParameters parameters) {
        return jexo::core::executeOperation(w.session().model(), nullptr,
                                            {"search", std::move(parameters)})
            .json;
    };
    struct Case {
        const char* name;
        std::string body;
        jexo::core::OperationParameters parameters;
    };
    // Queries and limits arrive either at the top level or inside "parameters". Each case lists
    // the parameter map the interface gets for the same request, "limit" as text.
    const Case cases[] = {
        {"a cached word", R"({"operation":"search","query":" LOVE "})", {{"query", " LOVE "}}},
        {"two words", R"({"operation":"search","query":"love day"})", {{"query", "love day"}}},
        {"a limit",
         R"({"operation":"search","parameters":{"query":"","limit":2}})",
         {{"query", ""}, {"limit", "2"}}},
        {"no match", R"({"operation":"search","query":"qqzx"})", {{"query", "qqzx"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answered(c.body), interface(c.parameters));
    }

    // A parameter error is answered at once, as the interface answers it.
    const RemoteJsonReply missing = operation(R"({"operation":"search","limit":"x"})");
    EXPECT_EQ(missing.status, 400u);
    EXPECT_FALSE(missing.makeBody);
    EXPECT_EQ(missing.body, interface({{"limit", "x"}}));

    // A song a tool adds is found by its next search.
    const std::string added = R"({"operation":"add_song","format":"mp4","artist":"Artist",)"
                              R"("title":"Love Train","path":")" +
                              media() + R"(/Artist - Love Train.mp4"})";
    // add_song is a change, so it runs from this machine; the search after it, from the network,
    // must count the new song.
    ASSERT_EQ(operation(added).status, 200u);
    EXPECT_EQ(bodyJson(answered(R"({"operation":"search","query":"love train"})"))["count"].toInt(),
              1);
}

TEST_F(RemoteQueueWindowTest, AStateReadIsAnsweredOnlyOnceTheSavesBeforeItAreWritten) {
    // Only the library is needed; the event starts with no singers.
    windowWithSongs({"Waterloo"});
    // Declared first, so that the writer is let go before they are waited for.
    std::vector<std::future<SaveOutcome>> reads;
    // The change's save waits behind this.
    testing::HeldWriter held;
    // The add_singer change itself is answered at once; only its save is held.
    EXPECT_EQ(operation("{\"operation\":\"add_singer\",\"parameters\":{\"name\":\"Ann\"}}").status,
              200u);

    // The controller's state() and the "state" operation answer the same way: both show the
    // unsaved singer, and both must wait for the save before they are told.
    for (const RemoteJsonReply& read : {remote().state(), operation("{\"operation\":\"state\"}")}) {
        EXPECT_NE(read.body.find("Ann"), std::string::npos);
        EXPECT_TRUE(read.showsEvent);
        ASSERT_TRUE(read.waitUntilSaved);
        // Each wait runs on its own thread with a 10-second deadline, while the writer stays held.
        reads.push_back(std::async(std::launch::async, [wait = read.waitUntilSaved] {
            return wait({std::chrono::steady_clock::now() + std::chrono::seconds(10), {}});
        }));
    }
    for (std::future<SaveOutcome>& read : reads) {
        // 50 ms gives each wait time to return had it not been blocked; a timeout shows that it
        // waits behind the held save.
        EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    }
    held.release();
    // Once the writer is let go the save completes, and each read is told Saved.
    for (std::future<SaveOutcome>& read : reads) EXPECT_EQ(read.get(), SaveOutcome::Saved);
    EXPECT_NE(testing::readFileBytes(recoveryFile()).find("Ann"), std::string::npos);
}

// A state read taken while a change's save is on its way that then fails
// shows a change about to be taken back: it is not told, but read again.
TEST_F(RemoteQueueWindowTest, AStateThatShowsAChangeAboutToBeTakenBackIsReadAgain) {
    // The window's own startup writes are let finish first, so that only this test's save meets
    // the full disk.
    windowWithSongs({"Waterloo"});
    testing::settleWrites();
    testing::FullDiskFileCalls disk;
    // The scope swaps in the full-disk calls for the rest of the test; every save from here on
    // fails while disk.full is set.
    const ScopedFileCalls scope(disk);
    const RemoteJsonReply change =
        operation("{\"operation\":\"add_singer\",\"parameters\":{\"name\":\"Cy\"}}");
    // The read is taken while the change's failed save has not been heard yet, so it still shows
    // Cy.
    const RemoteJsonReply shown = remote().state();
    EXPECT_NE(shown.body.find("\"Cy\""), std::string::npos);
    // The read shows a change that is then undone, so it is not told Saved but NotKept.
    EXPECT_EQ(savedAs(shown.waitUntilSaved), SaveOutcome::NotKept);
    EXPECT_EQ(savedAs(change.waitUntilSaved), SaveOutcome::NotKept);
    // After the failure has been heard, Cy is gone. A fresh read does not show it, and its save of
    // the unchanged event succeeds.
    const RemoteJsonReply again = remote().state();
    EXPECT_EQ(again.body.find("\"Cy\""), std::string::npos);
    // This save succeeds although disk.full is still set at this point.
    EXPECT_EQ(savedAs(again.waitUntilSaved), SaveOutcome::Saved);
    // Cleared before the scope ends, so that nothing run after this point meets a full disk.
    disk.full = false;
}

// A guest's request and a tool's change are told they were done only once
// they are on disk. On a full disk they are told they were not kept, and the
// event does not keep them either: no later save writes them.
TEST_F(RemoteQueueWindowTest, AChangeThatCannotBeSavedIsToldSoAndNotKept) {
    MainWindow& w = windowWithSongs({"Waterloo", "Dancing Queen"});
    // The first request is saved normally, so later checks can tell a kept entry from the ones
    // taken back.
    ASSERT_EQ(savedAs(remote().acceptQueueRequest("Ann", songId("Waterloo")).waitUntilSaved),
              SaveOutcome::Saved);
    testing::settleWrites();
    // The message a guest is given when a request could not be saved, shared by the phone's and
    // the tool's not-kept bodies.
    const std::string notSaved = "Jexo could not save your request. Please ask the host.";

    testing::FullDiskFileCalls disk;
    {
        const ScopedFileCalls scope(disk);
        // A phone's request while the disk is full: answered 200 at first, but its save fails.
        const RemoteJsonReply song = remote().handleQueueRequest(
            "{\"singer\":\"Newcomer\",\"songId\":" + std::to_string(songId("Dancing Queen")) + "}");
        EXPECT_EQ(savedAs(song.waitUntilSaved), SaveOutcome::NotKept);
        EXPECT_EQ(song.notKeptStatus, 503u);
        const QJsonObject told = bodyJson(song.notKeptBody);
        EXPECT_EQ(told["status"].toString(), QStringLiteral("not_saved"));
        EXPECT_EQ(told["message"].toString().toStdString(), notSaved);
        // The not-kept reply carries the same requestId as the first reply, so the phone can match
        // the two.
        EXPECT_EQ(told["requestId"].toString(), bodyJson(song.body)["requestId"].toString());

        const RemoteJsonReply singer =
            operation("{\"operation\":\"add_singer\",\"parameters\":{\"name\":\"Cy\"}}");
        EXPECT_EQ(savedAs(singer.waitUntilSaved), SaveOutcome::NotKept);
        EXPECT_EQ(singer.notKeptStatus, 503u);
        // A tool's change gets the plain remote error body with the same message, not the phone's
        // status object.
        EXPECT_EQ(singer.notKeptBody, jexo::core::remoteErrorBody(notSaved));

        // The window took both back when it heard.
        testing::settleWrites();
        // Only Ann's earlier request remains: the newcomer and Cy were taken away and no undo
        // records are left from them.
        EXPECT_EQ(singerNames(), (std::vector<std::string>{"Ann"}));
        EXPECT_EQ(w.session().model().queue().size(), 1u);
        EXPECT_TRUE(w.session().undoRecords().empty());
        const RemoteQueueRequestRecord& record = remote().requestLog().front();
        EXPECT_EQ(record.singer, QStringLiteral("Newcomer"));
        EXPECT_EQ(record.status, QStringLiteral("Failed"));
        // The logged request is turned into Failed, with the not-saved message.
        EXPECT_EQ(record.message.toStdString(), notSaved);
        // Cleared inside the scope so that the retry below runs against a working disk.
        disk.full = false;
    }
    // The retry tick saves again on the real disk; the file must hold the kept request and nothing
    // of the two taken back.
    w.onRecoveryRetryTick();
    testing::settleWrites();
    const std::string saved = testing::readFileBytes(recoveryFile());
    EXPECT_NE(saved.find("Waterloo"), std::string::npos);
    // "\"Cy\"" is quoted so that the check does not match other text that happens to contain "Cy".
    for (const char* gone : {"Newcomer", "Dancing Queen", "\"Cy\""}) {
        EXPECT_EQ(saved.find(gone), std::string::npos) << gone;
    }
}

// Real file calls, except that the first write of a new recovery file waits
// until let go and then finds the disk full.
class FirstRecoveryWriteFails : public PosixFileCalls {
  public:
    // The real open runs, and the descriptor is remembered only for the temporary file a recovery
    // save writes to.
    int open(const char* path, int flags, mode_t mode) override {
        const int fd = PosixFileCalls::open(path, flags, mode);
        // Matches the temporary name the recovery writer uses for a new file.
        if (std::string_view(path).find("event-recovery.json.write-tmp.") !=
            std::string_view::npos) {
            recoveryFd_ = fd;
        }
        return fd;
    }
    ssize_t write(int fd, const void* buffer, std::size_t size) override {
        // exchange(true) makes only the first such write fail, even if several threads arrive
        // here. Every later write of the same file goes through.
        if (fd == recoveryFd_ && !hit_.exchange(true)) {
            // Tells the test the request's save has reached its first write.
            writing.set_value();
            // The writer thread blocks here until the test calls letGo(), so the test can hand
            // over another save while this one is on its way.
            letGo_.get_future().wait();
            // ENOSPC reports a full disk for this one write.
            errno = ENOSPC;
            return -1;
        }
        return PosixFileCalls::write(fd, buffer, size);
    }
    // May be called only once; a second set_value on the promise throws.
    void letGo() { letGo_.set_value(); }

    std::promise<void> writing;

  private:
    // Atomic because open and write run on the writer thread while the object is built and read on
    // the test's thread.
    std::atomic<int> recoveryFd_{-1};
    std::atomic<bool> hit_{false};
    std::promise<void> letGo_;
};

// A save handed over while a request's save is on its way still holds the
// request; when the request's save fails, that save writes nothing, though
// the disk would take it, until the request has been taken back.
TEST_F(RemoteQueueWindowTest, NoLaterSaveWritesARequestWhoseSaveFailed) {
    // A request's save is held mid-write while the host changes the event and hands over a save of
    // its own. When the request's save fails, the host's save, which still held the request, must
    // not put it on disk either.
    MainWindow& w = windowWithSongs({"Waterloo"});
    testing::settleWrites();
    FirstRecoveryWriteFails calls;
    {
        const ScopedFileCalls scope(calls);
        std::future<void> writing = calls.writing.get_future();
        // The request's own save starts here and stops in the first write.
        const RemoteQueueResult request = remote().acceptQueueRequest("Ann", songId("Waterloo"));
        // The test goes on only once the request's save is held mid-write.
        writing.wait();
        w.session().model().addSinger("Host");
        // This save starts while the request is still in the event and is handed over behind the
        // held one.
        w.session().recovery().saveAfterAction();
        calls.letGo();
        EXPECT_EQ(savedAs(request.waitUntilSaved), SaveOutcome::NotKept);
        testing::settleWrites();
        // The later save wrote nothing that holds Waterloo, although only the first write was made
        // to fail.
        EXPECT_EQ(testing::readFileBytes(recoveryFile()).find("Waterloo"), std::string::npos);
        // After the failure the request and its singer Ann were taken away; only the host's own
        // singer remains.
        EXPECT_EQ(singerNames(), (std::vector<std::string>{"Host"}));
        EXPECT_TRUE(w.session().model().queue().empty());
    }
    // Once the request is gone, a retry writes the host's change alone.
    w.onRecoveryRetryTick();
    testing::settleWrites();
    const std::string saved = testing::readFileBytes(recoveryFile());
    EXPECT_NE(saved.find("\"Host\""), std::string::npos);
    EXPECT_EQ(saved.find("Waterloo"), std::string::npos);
}

// A tool's or a phone's change whose save fails while the host edits the
// event is taken back on its own where it can be (a singer or a song it
// added, by its id), and otherwise stays: the caller is told which, so that
// it never sends again a change the event kept.
TEST_F(RemoteQueueWindowTest, ACallerIsToldWhetherTheEventKeptAChangeItCouldNotSave) {
    // A second folder of two songs, for the case that replaces the library.
    const std::string otherSongs = folderWithSongs("other", 2);
    // Ids are written into the JSON bodies as decimal text.
    const auto id = [](std::uint32_t value) { return std::to_string(value); };
    struct Case {
        const char* name;
        // A tool's operation body, or a phone's request when it begins with
        // "phone:".
        std::function<std::string()> body;
        // The host's edit, made before the window hears that the save failed.
        std::function<void()> hostEdit;
        SaveOutcome told;
        // The expected rotation, queue and current performance in the test-support notation, a
        // singer letter followed by a song name, for example "A1 B2".
        const char* rotation;
        const char* queue;
        const char* current;
    };
    // A host edit that adds a singer: enough to change the event, yet it touches nothing the
    // remote change made.
    const auto addHost = [&] { model().addSinger("Host"); };
    const Case cases[] = {
        {"a singer goes back by its id",
         [] { return R"({"operation":"add_singer","parameters":{"name":"Cy"}})"; }, addHost,
         SaveOutcome::NotKept, "A B Host", "A1 B2", ""},
        {"a singer the host gave a song stays",
         [] { return R"({"operation":"add_singer","parameters":{"name":"Cy"}})"; },
         [&] { model().enqueueForSinger(songIdOf(model(), "3"), singerIdOf(model(), "Cy")); },
         SaveOutcome::KeptUnsaved, "A B Cy", "A1 B2 Cy3", ""},
        {"a song goes back with the singer it added",
         [&] {
             return R"({"operation":"enqueue","singer":"Dee","songId":)" +
                    id(songIdOf(model(), "3")) + "}";
         },
         addHost, SaveOutcome::NotKept, "A B Host", "A1 B2", ""},
        {"a song the host put on stage stays",
         [&] {
             return R"({"operation":"enqueue_for_singer","singerId":)" +
                    id(singerIdOf(model(), "A")) + R"(,"songId":)" + id(songIdOf(model(), "3")) +
                    "}";
         },
         [&] { model().activateQueuedEntry(entryIdOf(model(), "A3")); }, SaveOutcome::KeptUnsaved,
         "A B", "A1 B2", "A3"},
        {"another change goes back while the event is as it left it",
         [&] {
             return R"({"operation":"remove_queued_entry","queueEntryId":)" +
                    id(entryIdOf(model(), "B2")) + "}";
         },
         [] {}, SaveOutcome::NotKept, "A B", "A1 B2", ""},
        {"another change stays once the host edited",
         [&] {
             return R"({"operation":"remove_queued_entry","queueEntryId":)" +
                    id(entryIdOf(model(), "B2")) + "}";
         },
         addHost, SaveOutcome::KeptUnsaved, "A B Host", "A1", ""},
        {"a library replaced stays",
         [&] {
             return R"({"operation":"replace_library_from_folder","folderPath":")" + otherSongs +
                    R"("})";
         },
         [] {}, SaveOutcome::KeptUnsaved, "A B", "", ""},
        {"a phone's song goes back wherever the host moved it",
         [&] { return R"(phone:{"singer":"B","songId":)" + id(songIdOf(model(), "3")) + "}"; },
         [&] { model().moveQueuedEntryToTop(entryIdOf(model(), "B3")); }, SaveOutcome::NotKept,
         "A B", "A1 B2", ""},
        {"a phone's song the host put on stage stays",
         [&] { return R"(phone:{"singer":"B","songId":)" + id(songIdOf(model(), "3")) + "}"; },
         [&] { model().activateQueuedEntry(entryIdOf(model(), "B3")); }, SaveOutcome::KeptUnsaved,
         "A B", "A1 B2", "B3"},
        {"a phone's song the host sang under another singer stays",
         [&] { return R"(phone:{"singer":"B","songId":)" + id(songIdOf(model(), "3")) + "}"; },
         [&] {
             const std::uint32_t entry = entryIdOf(model(), "B3");
             model().moveQueuedEntryToSingerBefore(entry, singerIdOf(model(), "A"), 0);
             model().activateQueuedEntry(entry);
             model().finishCurrentAt(1.0);
         },
         SaveOutcome::KeptUnsaved, "A B", "A1 B2", ""},
        {"a phone's song goes back though another singer sang the same song",
         [&] { return R"(phone:{"singer":"B","songId":)" + id(songIdOf(model(), "1")) + "}"; },
         [&] {
             model().activateQueuedEntry(entryIdOf(model(), "A1"));
             model().finishCurrentAt(1.0);
         },
         SaveOutcome::NotKept, "A B", "B2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case: singers A and B, with A1 and B2 queued.
        MainWindow& w =
            windowOver(ModelBuilder().songs("1 2 3").singers("A B").queue("A1 B2").build());
        w.session().setMediaFolder(media());
        // Startup writes are settled before the full disk is put in place, so the only failing
        // save is the one the case's request starts.
        testing::settleWrites();
        testing::FullDiskFileCalls disk;
        const ScopedFileCalls scope(disk);
        const std::string body = c.body();
        // "phone:" is six characters, so substr(6) gives the phone's queue body.
        const bool phone = body.starts_with("phone:");
        const RemoteJsonReply reply =
            phone ? remote().handleQueueRequest(body.substr(6)) : operation(body);
        // Every case is first answered 200, before its save fails.
        ASSERT_EQ(reply.status, 200u) << reply.body;
        // The host's edit is made after the reply and before the wait, so the window hears of the
        // failed save only after the edit.
        c.hostEdit();
        EXPECT_EQ(savedAs(reply.waitUntilSaved), c.told);
        EXPECT_EQ(rotation(), c.rotation);
        EXPECT_EQ(queue(), c.queue);
        EXPECT_EQ(jexo::core::testsupport::currentText(model()), c.current);
        // The kept body is checked in every case, whichever outcome the caller is then given.
        const QJsonObject kept = bodyJson(reply.keptBody);
        EXPECT_EQ(kept["status"].toString(), QStringLiteral("not_saved_kept"));
        EXPECT_EQ(kept["message"].toString().toStdString(), kRemoteKeptUnsavedMessage);
        // A phone's request is logged Failed when it was taken back, and stays Queued when the
        // event kept it.
        if (phone) {
            EXPECT_EQ(remote().requestLog().front().status, c.told == SaveOutcome::NotKept
                                                                ? QStringLiteral("Failed")
                                                                : QStringLiteral("Queued"));
        }
    }
}

// Real file calls, except that the recovery file's writes wait until let go
// and then find the disk full: a disk that stops answering, then fails.
class RecoveryWritesHangThenFail : public PosixFileCalls {
  public:
    // Every open of the recovery temporary file blocks until let go and then fails with ENOSPC, so
    // each save of the recovery file hangs and then fails.
    int open(const char* path, int flags, mode_t mode) override {
        if (std::string_view(path).find("event-recovery.json.write-tmp.") !=
            std::string_view::npos) {
            // Each waiting call holds its own copy of the shared state through the shared_future,
            // so any number of threads may wait here at once.
            letGo_.wait();
            errno = ENOSPC;
            return -1;
        }
        return PosixFileCalls::open(path, flags, mode);
    }
    // Like FirstRecoveryWriteFails::letGo, this may be called only once.
    void letGo() { letGoPromise_.set_value(); }

  private:
    std::promise<void> letGoPromise_;
    // Initialised from letGoPromise_, which is declared above it and is therefore built first; the
    // member order is what makes this initialiser valid.
    std::shared_future<void> letGo_ = letGoPromise_.get_future().share();
};

// A save that does not end holds its request's answer only for the wait it
// is given: the change is then told kept, and the event keeps it whatever
// the save does later.
TEST_F(RemoteQueueWindowTest, ARequestWhoseSaveHangsIsToldKeptAndStaysKept) {
    // Both changes' saves hang. Waits of 100 ms run out first, so both are told KeptUnsaved. When
    // the saves later fail, the event still keeps both changes.
    MainWindow& w = windowWithSongs({"Waterloo"});
    testing::settleWrites();
    RecoveryWritesHangThenFail calls;
    {
        const ScopedFileCalls scope(calls);
        const RemoteJsonReply singer =
            operation(R"({"operation":"add_singer","parameters":{"name":"Cy"}})");
        const RemoteQueueResult song = remote().acceptQueueRequest("Ann", songId("Waterloo"));
        // With a 100 ms limit the wait gives up long before the hung save ends.
        EXPECT_EQ(savedAs(singer.waitUntilSaved, std::chrono::milliseconds(100)),
                  SaveOutcome::KeptUnsaved);
        EXPECT_EQ(savedAs(song.waitUntilSaved, std::chrono::milliseconds(100)),
                  SaveOutcome::KeptUnsaved);

        // The hung saves now fail; the test then checks that this does not take the changes back.
        calls.letGo();
        testing::settleWrites();
        // Cy from the tool and Ann from the request both remain, in the order they were added.
        EXPECT_EQ(singerNames(), (std::vector<std::string>{"Cy", "Ann"}));
        EXPECT_EQ(w.session().model().queue().size(), 1u);
        // The request stays Queued in the log, as it was told it was kept.
        EXPECT_EQ(remote().requestLog().front().status, QStringLiteral("Queued"));
    }
    // On the real disk a retry writes both kept changes.
    w.onRecoveryRetryTick();
    testing::settleWrites();
    const std::string saved = testing::readFileBytes(recoveryFile());
    EXPECT_NE(saved.find("\"Cy\""), std::string::npos);
    EXPECT_NE(saved.find("Waterloo"), std::string::npos);
}

// Changes by operation are open only to this machine, and only while edits are not locked and no
// folder change runs. Every refusal uses the standard error body and changes nothing.
TEST_F(RemoteQueueWindowTest, OnlyThisMachineChangesTheEventByOperationAndOnlyWhileItMay) {
    MainWindow& w = windowWithSongs({"Waterloo"});
    // The singer's name is given at the top level, without a parameters object.
    const std::string addSinger = "{\"operation\":\"add_singer\",\"name\":\"Ann\"}";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string body;
        bool fromThisMachine;
        std::uint32_t status;
        const char* message;
    };
    // The cases run in order and the flags carry over: the "edits locked" case relies on the lock
    // the previous case set, and the next case lifts it.
    const Case cases[] = {
        {"a phone adds a singer", [] {}, addSinger, false, 403, "Request refused"},
        {"a phone empties the library", [] {},
         "{\"operation\":\"replace_library_from_folder\",\"folderPath\":\"" + media() + "\"}",
         false, 403, "Request refused"},
        {"a phone names no known operation", [] {}, "{\"operation\":\"nothing\"}", false, 403,
         "Request refused"},
        {"a phone is refused before the lock is told", [&] { w.session().setEditsLocked(true); },
         addSinger, false, 403, "Request refused"},
        {"edits locked", [] {}, addSinger, true, 503,
         "The saved event must be recovered before remote queue changes"},
        {"a folder change running",
         [&] {
             w.session().setEditsLocked(false);
             w.session().setFolderChangeRunning(true);
         },
         addSinger, true, 503, "The media library is refreshing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const RemoteJsonReply reply = operation(c.body, c.fromThisMachine);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, jexo::core::remoteErrorBody(c.message));
        // Neither the singers nor the one-song library changed, and no save ran.
        EXPECT_TRUE(w.session().model().singers().empty());
        EXPECT_EQ(w.session().model().songs().size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(recoveryFile()));
    }

    // Reading stays open to phones, also while the event may not change.
    w.session().setEditsLocked(true);
    for (const char* body : {"{\"operation\":\"state\"}", "{\"operation\":\"operations\"}",
                             "{\"operation\":\"search\",\"query\":\"water\"}"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(operation(body, false).status, 200u);
    }
}

// Remote requests and a tool's operation leave the operator's selected singer, queue entry and
// library song as they were, moving the selection with a moved row.
TEST_F(RemoteQueueWindowTest, RemoteRequestsLeaveTheOperatorsSelectionWhereItWas) {
    MainWindow& w = windowOver(ModelBuilder().songs("1 2 3").singers("A B").queue("B1 B2").build());
    std::filesystem::create_directories(media());
    w.session().setMediaFolder(media());
    // The operator's choice is singer B, entry B2, and song 3 in the library results.
    selectQueued("B2");
    showLibraryResults("1 2 3", "3");
    const std::uint32_t b = singerIdOf(model(), "B");
    const std::uint32_t b2 = entryIdOf(model(), "B2");
    const std::uint32_t song3 = songIdOf(model(), "3");
    const auto selection = [&] {
        return std::tuple(w.lists().selectedSingerId(), w.lists().selectedQueueEntryId(),
                          w.lists().selectedLibrarySongId());
    };
    // The selection the operator made, to compare against after each remote change.
    const auto chosen = std::tuple(b, b2, song3);

    // A phone queues for a new singer, then for the selected singer.
    ASSERT_EQ(remote().acceptQueueRequest("C", songIdOf(model(), "1")).code,
              QStringLiteral("queued"));
    // A phone adding a new singer, C, with a song leaves the selection unchanged.
    EXPECT_EQ(selection(), chosen);
    // "b" matches B, so the song goes into the selected singer's queue; the selection still stays.
    ASSERT_EQ(remote().acceptQueueRequest("b", songIdOf(model(), "2")).code,
              QStringLiteral("queued"));
    EXPECT_EQ(selection(), chosen);
    EXPECT_EQ(control<QListWidget>("queueList")->count(), 3);

    // The host's next command acts on what the host chose.
    control<QPushButton>("queueSongButton")->click();
    // Queue Song acts on the operator's choice: song 3 for singer B. The remote entries C1 and B2
    // stay where they were queued.
    EXPECT_EQ(queue(), "B1 B2 C1 B2 B3");

    // A tool moves the selected singer's row: the selection goes with it.
    selectQueued("B2");
    // B2 is selected again before the tool moves B ahead of A.
    const std::string move =
        "{\"operation\":\"move_singer_before\",\"singerId\":" + std::to_string(b) +
        ",\"beforeSingerId\":" + std::to_string(singerIdOf(model(), "A")) + "}";
    ASSERT_EQ(operation(move).status, 200u);
    EXPECT_EQ(rotation(), "B A C");
    // B's row moved to the top, and the current row moved with it.
    EXPECT_EQ(control<QListWidget>("rotationList")->currentRow(), 0);
    EXPECT_EQ(w.lists().selectedSingerId(), b);
    EXPECT_EQ(w.lists().selectedQueueEntryId(), b2);
}

// A tool's operation asks for the operator's search again; with the library
// as it was, the results stay where the host left them.
TEST_F(RemoteQueueWindowTest, AToolsOperationLeavesTheLibraryResultsWhereTheHostScrolledThem) {
    // 200 songs give the results table more rows than fit, so its scroll bar has a range to test.
    std::vector<std::string> titles;
    for (int i = 0; i < 200; ++i) titles.push_back("Song " + std::to_string(1000 + i));
    MainWindow& w = windowWithSongs(titles);
    w.show();
    w.openLibraryOverlay();
    w.library().requestSearch(true);
    ASSERT_TRUE(pumpUntil([&] { return w.library().searchSettled(); }));
    QTableView& results = *control<QTableView>("libraryResultsList");
    results.setCurrentIndex(results.model()->index(0, 0));
    QScrollBar& bar = *results.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0);
    // The results are scrolled to the end and row 0 is current, to check after the tool's change.
    bar.setValue(bar.maximum());

    ASSERT_EQ(operation(R"({"operation":"add_singer","parameters":{"name":"Tool"}})").status, 200u);
    // The tool's change asks for the search again; the test waits for it to settle before checking
    // the view.
    ASSERT_TRUE(pumpUntil([&] { return w.library().searchSettled(); }));
    // The library is unchanged, so the view keeps its scroll position and the selected song.
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_EQ(w.library().rowSelectedSongId(), songId("Song 1000"));
}

// The server port is read from jexo.json before the local settings, and clamped to 1024..65535. A
// text value is ignored and the default, 8090, applies.
TEST_F(RemoteQueueWindowTest, SettingsTakeTheFileOverLocalValuesAndClampThePort) {
    struct Case {
        const char* name;
        std::optional<LocalSettingValue> localPort;
        std::optional<std::int32_t> filePort;
        std::int32_t port;
    };
    const Case cases[] = {
        {"80 is raised", LocalSettingValue(std::int32_t{80}), {}, 1024},
        {"70000 is lowered", LocalSettingValue(std::int32_t{70000}), {}, 65535},
        {"text is ignored", LocalSettingValue(QStringLiteral("9000")), {}, 8090},
        {"the file wins", LocalSettingValue(std::int32_t{9000}), 9100, 9100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no settings file, so only the case's own values apply.
        std::filesystem::remove(dataFile("jexo.json"));
        if (c.localPort) LocalSettings().insert(QStringLiteral("remotePort"), *c.localPort);
        // The enabled switch is stored as text, which the check below expects to count as on.
        LocalSettings().insert(QStringLiteral("remoteServerEnabled"), QStringLiteral("no"));
        // Only the last case writes a settings file; its port is taken over the local 9000.
        if (c.filePort) {
            testing::writeFileBytes(dataFile("jexo.json"), "{\"version\":1,\"remote\":{\"port\":" +
                                                               std::to_string(*c.filePort) + "}}");
        }
        makeWindow();
        EXPECT_EQ(remote().port(), c.port);
        // A switch stored as text counts as on; the file's default is on too.
        EXPECT_TRUE(remote().enabled());
        // The window is destroyed so that the next case's window reads its settings afresh.
        destroyWindow();
    }
}

TEST_F(RemoteQueueWindowTest, StartStopAndAPortInUseShowOnThePanel) {
    // Holding the configured port makes the server's first start fail.
    HeldPort taken;
    // The server must then bind the configured port, not one the system picks, so that the held
    // port is really hit.
    remoteListen.systemChosenPort = false;
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("remotePort"), std::int32_t{taken.port()}));
    makeWindow();
    EXPECT_EQ(panel(), QStringLiteral("Stopped"));

    remote().start();
    EXPECT_FALSE(remote().running());
    // A failed start leaves the server stopped, the panel showing an error, the toggle offering
    // Start, and the system's error text on the status line.
    EXPECT_EQ(panel(), QStringLiteral("Server error"));
    EXPECT_EQ(control<QPushButton>("toggleRemoteServerButton")->text(), QStringLiteral("Start"));
    EXPECT_EQ(status(), QStringLiteral("Remote queue server failed: Address already in use"));

    // Stop and start again on the same port at once.
    taken.close();
    remote().start();
    ASSERT_TRUE(remote().running()) << status().toStdString();
    // The toggle button stops the server and stores the switch as off.
    control<QPushButton>("toggleRemoteServerButton")->click();
    EXPECT_EQ(panel(), QStringLiteral("Stopped"));
    EXPECT_EQ(status(), QStringLiteral("Remote queue server stopped."));
    bool enabled = true;
    EXPECT_TRUE(tryReadLocalSettingBool(QStringLiteral("remoteServerEnabled"), enabled));
    EXPECT_FALSE(enabled);
    // The toggle also starts the server again, and its label then reads Stop.
    control<QPushButton>("toggleRemoteServerButton")->click();
    ASSERT_TRUE(remote().running());
    EXPECT_EQ(control<QPushButton>("toggleRemoteServerButton")->text(), QStringLiteral("Stop"));
    const QString port = QString::number(remote().port());
    EXPECT_EQ(status(), QStringLiteral("Remote queue server listening on ") + port + ".");

    // Three logged requests show on the panel as "3 recent".
    for (int i = 0; i < 3; ++i) remote().recordRequest(RemoteQueueRequestRecord{});
    EXPECT_EQ(panel(), QStringLiteral("Listening on ") + port + QStringLiteral("  -  3 recent"));
}

// A server that cannot start with the window is named on the status line
// after how the previous event came back: phones cannot reach Jexo, and the
// host must know it.
TEST_F(RemoteQueueWindowTest, AServerThatFailsAtTheStartIsNamedAfterTheRecoveryOutcome) {
    // The sample event in the media folder gives the window a previous event to recover at start.
    HeldPort taken;
    ASSERT_TRUE(writeSampleEvent(media(), SampleEventSize{3, 4, 2}));
    remoteListen = RemoteListenDeps{true, "127.0.0.1", false};
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("remotePort"), std::int32_t{taken.port()}));
    makeWindow();
    EXPECT_FALSE(remote().running());
    EXPECT_EQ(panel(), QStringLiteral("Server error"));
    // The status line names the recovery outcome first and the server failure after it, joined
    // into one message.
    EXPECT_TRUE(status().startsWith(QStringLiteral("Recovered the previous event. ")))
        << status().toStdString();
    EXPECT_TRUE(
        status().endsWith(QStringLiteral(" Remote queue server failed: Address already in use")))
        << status().toStdString();
}

// A port in jexo.json that cannot be used as written stays in the file as the
// host wrote it, and the start says which port is in force.
TEST_F(RemoteQueueWindowTest, AnUnusablePortInTheSettingsFileIsKeptAndNamed) {
    // Here the third member is true, so the clamped port can be bound and the server starts.
    remoteListen = RemoteListenDeps{true, "127.0.0.1", true};
    testing::writeFileBytes(dataFile("jexo.json"), R"({"version":1,"remote":{"port":80}})");
    makeWindow();
    EXPECT_TRUE(remote().running());
    // Port 80 is below the allowed range and is raised to 1024.
    EXPECT_EQ(remote().port(), 1024);
    EXPECT_EQ(status(), QStringLiteral("jexo.json's remote port 80 is not a port from 1024 to "
                                       "65535, so port 1024 is in force."));
    // A save of any setting leaves the host's text alone.
    window().settings().setProMode(false);
    testing::settleWrites();
    const std::string text = testing::readFileBytes(dataFile("jexo.json"));
    // The enabled switch is written as true beside the port the host wrote.
    EXPECT_NE(text.find(R"("remote":{"enabled":true,"port":80})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("proMode":false)"), std::string::npos) << text;
}

// While listening, the panel gives the address guests type, one per address of the machine as
// it is when the panel opens, and copies it.
TEST_F(RemoteQueueWindowTest, ThePanelGivesTheGuestsAddressWhileListening) {
    // The lambda reads the vector by reference, so changing it later changes what the panel finds
    // on its next reading.
    std::vector<std::string> machine = {"192.168.1.20", "10.0.0.7"};
    guestAddresses = [&machine] { return machine; };
    makeWindow().show();
    QWidget* row = control<QWidget>("remoteAddressRow");
    // The address row is hidden while the server is stopped.
    EXPECT_TRUE(row->isHidden());

    remote().start();
    ASSERT_TRUE(remote().running()) << status().toStdString();
    // boundPort() is the port the server actually bound, which the guests' address must use.
    const QString port = QString::number(remote().boundPort());
    const QString first = QStringLiteral("http://192.168.1.20:") + port + QStringLiteral("/");
    const QString second = QStringLiteral("http://10.0.0.7:") + port + QStringLiteral("/");
    EXPECT_FALSE(row->isHidden());
    // The label joins the addresses with three spaces; the clipboard below gets one per line.
    EXPECT_EQ(control<QLabel>("remoteAddressText")->text(), first + QStringLiteral("   ") + second);
    control<QPushButton>("copyRemoteAddressButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first + QStringLiteral("\n") + second);
    EXPECT_EQ(status(), QStringLiteral("Copied the guests' address."));

    // The machine joined another network: the panel shows its address when it opens.
    machine = {"192.168.7.3"};
    // Opening the overlay reads the machine's addresses again, so the label shows only the new
    // network's address.
    window().openSecondaryOverlay();
    EXPECT_EQ(control<QLabel>("remoteAddressText")->text(),
              QStringLiteral("http://192.168.7.3:") + port + QStringLiteral("/"));

    // Stopping the server hides the row again.
    remote().stop();
    EXPECT_TRUE(row->isHidden());
}

TEST_F(RemoteQueueWindowTest, TheSettingsDialogAppliesPortAndSwitch) {
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("remotePort"), std::int32_t{9000}));
    makeWindow();
    // Opens the settings dialog, sets its switch and port fields, and answers it with the primary
    // button. Each call leaves the dialog's request last in dialogs.requests.
    const auto apply = [&](bool on, double port) {
        remote().onRemoteServerSettingsClicked();
        EXPECT_EQ(dialogs.requests.back().title, QStringLiteral("Remote Queue Server"));
        dialogs.requests.back().form->toggleSwitch->isOn = on;
        dialogs.requests.back().form->numberBox->value = port;
        dialogs.answer(ContentDialogResult::Primary);
    };
    // A port that is not a number is ignored and 9000 stays. The switch set off is written to the
    // settings file, as the read below shows.
    apply(false, std::nan(""));
    EXPECT_EQ(remote().port(), 9000);
    EXPECT_FALSE(remote().enabled());
    EXPECT_EQ(panel(), QStringLiteral("Stopped"));
    ApplicationSettings saved;
    testing::settleWrites();
    // settleWrites runs before the read, so the saved switch is on disk.
    ASSERT_TRUE(readSettingsFile(saved));
    EXPECT_FALSE(saved.remoteServerEnabled);

    // 8090.5 is rounded to 8091; 80 is raised to 1024.
    apply(false, 8090.5);
    EXPECT_EQ(remote().port(), 8091);
    apply(false, 80);
    EXPECT_EQ(remote().port(), 1024);

    // Turning the switch on starts the server. The port field holds 0 here, and the test checks
    // only that the server runs.
    apply(true, 0);
    EXPECT_TRUE(remote().running());
    EXPECT_TRUE(remote().enabled());

    remote().onRemoteServerSettingsClicked();
    dialogs.requests.back().form->toggleSwitch->isOn = false;
    // Answering None cancels the dialog, so the switch set off in the form is not applied.
    dialogs.answer(ContentDialogResult::None);
    EXPECT_TRUE(remote().running());
    EXPECT_TRUE(remote().enabled());
}

// A phone's whole path over real loopback HTTP: the page, a search, and a queue request whose
// reply comes only once the request is saved.
TEST_F(RemoteQueueWindowTest, APhoneSearchesAndQueuesOverHttp) {
    MainWindow& w = windowWithSongs({"Love Shack", "Waterloo", "Lovely Day"});
    remote().start();
    ASSERT_TRUE(remote().running());
    // The exchanges use the bound port, which may differ from the configured one.
    const std::uint16_t port = remote().boundPort();

    const std::string page = httpExchange(port, "GET", "/");
    EXPECT_NE(page.find("<title>Jexo Remote Queue</title>"), std::string::npos);

    // "love" matches "Love Shack" and "Lovely Day", but not "Waterloo"; results[1] is expected to
    // be "Lovely Day".
    const QJsonObject found = replyJson(httpExchange(port, "GET", "/api/search?q=love&limit=40"));
    ASSERT_EQ(found["count"].toInt(), 2);
    const int id = found["results"].toArray()[1].toObject()["id"].toInt();
    EXPECT_EQ(found["results"].toArray()[1].toObject()["title"].toString(),
              QStringLiteral("Lovely Day"));

    const QJsonObject queued =
        replyJson(httpExchange(port, "POST", "/api/queue",
                               "{\"singer\":\"Guest\",\"songId\":" + std::to_string(id) + "}"));
    // The queue reply is read after the server answered, and the song is already in the model.
    EXPECT_EQ(queued["status"].toString(), QStringLiteral("queued"));
    ASSERT_EQ(w.session().model().queue().size(), 1u);
    EXPECT_EQ(w.session().model().queue()[0].singer, "Guest");
    // The reply came only once the request was on disk: read without waiting
    // for the writer.
    const QJsonObject recovered =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(testing::readFileBytes(dataFile("event-recovery.json"))))
            .object();
    // The file is read at once, without settling writes, because the reply waited for the save.
    const QJsonArray queue = recovered["queue"].toArray();
    ASSERT_EQ(queue.size(), 1);
    // The whole serialized entry is searched for the title rather than a named member.
    EXPECT_NE(QJsonDocument(queue[0].toObject()).toJson().indexOf("Lovely Day"), -1);
    // The queue entry names its singer by id; the singers list holds the name.
    EXPECT_NE(QJsonDocument(recovered["singers"].toArray()).toJson().indexOf("Guest"), -1);
}

}  // namespace
}  // namespace jexo::desktop
