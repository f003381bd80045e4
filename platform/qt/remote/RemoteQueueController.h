#pragma once

// The remote queue: the HTTP server guests' phones and tools talk to, its two
// settings in force (on or off, and the port), the remote status panel
// (status text, request log, Start/Stop) with its commands, the settings
// dialog, and the server's requests: library search, JSON operations and song
// requests, which reach the event here on the UI thread through the session's
// command road.
//
// UI thread only, except the work a search hands back, which holds only
// immutable shared objects. The server's stop guarantees that no request
// reaches the feature afterwards; the feature stops it before it goes.

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event/EventModel.h"
#include "core/remote/RemoteHttpServer.h"
#include "core/remote/RemoteRoutes.h"
#include "platform/qt/remote/QtUiExecutor.h"
#include "platform/qt/remote/RemoteSearch.h"
#include "platform/qt/store/SettingsFile.h"
#include "platform/qt/system/Coroutines.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;

namespace jexo::desktop {

class DialogPresenter;
class EventSession;
class SelectionIds;
class StatusSink;
class Timings;
class UiDispatcher;

// Where the server listens. Production listens on every address at the
// configured port and starts at construction when enabled; tests listen on
// loopback at a port the system picks, and start the server only when they
// are about it.
struct RemoteListenDeps {
    bool startAtConstruction = true;
    // An address literal; empty: every address.
    std::string bindAddress;
    // Listen on a port the system picks instead of the configured one.
    bool systemChosenPort = false;
    // Connections one address may hold at once; a benchmark's load
    // generator, many phones from one address, raises it.
    std::uint32_t connectionsPerAddress = jexo::core::kMaxRemoteConnectionsPerAddress;
};

// What the remote queue needs from outside. The pointers must outlive the
// feature; the functions must be set.
struct RemoteQueueDeps {
    // Carries the server's requests to the UI thread; null: every request is
    // refused.
    UiDispatcher* dispatcher = nullptr;
    // Shows the settings dialog.
    DialogPresenter* dialogs = nullptr;
    RemoteListenDeps listen;
    // The machine's IPv4 addresses the panel offers the guests; empty: the machine's own
    // (machineGuestIpv4Addresses).
    std::function<std::vector<std::string>()> guestAddresses;
    // The library a phone's search reads, as it is now.
    std::function<RemoteSearchLibrary()> library;
    // Whether a song already queued or playing may be queued again.
    std::function<bool()> duplicatesAllowed;
    // Redraws the lists after a request changed the event, selecting
    // `singerId` in the rotation (its first row when it is gone); the queue
    // and history lists keep their selected items.
    std::function<void(std::uint32_t singerId)> refreshLists;
    // Publishes the event's library when an operation changed it, so that
    // every later search reads it, and runs the operator's search again.
    std::function<void()> refreshLibrarySearch;
    // Saves the settings file, unless a changed settings file is being
    // applied. Never throws.
    std::function<void()> saveSettingsFile;
};

// The remote status panel's widgets; they must outlive the feature.
struct RemoteQueuePanel {
    QLabel* statusText = nullptr;
    // The guests' address while listening, with its copy button, in a row of their own within
    // the panel, which shows it afresh whenever it opens.
    QWidget* addressRow = nullptr;
    QLabel* addressText = nullptr;
    QPushButton* copyAddress = nullptr;
    QListWidget* requestLog = nullptr;
    QPushButton* toggleServer = nullptr;
    QPushButton* clearRequests = nullptr;
    QPushButton* removeRequest = nullptr;
    QPushButton* retryRequest = nullptr;
    QPushButton* serverSettings = nullptr;
};

// The most records the request log keeps; the oldest go first.
inline constexpr std::size_t kRemoteRequestLogLimit = 250;

// What a guest or a tool is told when its change could not be saved and was
// therefore taken back (HTTP 503).
inline constexpr const char* kRemoteNotSavedMessage =
    "Jexo could not save your request. Please ask the host.";
// What a guest or a tool is told when its change could not be saved yet but
// the event keeps it (HTTP 503, status "not_saved_kept"): it could not be
// taken back on its own, or its save did not end in time. It must not be
// sent again.
inline constexpr const char* kRemoteKeptUnsavedMessage =
    "Jexo made the change but could not save it yet. Please ask the host.";

// The outcome of one song request.
struct RemoteQueueResult {
    std::int32_t httpStatus = 200;
    QString code;
    QString message;
    // Waits, off the UI thread, until the save that followed the request is
    // written (RecoverySaver::saveAfterRequest). A queued song that could not
    // be saved was taken out of the event again (NotKept), unless it reached
    // the stage first or the wait ended first (KeptUnsaved); the guest is
    // told so instead.
    std::function<jexo::core::SaveOutcome(const jexo::core::SaveWait&)> waitUntilSaved = {};
};

// One entry of the request log.
struct RemoteQueueRequestRecord {
    QString singer;
    QString title;
    QString artist;
    std::uint32_t songId = 0;
    QString status;
    QString message;
    // Given by recordRequest, so that a record can be found again.
    std::uint64_t number = 0;
};

// Where a start of the server tells its outcome: on the status line and the
// panel, or on the panel with only what the host must know left in
// startNotice (the start at the window's construction, whose status line
// belongs to the recovery and library outcomes, which the window shows it
// beside).
enum class RemoteStartNotice { StatusLine, PanelOnly };

// One row of the request log list: status, singer and title, then the
// artist and the message when they are not empty, joined by " | ".
QString remoteRequestRowText(const RemoteQueueRequestRecord& record);

class RemoteQueueController : public QObject, public jexo::core::RouteBackend {
    Q_OBJECT

