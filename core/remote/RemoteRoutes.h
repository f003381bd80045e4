#pragma once

// The remote queue server's routes: from a framed request to the complete
// reply. The event-facing work runs on the UI thread through a `UiExecutor`
// and reaches the event through a `RouteBackend`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/remote/HttpRequestFramer.h"
#include "core/remote/SaveWait.h"

namespace jexo::core {

// The largest Content-Length the two POST routes accept.
inline constexpr std::uint32_t kMaxRemoteBodyBytes = 65536;
// The search limit when "limit" is missing or not a number.
inline constexpr std::int32_t kRemoteSearchDefaultLimit = 80;

// A JSON reply: its status and body.
struct RemoteJsonReply {
    std::uint32_t status = 200;
    std::string body;
    // Called on the connection's thread before the reply is sent: waits,
    // within the SaveWait it is given, until the change the reply
    // acknowledges, or the state it shows, is on disk. Saved sends the reply;
    // NotKept sends `notKeptStatus` with `notKeptBody` (a reply that
    // `showsEvent` is made again instead, while the wait lasts); KeptUnsaved
    // sends `keptStatus` with `keptBody`; Stopped sends nothing. Empty when
    // there is nothing to wait for.
    std::function<SaveOutcome(const SaveWait&)> waitUntilSaved = {};
    std::uint32_t notKeptStatus = 503;
    std::string notKeptBody = {};
    std::uint32_t keptStatus = 503;
    std::string keptBody = {};
    // The reply shows the event as it is: when a change it shows is taken
    // back before its save is settled, the event is read again.
    bool showsEvent = false;
    // When set, makes the body in place of `body`, on the connection's
    // thread: the work of a reply that reads only immutable shared objects,
    // so that it never holds the UI thread.
    std::function<std::string()> makeBody = {};
};

// Who sent a request, as its accepted socket tells.
struct RemotePeer {
    // The peer is on this machine: a loopback address of IPv4 or IPv6, or an
    // IPv4 loopback address mapped into IPv6.
    bool loopback = false;
};

// The body {"status":"error","message":`message`}; `message` must be a text
// that needs no JSON escaping.
std::string remoteErrorBody(std::string_view message);

// What the routes need of the event. Every member is called on the UI thread
// only, one call at a time; any of them may throw, which answers the request
// with 500.
class RouteBackend {
  public:
    virtual ~RouteBackend() = default;

    // The "state" and "operations" JSON operations, without parameters.
    virtual RemoteJsonReply state() = 0;
    virtual RemoteJsonReply operations() = 0;

    // Runs the JSON operation a POST body describes, sent by `peer`.
    virtual RemoteJsonReply operation(const std::string& body, const RemotePeer& peer) = 0;

    // Takes what a search of `text` with at most `limit` results needs (the
    // limit unclamped). The returned work builds the JSON text sent with
    // status 200; it runs on the connection's thread, so it may hold only
    // immutable shared objects.
    virtual std::function<std::string()> search(const std::string& text, std::int32_t limit) = 0;

    // Accepts a song request described by a POST body.
    virtual RemoteJsonReply queue(const std::string& body) = 0;
};

// Carries work to the UI thread.
class UiExecutor {
  public:
    virtual ~UiExecutor() = default;

    // Queues `work` to run once on the UI thread. False when the executor
    // refuses (it is shutting down); `work` is then dropped without running.
    virtual bool post(std::function<void()> work) = 0;
};

// How a piece of UI work ended for the connection that asked for it.
enum class UiCallOutcome {
    Ran,        // it ran; any exception it threw is rethrown to the caller
    Abandoned,  // the connection's deadline passed or the server stops: no reply
};

// Runs `work` on the UI thread and waits for it. Throws when the executor
// refuses the work.
using RunOnUi = std::function<UiCallOutcome(const std::function<void()>& work)>;

// How long a connection waits for the save its reply speaks of before it
// answers that the change is not saved yet.
inline constexpr std::chrono::seconds kRemoteSaveWait{5};

// The bounds of a connection's wait for a save: it ends `limit` after it
// begins, at `latest` (the connection's own deadline) when that comes first,
// and at once when `stop` is asked.
struct SaveWaitBounds {
    std::chrono::steady_clock::duration limit = kRemoteSaveWait;
    std::chrono::steady_clock::time_point latest = std::chrono::steady_clock::time_point::max();
    std::stop_token stop;
};

// What the routes need to know of the server itself.
struct RemoteSite {
    std::uint32_t port = 0;  // shown by the health route
    std::string hostName;    // this machine's name, for the request guard
    std::string page;        // the bytes of "/"
};

// The search limit read from a "limit" value: optional leading white space,
// an optional sign and digits up to the first other character; the default
// when no digit is read or the number is outside the signed 32-bit range.
std::int32_t searchLimitFrom(std::string_view value);

// The reply to a connection refused because every slot is taken.
std::string remoteBusyReply();

// The complete reply to the request `framer` holds, sent by `peer`, or
// nullopt when the connection gave up waiting for the UI thread or for a
// save (`saveWait`) and must close without one. Never throws: every failure
// becomes 500 "Remote queue request failed".
std::optional<std::string> remoteReply(const HttpRequestFramer& framer, const RemoteSite& site,
                                       const RemotePeer& peer, RouteBackend& backend,
                                       const RunOnUi& runOnUi, const SaveWaitBounds& saveWait = {});

}  // namespace jexo::core
