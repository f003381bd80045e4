/*
 * Starts a RemoteHttpServer on a system-chosen port with a FakeBackend and a test UI executor,
 * then talks to it over real sockets as a phone would. Each test builds raw requests with get or
 * post and sends them through exchange, which connects, sends, optionally half-closes and reads
 * until the server closes. The tests then check the status line, the body, the Content-Length and
 * which backend calls were recorded. startServer builds a new server for each test, so timeouts
 * and the save wait must be chosen before the first exchange. The free functions at the end check
 * how peers' socket addresses are classified and keyed.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/remote/RemoteHttpServer.h"
#include "core/testing/ThreadUiExecutor.h"

namespace jexo::core {
namespace {

using namespace std::chrono_literals;

// Records what the routes asked for; answers fixed replies, or throws.
class FakeBackend : public RouteBackend {
  public:
    // Counts every read. With stateTakenBackOnce set, only the first read carries a save wait that
    // answers NotKept and marks the reply as showing the event. The server then reads again and
    // sends {"state":2} from the second read.
    RemoteJsonReply state() override {
        const int read = ++stateReads;
        RemoteJsonReply reply = answer("state", {200, "{\"state\":" + std::to_string(read) + "}"});
        if (stateTakenBackOnce && read == 1) {
            reply.waitUntilSaved = [](const SaveWait&) { return SaveOutcome::NotKept; };
            reply.showsEvent = true;
        }
        return reply;
    }
    RemoteJsonReply operations() override { return answer("operations", {200, "[\"state\"]"}); }
    // With makingLater set, the reply has no body but a makeBody, and the method notes the thread
    // that answered and, later, the thread that made the body; this path records no call.
    // Otherwise it records the body and whether the peer is loopback, and answers 400.
    RemoteJsonReply operation(const std::string& body, const RemotePeer& peer) override {
        if (makingLater) {
            answeredOn = std::this_thread::get_id();
            RemoteJsonReply reply;
            reply.makeBody = [this] {
                madeOn = std::this_thread::get_id();
                return std::string("{\"made\":\"later\"}");
            };
            return reply;
        }
        return answer("operation " + body + (peer.loopback ? " from here" : " from afar"),
                      {400, "{\"status\":\"error\"}"});
    }
    // Records the decoded text and limit through answer, whose reply is discarded. The route's
    // body comes from the returned function, which echoes the text. With throwing set, answer
    // throws before that function is returned.
    std::function<std::string()> search(const std::string& text, std::int32_t limit) override {
        answer("search " + text + " " + std::to_string(limit), {});
        return [text] { return "{\"query\":\"" + text + "\"}"; };
    }
    // Answers 409 duplicate by default. With saving set, the reply also carries a save wait and
    // the two bodies the server sends in place of the 409 when the save did not end as Saved.
    RemoteJsonReply queue(const std::string& body) override {
        RemoteJsonReply reply =
            answer("queue " + std::to_string(body.size()), {409, "{\"status\":\"duplicate\"}"});
        if (saving) {
            reply.waitUntilSaved = [this](const SaveWait& wait) {
                // Without saveHangs, the outcome is whatever the test last stored, read when the
                // wait runs.
                if (!saveHangs) return saveOutcome.load();
                // A write that never ends: only the wait's own end ends it.
                SaveSignal never;
                never.waitFor(wait);
                return wait.stop.stop_requested() ? SaveOutcome::Stopped : SaveOutcome::KeptUnsaved;
            };
            reply.notKeptBody = "{\"status\":\"not_saved\"}";
            reply.keptBody = "{\"status\":\"not_saved_kept\"}";
        }
        return reply;
    }

    // Makes answer throw after it has recorded the call, so failing calls still show in calls().
    std::atomic<bool> throwing{false};
    // The operation route's reply is made by its makeBody; the threads that
    // answered and made it.
    std::atomic<bool> makingLater{false};
    // Written on the threads the server runs the backend on and read by the test thread, hence
    // atomic.
    std::atomic<std::thread::id> answeredOn;
    std::atomic<std::thread::id> madeOn;
    // The queue route's reply waits for a save that ends as `saveOutcome`
    // says, or never ends.
    std::atomic<bool> saving{false};
    // Stored by the test before an exchange and read inside the save wait on a server thread.
    std::atomic<SaveOutcome> saveOutcome{SaveOutcome::Saved};
    std::atomic<bool> saveHangs{false};
    // The first state read shows a change that is then taken back.
    std::atomic<bool> stateTakenBackOnce{false};
    // Counts state() calls; read 1 is the only one that can be taken back.
    std::atomic<int> stateReads{0};

    // Returns a copy under the lock, so the test can compare snapshots taken before and after an
    // exchange while server threads keep appending.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    // Every backend call except the makingLater branch of operation passes through here. The call
    // is recorded before the throw check, so a failing call is still counted.
    RemoteJsonReply answer(std::string call, RemoteJsonReply reply) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        if (throwing) throw std::runtime_error("handler failed");
        return reply;
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The socket address of an IPv4 or IPv6 literal and a port.
sockaddr_storage socketAddress(const std::string& literal, std::uint16_t port) {
    // The storage is zeroed first, so a literal that parses as neither family leaves ss_family at
    // 0 (AF_UNSPEC); connectTo never binds the empty from.
    sockaddr_storage storage{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (::inet_pton(AF_INET, literal.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
    } else if (::inet_pton(AF_INET6, literal.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
    }
    return storage;
}

// A client socket connected to `address` (from the address `from` when
// given), which gives up after a few seconds, so that a server that never
// answers fails the test instead of hanging it.
int connectTo(std::uint16_t port, const std::string& address = "127.0.0.1",
              const std::string& from = "") {
    const sockaddr_storage target = socketAddress(address, port);
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The five-second timeouts make readToEnd return what has arrived, and sendAll stop, when the
    // server goes silent.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // The length follows the target's family and is reused for bind, so from must be of the same
    // family as address.
    const socklen_t length =
        target.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    const sockaddr_storage source = socketAddress(from, 0);
    if (!from.empty() && ::bind(fd, reinterpret_cast<const sockaddr*>(&source), length) != 0) {
        ::close(fd);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, std::string_view octets) {
    while (!octets.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE. On
        // an error or a zero send the rest is dropped, and the test judges by the reply.
        const ssize_t sent = ::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        octets.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Everything the server sends until it closes.
std::string readToEnd(int fd) {
    std::string received;
    char buffer[4096];
    for (;;) {
        // Returns on an orderly close, on an error, or when the receive timeout set by connectTo
        // expires, so a server that never closes yields whatever had arrived.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return received;
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

// With no CRLF, find gives npos and the whole reply is returned, so an empty reply gives the empty
// status line that the no-reply cases expect.
std::string statusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

std::string bodyOf(const std::string& reply) {
    const std::size_t blank = reply.find("\r\n\r\n");
    // The body starts four octets past the first blank line; a reply without one has no body.
    return blank == std::string::npos ? std::string() : reply.substr(blank + 4);
}

std::size_t countEntries(const char* folder) {
    // Skipping names that start with a dot drops . and .. from the listing. The descriptor that
    // opendir holds appears in every count, so it cancels out between the counts taken before and
    // after.
    std::size_t count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(dir);
    }
    return count;
}

class RemoteHttpServerTest : public ::testing::Test {
  protected:
    void startServer(std::chrono::milliseconds timeout = 2000ms,
                     std::string bindAddress = "127.0.0.1",
                     std::chrono::milliseconds saveWait = kRemoteSaveWait) {
        RemoteHttpServerOptions options;
        options.port = 0;
        options.bindAddress = std::move(bindAddress);
        options.connectionTimeout = timeout;
        options.saveWait = saveWait;
        options.page = "<html>page</html>";
        // The name the Host check accepts as this machine's, in any case, as OtherSitesAreRefused
        // shows.
        options.hostName = "Jexo-Box";
        server_ = std::make_unique<RemoteHttpServer>(backend_, executor_, options);
        const RemoteListenResult result = server_->start();
        // A fatal assertion here returns from this helper only. The message names the failing call
        // and the text of its errno.
        ASSERT_TRUE(result) << result.call << ": " << std::strerror(result.error);
    }

    // Sends `request` on a new connection, optionally ends the sending side,
    // and returns all the server sent back.
    std::string exchange(std::string_view request, bool endSending = false,
                         const std::string& address = "127.0.0.1", const std::string& from = "") {
        // A failed connect shows up as this text, which matches no expected status line or body.
        const int fd = connectTo(server_->port(), address, from);
        if (fd < 0) return "connect failed";
        sendAll(fd, request);
        // Half-closing tells the server that no more octets will come, so it answers with what has
        // arrived instead of waiting for its deadline.
        if (endSending) ::shutdown(fd, SHUT_WR);
        std::string reply = readToEnd(fd);
        ::close(fd);
        return reply;
    }

    // Waits a bounded time for the server to hold `count` slots.
    bool waitForConnections(std::uint32_t count) {
        // Polls every 10 ms for at most 500 rounds, about five seconds, because server threads
        // take and release slots on their own time.
        for (int i = 0; i < 500 && server_->activeConnections() != count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return server_->activeConnections() == count;
    }

    // Waits a bounded time for the server to give up every slot.
    bool waitUntilIdle() {
        for (int i = 0; i < 500 && server_->activeConnections() != 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return server_->activeConnections() == 0;
    }

    // Members are destroyed in reverse order, so server_ goes before the backend and the executor
    // it was built with.
    FakeBackend backend_;
    testing::ThreadUiExecutor executor_;
    std::unique_ptr<RemoteHttpServer> server_;
};

// By default the request carries a Host the server accepts; an empty headers string sends no
// headers at all.
std::string get(const std::string& target, const std::string& headers = "Host: 127.0.0.1\r\n") {
    return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

// Content-Length always matches the body's octet count, so these requests are complete.
std::string post(const std::string& path, const std::string& body,
                 const std::string& headers = "Host: 127.0.0.1\r\n") {
    return "POST " + path + " HTTP/1.1\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(RemoteHttpServerTest, RouteTable) {
    startServer();
    // The health body echoes the port the server actually got.
    const std::string port = std::to_string(server_->port());
    struct Case {
        const char* name;
        std::string request;
        std::string statusLine;
        std::string body;
        std::string call;
    };
    // Routes match exactly: methods are case-sensitive and a trailing slash does not match. The
    // search limit takes its leading digits, so 12abc gives 12, while no digits, or 2147483648
    // (one past the largest 32-bit signed value), fall back to 80. A body of 65536 octets reaches
    // the handler, while 65537 octets or a POST without Content-Length is refused with 400 before
    // any call. A second request sent on the same connection is never read.
    const Case cases[] = {
        {"health", get("/health"), "HTTP/1.1 200 OK",
         "{\"status\":\"ok\",\"service\":\"jexo-remote-queue\",\"port\":" + port + "}", ""},
        {"health with a trailing slash", get("/health/"), "HTTP/1.1 404 Not Found",
         "{\"status\":\"error\",\"message\":\"Route not found\"}", ""},
        {"lower-case method", "get /health HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", ""},
        {"page with a query", get("/?x"), "HTTP/1.1 200 OK", "<html>page</html>", ""},
        {"state", get("/api/state"), "HTTP/1.1 200 OK", "", "state"},
        {"operations", get("/api/operations"), "HTTP/1.1 200 OK", "[\"state\"]", "operations"},
        {"operation", post("/api/operation", "{\"name\":\"x\"}"), "HTTP/1.1 400 Bad Request",
         "{\"status\":\"error\"}", "operation {\"name\":\"x\"} from here"},
        {"search decodes the text", get("/api/search?q=Beyonc%C3%A9+x&limit=12abc"),
         "HTTP/1.1 200 OK", "{\"query\":\"Beyonc\xC3\xA9 x\"}", "search Beyonc\xC3\xA9 x 12"},
        {"search limit that is no number", get("/api/search?limit=abc"), "HTTP/1.1 200 OK", "",
         "search  80"},
        {"search limit past 32 bits", get("/api/search?limit=2147483648"), "HTTP/1.1 200 OK", "",
         "search  80"},
        {"POST to search", post("/api/search", ""), "HTTP/1.1 404 Not Found", "", ""},
        {"GET of a queue route", get("/api/queue"), "HTTP/1.1 404 Not Found", "", ""},
        {"queue", post("/api/queue", "{}"), "HTTP/1.1 409 Conflict", "", "queue 2"},
        {"queue alias", post("/queue", "{}"), "HTTP/1.1 409 Conflict", "", "queue 2"},
        {"remote queue alias", post("/remote/queue", "{}"), "HTTP/1.1 409 Conflict", "", "queue 2"},
        {"largest body reaches the handler", post("/api/queue", std::string(65536, 'b')),
         "HTTP/1.1 409 Conflict", "", "queue 65536"},
        {"body one octet too long", post("/api/queue", std::string(65537, 'b')),
         "HTTP/1.1 400 Bad Request", "{\"status\":\"error\",\"message\":\"Invalid request body\"}",
         ""},
        {"POST without Content-Length", "POST /api/queue HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n{}",
         "HTTP/1.1 400 Bad Request", "{\"status\":\"error\",\"message\":\"Invalid request body\"}",
         ""},
        {"refused Content-Length", "POST /api/queue HTTP/1.1\r\nContent-Length: +5\r\n\r\n",
         "HTTP/1.1 413 Content Too Large",
         "{\"status\":\"error\",\"message\":\"Invalid request body length\"}", ""},
        {"a second request is not answered", get("/api/state") + get("/api/operations"),
         "HTTP/1.1 200 OK", "", "state"},
    };
    // An empty expected body means only the status and the call are checked. An empty call means
    // the backend must not be reached.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t callsBefore = backend_.calls().size();
        const std::string reply = exchange(c.request);
        EXPECT_EQ(statusLine(reply), c.statusLine);
        if (!c.body.empty()) {
            EXPECT_EQ(bodyOf(reply), c.body);
        }
        // Every reply, whatever its status, must carry a Content-Length equal to its body's octet
        // count.
        const std::string lengthLine =
            "\r\nContent-Length: " + std::to_string(bodyOf(reply).size()) + "\r\n";
        EXPECT_NE(reply.find(lengthLine), std::string::npos);
        const std::vector<std::string> calls = backend_.calls();
        if (c.call.empty()) {
            EXPECT_EQ(calls.size(), callsBefore);
        } else {
            ASSERT_EQ(calls.size(), callsBefore + 1);
            EXPECT_EQ(calls.back(), c.call);
        }
    }
}

// A reply that acknowledges a change goes out only once the change is saved;
// when it was not, the reply says whether the event kept it.
TEST_F(RemoteHttpServerTest, AChangeIsAnsweredAsItsSaveEnded) {
    startServer();
    backend_.saving = true;
    struct Case {
        SaveOutcome outcome;
        const char* statusLine;
        const char* body;
    };
    // Saved sends the handler's own 409 reply unchanged. NotKept and KeptUnsaved replace it with a
    // 503 and the matching body. Stopped closes the connection without sending anything, so the
    // status line and the body are both empty.
    const Case cases[] = {
        {SaveOutcome::Saved, "HTTP/1.1 409 Conflict", "{\"status\":\"duplicate\"}"},
        {SaveOutcome::NotKept, "HTTP/1.1 503 Service Unavailable", "{\"status\":\"not_saved\"}"},
        {SaveOutcome::KeptUnsaved, "HTTP/1.1 503 Service Unavailable",
         "{\"status\":\"not_saved_kept\"}"},
        {SaveOutcome::Stopped, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        backend_.saveOutcome = c.outcome;
        const std::string reply = exchange(post("/api/queue", "{}"));
        EXPECT_EQ(statusLine(reply), c.statusLine);
        EXPECT_EQ(bodyOf(reply), c.body);
    }
}

// A save that never ends (a data folder on a network mount that went away)
// holds its connection only for the server's save wait: the change is
// answered as made but not saved, and the slot is free again.
TEST_F(RemoteHttpServerTest, ASaveThatNeverEndsIsAnsweredAfterTheSaveWait) {
    // The 10 s connection deadline is far past the 200 ms save wait, so only the save wait can end
    // the hanging save. The fake then answers KeptUnsaved because no stop was requested.
    startServer(10s, "127.0.0.1", 200ms);
    backend_.saving = true;
    backend_.saveHangs = true;
    const std::string reply = exchange(post("/api/queue", "{}"));
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(bodyOf(reply), "{\"status\":\"not_saved_kept\"}");
    // The slot is released after the reply is sent, so it is polled for rather than checked at
    // once.
    EXPECT_TRUE(waitUntilIdle());
}

// A state read that showed a change since taken back is not sent: the event
// is read again and that read is sent.
TEST_F(RemoteHttpServerTest, AStateThatShowedATakenBackChangeIsReadAgain) {
    startServer();
    backend_.stateTakenBackOnce = true;
    const std::string reply = exchange(get("/api/state"));
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    // A body of 2 shows that the first read, answered NotKept, was discarded and that state() was
    // called again.
    EXPECT_EQ(bodyOf(reply), "{\"state\":2}");
}

// A body that takes work to make is made on the connection's thread, so that
// the UI thread only hands over what it needs.
TEST_F(RemoteHttpServerTest, ABodyMadeLaterIsMadeOffTheUiThread) {
    startServer();
    backend_.makingLater = true;
    const std::string reply = exchange(post("/api/operation", "{}"));
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(reply), "{\"made\":\"later\"}");
    // A default id would mean makeBody never ran; differing ids show it ran on another thread than
    // the one that called operation().
    EXPECT_NE(backend_.madeOn.load(), std::thread::id());
    EXPECT_NE(backend_.madeOn.load(), backend_.answeredOn.load());
}

TEST_F(RemoteHttpServerTest, PeerThatStopsSendingIsAnsweredWithWhatArrived) {
    startServer();
    // A request line without its blank line, followed by a half-close, is still answered from what
    // arrived.
    EXPECT_EQ(statusLine(exchange("GET /health HTTP/1.1\r\n", true)), "HTTP/1.1 200 OK");
    // Text with no line end at all is malformed, and an empty request is refused with 400.
    EXPECT_EQ(bodyOf(exchange("GET /health", true)),
              "{\"status\":\"error\",\"message\":\"Malformed request\"}");
    EXPECT_EQ(statusLine(exchange("", true)), "HTTP/1.1 400 Bad Request");
}

TEST_F(RemoteHttpServerTest, RequestSizeLimit) {
    startServer();
    for (const std::size_t total : {std::size_t{131071}, std::size_t{131072}}) {
        SCOPED_TRACE(total);
        const std::string start = "GET /health HTTP/1.1\r\nX-Pad: ";
        // The padding fills X-Pad so the request is exactly total octets long: for 131071, that is
        // 29 octets of start, 131038 of padding and the four-octet blank line.
        const std::string request = start + std::string(total - start.size() - 4, 'p') + "\r\n\r\n";
        ASSERT_EQ(request.size(), total);
        const std::string reply = exchange(request);
        // One octet under 131072 is served, while 131072 itself gets the too-large body.
        if (total < 131072) {
            EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
        } else {
            EXPECT_EQ(bodyOf(reply), "{\"status\":\"error\",\"message\":\"Request too large\"}");
        }
    }
}

TEST_F(RemoteHttpServerTest, FailuresAnswer500) {
    startServer();
    // Content-Length 58 is the octet count of the fixed error body.
    const std::string failed =
        "HTTP/1.1 500 Error\r\nContent-Type: application/json; charset=utf-8\r\n"
        "Content-Length: 58\r\nConnection: close\r\n\r\n"
        "{\"status\":\"error\",\"message\":\"Remote queue request failed\"}";
    backend_.throwing = true;
    // The throw happens inside the backend after the call is recorded. A plain route and a route
    // with a save wait both answer the same 500.
    EXPECT_EQ(exchange(get("/api/state")), failed);
    EXPECT_EQ(exchange(post("/api/queue", "{}")), failed);
    backend_.throwing = false;
    // With the executor refusing work, the state read also ends in 500.
    executor_.setRefusing(true);
    EXPECT_EQ(exchange(get("/api/state")), failed);
    // The page and the health check need nothing of the UI thread.
    EXPECT_EQ(statusLine(exchange(get("/health"))), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLine(exchange(get("/"))), "HTTP/1.1 200 OK");
    executor_.setRefusing(false);
    // Once the executor accepts work again, the state read succeeds.
    EXPECT_EQ(statusLine(exchange(get("/api/state"))), "HTTP/1.1 200 OK");
}

TEST_F(RemoteHttpServerTest, OtherSitesAreRefused) {
    startServer();
    const std::string refused = "{\"status\":\"error\",\"message\":\"Request refused\"}";
    struct Case {
        const char* name;
        std::string request;
        bool allowed;
    };
    // Allowed hosts are IP literals of either family, localhost, and the configured name in any
    // case, bare or with .local, with or without a port. A name that only begins like it, a
    // foreign name, or no Host at all is refused. An Origin must be http with the same host and
    // port, where a missing port matches a missing port. A cross-site Sec-Fetch-Site without an
    // Origin is refused. An unknown /api path with a foreign Host gets 403, not 404.
    const Case cases[] = {
        {"IP Host without Origin", get("/api/state", "Host: 192.168.1.20:8090\r\n"), true},
        {"IPv6 Host", get("/api/state", "Host: [fe80::1]:8090\r\n"), true},
        {"localhost", get("/api/state", "Host: localhost:8090\r\n"), true},
        {"machine name", get("/api/state", "Host: jexo-box\r\n"), true},
        {"machine name .local", get("/api/state", "host: JEXO-BOX.local:8090\r\n"), true},
        {"same-site Origin",
         get("/api/state", "Host: 10.0.0.2:8090\r\nOrigin: http://10.0.0.2:8090\r\n"), true},
        {"default ports match",
         post("/api/queue", "{}", "Host: 10.0.0.2\r\nOrigin: http://10.0.0.2\r\n"), true},
        {"foreign Origin",
         post("/api/operation", "{}", "Host: 10.0.0.2:8090\r\nOrigin: http://evil.example\r\n"),
         false},
        {"Origin on another port",
         get("/api/state", "Host: 10.0.0.2:8090\r\nOrigin: http://10.0.0.2:8080\r\n"), false},
        {"https Origin", get("/api/state", "Host: 10.0.0.2\r\nOrigin: https://10.0.0.2\r\n"),
         false},
        {"null Origin", post("/queue", "{}", "Host: 10.0.0.2\r\nOrigin: null\r\n"), false},
        {"form posted from another site without Origin",
         post("/api/queue", "{}", "Host: 10.0.0.2:8090\r\nSec-Fetch-Site: cross-site\r\n"), false},
        {"page of its own",
         post("/api/queue", "{}",
              "Host: 10.0.0.2:8090\r\nSec-Fetch-Site: same-origin\r\n"
              "Origin: http://10.0.0.2:8090\r\n"),
         true},
        {"rebinding Host", post("/remote/queue", "{}", "Host: evil.example:8090\r\n"), false},
        {"name that merely starts like ours", get("/api/state", "Host: jexo-box.evil\r\n"), false},
        {"no Host", get("/api/search?q=a", ""), false},
        {"unknown API path", get("/api/nothing", "Host: evil.example\r\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t callsBefore = backend_.calls().size();
        const std::string reply = exchange(c.request);
        // Allowed means not refused and exactly one backend call, whatever status that call's
        // reply had.
        if (c.allowed) {
            EXPECT_NE(statusLine(reply), "HTTP/1.1 403 Error");
            EXPECT_EQ(backend_.calls().size(), callsBefore + 1);
        } else {
            EXPECT_EQ(statusLine(reply), "HTTP/1.1 403 Error");
            EXPECT_EQ(bodyOf(reply), refused);
            EXPECT_EQ(backend_.calls().size(), callsBefore);
        }
    }
    // The page and the health check stay open to every caller.
    EXPECT_EQ(statusLine(exchange(get("/", "Host: evil.example\r\n"))), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLine(exchange(get("/health", "Origin: http://evil.example\r\n"))),
              "HTTP/1.1 200 OK");
}

// The address of the `i`-th of several loopback peers, each holding as
// many connections as one address may.
std::string peerFor(std::uint32_t i) {
    return "127.0.0." + std::to_string(1 + i / kMaxRemoteConnectionsPerAddress);
}

TEST_F(RemoteHttpServerTest, SixtyFifthConnectionIsBusyUntilASlotFrees) {
    startServer(10s);
    std::vector<int> idle;
    // These connections send nothing, so each one holds a slot until its 10 s deadline.
    for (std::uint32_t i = 0; i < kMaxRemoteConnections; ++i) {
        idle.push_back(connectTo(server_->port(), "127.0.0.1", peerFor(i)));
        ASSERT_GE(idle.back(), 0);
    }
    ASSERT_TRUE(waitForConnections(kMaxRemoteConnections));
    // Nothing is sent and there is no half-close, so the busy reply is written as soon as the
    // connection is refused a slot; its body is 64 octets.
    EXPECT_EQ(exchange("", false, "127.0.0.1", "127.0.0.99"),
              "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; "
              "charset=utf-8\r\nContent-Length: 64\r\nConnection: close\r\n\r\n"
              "{\"status\":\"busy\",\"message\":\"Too many active remote connections\"}");

    ::shutdown(idle.front(), SHUT_WR);
    // Half-closing the first idle connection with nothing sent draws a 400 and frees its slot for
    // the next caller.
    EXPECT_EQ(statusLine(readToEnd(idle.front())), "HTTP/1.1 400 Bad Request");
    ASSERT_TRUE(waitForConnections(kMaxRemoteConnections - 1));
    EXPECT_EQ(statusLine(exchange(get("/health"), false, "127.0.0.1", "127.0.0.99")),
              "HTTP/1.1 200 OK");
    // Closing the rest must return the server to no slots held.
    for (const int fd : idle) ::close(fd);
    EXPECT_TRUE(waitUntilIdle());
}

// One device that holds its connections open (idle, or sending slowly) gets
// no more than its share: the next phone, and /health, are still answered,
// and the device gets a slot again as soon as one of its own ends.
TEST_F(RemoteHttpServerTest, OneAddressCannotTakeEverySlot) {
    startServer(10s);
    std::vector<int> idle;
    // connectTo binds no source here, so every one of these comes from 127.0.0.1.
    for (std::uint32_t i = 0; i < kMaxRemoteConnectionsPerAddress; ++i) {
        idle.push_back(connectTo(server_->port()));
        ASSERT_GE(idle.back(), 0);
    }
    ASSERT_TRUE(waitForConnections(kMaxRemoteConnectionsPerAddress));
    EXPECT_EQ(statusLine(exchange(get("/health"))), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(statusLine(exchange(get("/health"), false, "127.0.0.1", "127.0.0.2")),
              "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLine(exchange(get("/api/state"), false, "127.0.0.1", "127.0.0.2")),
              "HTTP/1.1 200 OK");

    ::close(idle.back());
    idle.pop_back();
    // Closing one of its own connections gives the address a slot back.
    ASSERT_TRUE(waitForConnections(kMaxRemoteConnectionsPerAddress - 1));
    EXPECT_EQ(statusLine(exchange(get("/health"))), "HTTP/1.1 200 OK");
    for (const int fd : idle) ::close(fd);
    EXPECT_TRUE(waitUntilIdle());
}

TEST_F(RemoteHttpServerTest, DeadlineClosesWithoutReply) {
    startServer(300ms);
    // Idle, stalled inside the request line, and waiting on a held UI thread.
    EXPECT_EQ(exchange(""), "");
    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\n"), "");
    // Holding the executor keeps the state read queued while its deadline passes.
    executor_.setHeld(true);
    EXPECT_EQ(exchange(get("/api/state")), "");
    executor_.setHeld(false);
    executor_.drain();
    // The UI work had not started by the deadline, so it never ran.
    EXPECT_TRUE(backend_.calls().empty());
    EXPECT_TRUE(waitUntilIdle());
    // With the slots freed and the executor released, the server answers normally again.
    EXPECT_EQ(statusLine(exchange(get("/api/state"))), "HTTP/1.1 200 OK");
}

TEST_F(RemoteHttpServerTest, StopEndsWaitingConnectionsAtOnce) {
    // Long enough that only the stop can end the waits before the test's
    // own time limit.
    startServer(60s, "127.0.0.1", 60s);
    // With a 60 s save wait, the hanging save can end only through the stop.
    backend_.saving = true;
    backend_.saveHangs = true;
    // Connected but never sends.
    const int idle = connectTo(server_->port());
    const int saving = connectTo(server_->port());
    sendAll(saving, post("/api/queue", "{}"));
    // Polls until the queue call is recorded, so the save wait is running before the executor is
    // held.
    for (int i = 0; i < 500 && backend_.calls().empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // Held from now on, so the state read on the third connection stays queued and never reaches
    // the backend.
    executor_.setHeld(true);
    const int waiting = connectTo(server_->port());
    sendAll(waiting, get("/api/state"));
    // Waits until all three connections hold slots before stopping.
    for (int i = 0; i < 500 && server_->activeConnections() < 3; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    server_->stop();
    // Checked right after stop() returns, so stop itself must have released every slot.
    EXPECT_EQ(server_->activeConnections(), 0u);
    // Each client sees a close with no reply; the hanging save answers Stopped, which sends
    // nothing.
    EXPECT_EQ(readToEnd(idle), "");
    EXPECT_EQ(readToEnd(saving), "");
    EXPECT_EQ(readToEnd(waiting), "");
    executor_.setHeld(false);
    executor_.drain();
    // Only the queue call ran: the queued state read was dropped, and the drain did not run it.
    EXPECT_EQ(backend_.calls(), std::vector<std::string>{"queue 2"});
    ::close(idle);
    ::close(saving);
    ::close(waiting);
}

TEST_F(RemoteHttpServerTest, ManyConnectionsLeaveNoDescriptorsOrThreadsBehind) {
    startServer();
    // Counted after the server started, so its listener and its own threads are part of the
    // baseline.
    const std::size_t descriptors = countEntries("/proc/self/fd");
    const std::size_t threads = countEntries("/proc/self/task");
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    // Eight clients make 250 exchanges each, alternating /health and an unknown path, so all 2000
    // should come back non-empty.
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                const std::string request = i % 2 == 0 ? get("/health") : get("/nothing");
                if (!exchange(request).empty()) ++answered;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    // Every one of the 2000 exchanges must have come back with some reply.
    EXPECT_EQ(answered.load(), 2000);
    EXPECT_TRUE(waitUntilIdle());
    // Replied sockets close once their peer is done, shortly after the reply.
    for (int i = 0; i < 500 && (countEntries("/proc/self/task") != threads ||
                                countEntries("/proc/self/fd") != descriptors);
         ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(countEntries("/proc/self/task"), threads);
    EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
}

TEST_F(RemoteHttpServerTest, ListensOnIpv6Loopback) {
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Skips where an IPv6 socket cannot be created at all.
    if (probe < 0) GTEST_SKIP() << "no IPv6 on this machine";
    ::close(probe);
    startServer(2000ms, "::1");
    const int fd = connectTo(server_->port(), "::1");
    ASSERT_GE(fd, 0);
    // A bracketed IPv6 Host literal is accepted.
    sendAll(fd, get("/health", "Host: [::1]\r\n"));
    EXPECT_EQ(statusLine(readToEnd(fd)), "HTTP/1.1 200 OK");
    ::close(fd);
}

TEST(RemotePeerTest, OnlyLoopbackAddressesAreThisMachine) {
    struct Case {
        const char* address;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.200.3.4", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:127.9.9.9", true},
        {"192.168.1.20", false},
        {"10.0.0.2", false},
        {"128.0.0.1", false},
        {"0.0.0.0", false},
        {"::ffff:192.168.1.20", false},
        {"fe80::1", false},
        {"fd00::2", false},
        {"::", false},
        {"::127.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(remotePeerOf(socketAddress(c.address, 8090)).loopback, c.loopback);
    }
}

// A phone is one peer however the listener sees its address.
TEST(RemotePeerTest, AnIpv4PeerHasOneKeyOnEitherListener) {
    const auto key = [](const char* address) {
        return peerAddressKey(socketAddress(address, 8090));
    };
    EXPECT_EQ(key("::ffff:192.168.1.20"), key("192.168.1.20"));
    EXPECT_NE(key("192.168.1.20"), key("192.168.1.21"));
    EXPECT_NE(key("::1"), key("127.0.0.1"));
    EXPECT_NE(key("::ffff:10.0.0.2"), key("::10.0.0.2"));
}

// This machine's first IPv4 address that is not a loopback address, or
// empty when it has none.
std::string ownNetworkAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string found;
    // The loop stops at the first address found.
    for (const ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        // In host byte order the top octet is 127 for any 127/8 address.
        if ((ntohl(address.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

TEST_F(RemoteHttpServerTest, TheOperationRouteLearnsItsPeerFromTheSocket) {
    // Every address, as a phone finds the server: IPv4 peers come in mapped
    // into IPv6 where the system has it.
    startServer(2000ms, "");
    std::vector<std::pair<std::string, std::string>> peers = {{"127.0.0.1", " from here"}};
    // ::1 is added only when a probe connect succeeds, so a machine without IPv6 tests IPv4 alone.
    if (const int probe = connectTo(server_->port(), "::1"); probe >= 0) {
        ::close(probe);
        peers.emplace_back("::1", " from here");
    }
    // A non-loopback address of this machine, when it has one, reaches the server as a peer from
    // afar.
    if (const std::string lan = ownNetworkAddress(); !lan.empty()) {
        peers.emplace_back(lan, " from afar");
    }
    for (const auto& [address, from] : peers) {
        SCOPED_TRACE(address);
        // The reply is ignored; only the recorded call and its peer suffix are checked.
        exchange(post("/api/operation", "{}"), false, address);
        ASSERT_FALSE(backend_.calls().empty());
        EXPECT_EQ(backend_.calls().back(), "operation {}" + from);
    }
}

}  // namespace
}  // namespace jexo::core