  public:
    // Connects the panel's buttons. The server is stopped until start; the
    // settings are the defaults until loadSettings.
    RemoteQueueController(RemoteQueueDeps deps, EventSession& session, StatusSink& status,
                          SelectionIds& selection, Timings& timings, RemoteQueuePanel panel);
    ~RemoteQueueController() override;
    RemoteQueueController(const RemoteQueueController&) = delete;
    RemoteQueueController& operator=(const RemoteQueueController&) = delete;

    // ---- Server and settings. ----
    // Reads the port and the switch: 8090 and on, then valid local settings
    // values ("remotePort" as an Int32; "remoteServerEnabled" as a boolean,
    // any other type counting as on), then the settings file as read at
    // start-up (`file`, empty when it could not be read), which wins over
    // both; the port clamped to 1024..65535. When the file's port member
    // could not be taken as written, the next start says which port is in
    // force (see startNotice).
    void loadSettings(const std::optional<ApplicationSettings>& file);
    // Writes both settings to the local settings and, unless a changed
    // settings file is being applied, saves the settings file. Never throws.
    void saveSettings();
    // Stops the server, marks it enabled and asked for, saves the settings,
    // then listens on the port (as RemoteListenDeps say). Reports the
    // outcome on the panel and, unless `notice` says PanelOnly, on the status
    // line ("Remote queue server listening on N." or "Remote queue server
    // failed: " and the system's reason), after the note on the settings
    // file's port when loadSettings left one; records RemoteServer.Start or
    // RemoteServer.Failure. Never throws.
    void start(RemoteStartNotice notice = RemoteStartNotice::StatusLine);
    // What the last start had to tell the host beyond the panel: the note on
    // the settings file's port, then the failure text when it failed; empty
    // when neither.
    const QString& startNotice() const { return startNotice_; }
    // Closes the listener and ends every connection; never fails.
    void stop();
    bool running() const { return running_; }
    // The settings in force.
    bool enabled() const { return enabled_; }
    std::int32_t port() const { return port_; }
    // The port being listened on; 0 when not listening.
    std::uint16_t boundPort() const;
    // "Listening on N", "Stopped" or "Server error", with "  -  N recent"
    // while the log holds records.
    QString statusText() const;
    // The addresses to give the guests ("http://192.168.1.20:8090/"), one per IPv4 address of
    // the machine, loopback aside; none while not listening.
    std::vector<QString> guestPageAddresses() const;
    // Redraws the status text, the guests' address (its row shows only while there is one),
    // the Start/Stop caption, the Clear, Retry and Remove buttons and the log list (newest
    // first).
    void refreshStatusPanel();

    // ---- The panel's commands. ----
    void onToggleRemoteQueueServerClicked();
    void onClearRemoteRequestsClicked();
    void onRemoveRemoteRequestClicked();
    void onRetryRemoteRequestClicked();
    // Copies the guests' addresses, one a line, and says so on the status line.
    void onCopyRemoteAddressClicked();
    // The settings dialog: toggle and port; Apply stores both and stops the
    // server or starts it again.
    FireAndForget onRemoteServerSettingsClicked();

    // ---- Requests (UI thread). ----
    // The search work for `text` and `limit` over the library as it is now;
    // see remoteSearchJson.
    std::function<std::string()> handleSearchRequest(const QString& text, std::int32_t limit);
    // Runs the JSON operation a body describes; 400 "Missing operation" when
    // it names none. Any operation but "state", "operations" and "search" may
    // change the event: it is refused with 403 "Request refused" unless
    // `peer` is on this machine, and with 503 while edits are locked or a
    // media folder change runs; its success is told only once saved. When
    // the save fails its change is taken back where it can be: a singer or
    // a queued song it added, by its id, whatever the host did since
    // (unless the singer was given a song or the song reached the stage);
    // any other change when the event is still as the operation left it. The
    // reply is then 503 with kRemoteNotSavedMessage; where the change stays
    // (also any change of the library), 503 with status "not_saved_kept" and
    // kRemoteKeptUnsavedMessage. "state" (as state() does) is told once the
    // saves handed over before it are written and the requests they hold
    // settled: read again when one was taken back, 503 when they do not end
    // within the wait. "search" reads the library as the phones'
    // search does (the published snapshot with its folded file names and
    // word cache): only its parameters are read here, and the reply's
    // makeBody finds the songs and writes the answer off the UI thread.
    // Throws (the route answers 500) for a body that is not a JSON object or
    // a name member that is not a string.
    jexo::core::RemoteJsonReply handleOperationRequest(const std::string& body,
                                                       const jexo::core::RemotePeer& peer);
    // A song request from a body {"singer" (else "requestedBy"), "songId"}.
    // Throws (500) for a body that is not a JSON object, a name member that is
    // not a string or a songId that is not a number.
    jexo::core::RemoteJsonReply handleQueueRequest(const std::string& body);
    // Queues `songId` for the singer named `singer` (found without regard to
    // case, else added), as an operator command that leaves the undo and redo
    // history empty and the operator's selection where it was; every outcome
    // is logged. A queued song whose save fails is taken back out of the
    // event (with the singer, when the request added them and they have
    // nothing else queued or on stage), and its record turns "Failed"; a
    // song that reached the stage meanwhile stays, and so does its record.
    RemoteQueueResult acceptQueueRequest(const QString& singer, std::uint32_t songId);
    // Puts `record` at the front of the log under a new number, drops the
    // oldest beyond 250, and redraws the panel. Returns the number.
    std::uint64_t recordRequest(RemoteQueueRequestRecord record);

    const std::deque<RemoteQueueRequestRecord>& requestLog() const { return requestLog_; }

    // RouteBackend.
    jexo::core::RemoteJsonReply state() override;
    jexo::core::RemoteJsonReply operations() override;
    jexo::core::RemoteJsonReply operation(const std::string& body,
                                          const jexo::core::RemotePeer& peer) override;
    std::function<std::string()> search(const std::string& text, std::int32_t limit) override;
    jexo::core::RemoteJsonReply queue(const std::string& body) override;

  protected:
    // The panel's Show: the guests' address is read again.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Shows guestPageAddresses in the address row, hidden when there is none.
    void showGuestPageAddresses();
    void refreshListsKeepingSelection();
    // A song a request queued, as the request left it.
    struct QueuedSong {
        std::uint32_t entryId = 0;
        std::uint32_t singerId = 0;
        std::uint32_t songId = 0;
        // The singer the request added; 0: none.
        std::uint32_t addedSingerId = 0;
        // The history's next id then: entries from it on were sung since.
        std::uint32_t historyFrom = 0;
    };
    // Takes the queued song out of the event wherever the host moved it, with
    // the singer its request added unless they have something else queued or
    // on stage. False, changing nothing, when the song reached the stage (it
    // is the host's now) or, with `whole`, when the added singer would stay.
    static bool takeQueuedSongOut(jexo::core::EventModel& model, const QueuedSong& song,
                                  bool whole);
    // Takes a queued song whose save failed back out of the event: the
    // entry, and the singer the request added when they have nothing else
    // queued or on stage; the log's record `record` turns "Failed". False,
    // changing nothing, when the song reached the stage meanwhile.
    bool takeBackQueuedSong(const QueuedSong& song, std::uint64_t record);
    // What a tool's operation changed (defined with the requests).
    struct OperationChange;
    // Takes back the change of an operation whose save failed, as
    // handleOperationRequest says; false when the event keeps it.
    bool takeBackOperation(const OperationChange& change);
    // The selected log row's index; -1 when none or out of range.
    int selectedLogRow() const;
    // The number of the record a log row shows.
    static std::uint64_t recordNumberOf(const QListWidgetItem& item);
    // Marks the row of the record numbered "number" as the selected one; with no such row, none.
    void markRecord(std::uint64_t number);
    // Retry and Remove act on a selected request: enabled only while there is one.
    void showRequestCommandsAvailable();
    void failStart(std::int64_t elapsedMs, const QString& detail, const QString& status,
                   RemoteStartNotice notice);

    RemoteQueueDeps deps_;
    EventSession& session_;
    StatusSink& status_;
    SelectionIds& selection_;
    Timings& timings_;
    RemoteQueuePanel panel_;
    QtUiExecutor executor_;
    bool enabled_ = true;
    std::int32_t port_ = kDefaultRemotePort;
    // The settings file's port as written when it could not be taken so,
    // until a start has said so.
    std::optional<QString> unusableFilePort_;
    QString startNotice_;
    std::unique_ptr<jexo::core::RemoteHttpServer> server_;
    bool running_ = false;
    bool startRequested_ = false;
    std::deque<RemoteQueueRequestRecord> requestLog_;
    std::uint64_t lastRecordNumber_ = 0;
};

}  // namespace jexo::desktop
