#include "core/remote/RemoteRoutes.h"

#include <chrono>
#include <functional>
#include <limits>

#include "core/base/Text.h"
#include "core/remote/HttpMessage.h"
#include "core/remote/RemoteRequestGuard.h"

namespace jexo::core {
namespace {

std::string errorReply(std::uint32_t status, std::string_view message) {
    return buildJsonResponse(status, remoteErrorBody(message));
}

// Runs `work` on the UI thread; nullopt when the connection gave up.
template <typename Work>
auto onUi(const RunOnUi& runOnUi, Work work) -> std::optional<decltype(work())> {
    std::optional<decltype(work())> result;
    if (runOnUi([&] { result = work(); }) == UiCallOutcome::Abandoned) return std::nullopt;
    return result;
}

// The reply `make` gives on the UI thread, sent once what it tells is on
// disk: its own, or the one for a change whose save failed or has not ended
// within the wait. Nullopt when the connection gave up.
std::optional<std::string> savedReply(const RunOnUi& runOnUi, const SaveWaitBounds& bounds,
                                      const std::function<RemoteJsonReply()>& make) {
    const auto now = std::chrono::steady_clock::now();
    // One wait for the whole request, however often the event is read again.
    const SaveWait wait{bounds.latest - now < bounds.limit ? bounds.latest : now + bounds.limit,
                        bounds.stop};
    for (;;) {
        const std::optional<RemoteJsonReply> reply = onUi(runOnUi, make);
        if (!reply) return std::nullopt;
        const SaveOutcome outcome =
            reply->waitUntilSaved ? reply->waitUntilSaved(wait) : SaveOutcome::Saved;
        if (outcome == SaveOutcome::Saved) {
            return buildJsonResponse(reply->status,
                                     reply->makeBody ? reply->makeBody() : reply->body);
        }
        if (outcome == SaveOutcome::Stopped) return std::nullopt;
        if (outcome == SaveOutcome::KeptUnsaved) {
            return buildJsonResponse(reply->keptStatus, reply->keptBody);
        }
        // What it showed is no longer the event: the event as it is now.
        if (reply->showsEvent && std::chrono::steady_clock::now() < wait.deadline) continue;
        return buildJsonResponse(reply->notKeptStatus, reply->notKeptBody);
    }
}

// The API and the queue routes change or reveal the event; the page and the
// health check do not, and stay open to any caller.
bool isGuardedPath(std::string_view path) {
    return path.starts_with("/api/") || path == "/queue" || path == "/remote/queue";
}

bool isQueuePath(std::string_view path) {
    return path == "/api/queue" || path == "/queue" || path == "/remote/queue";
}

std::optional<std::string> routeReply(const HttpRequestFramer& framer, const RemoteSite& site,
                                      const RemotePeer& peer, RouteBackend& backend,
                                      const RunOnUi& runOnUi, const SaveWaitBounds& saveWait) {
    const ContentLengthState& length = framer.contentLength();
    if (length.invalidLength) return errorReply(413, "Invalid request body length");
    if (framer.tooLarge()) return errorReply(413, "Request too large");
    if (framer.request().find("\r\n") == std::string::npos) {
        return errorReply(400, "Malformed request");
    }

    const HttpRequestLine line = parseRequestLine(framer.request());
    const std::string& method = line.method;
    const std::string& path = line.path;
    if (isGuardedPath(path) && !isRequestFromOwnSite(framer.headerBlock(), site.hostName)) {
        return errorReply(403, "Request refused");
    }
    const bool bodyAcceptable = framer.hasBlankLine() && length.hasContentLength &&
                                length.contentLength <= kMaxRemoteBodyBytes;

    if (method == "GET" && path == "/") {
        return buildHttpResponse(200, "text/html", site.page);
    }
    // The health reply names only the server's own port, so it is answered
    // here and never waits behind the UI thread's work.
    if (method == "GET" && path == "/health") {
        return buildJsonResponse(200,
                                 "{\"status\":\"ok\",\"service\":\"jexo-remote-queue\","
                                 "\"port\":" +
                                     std::to_string(site.port) + "}");
    }
    if (method == "GET" && path == "/api/state") {
        return savedReply(runOnUi, saveWait, [&] { return backend.state(); });
    }
    if (method == "GET" && path == "/api/operations") {
        return savedReply(runOnUi, saveWait, [&] { return backend.operations(); });
    }
    if (method == "GET" && path == "/api/search") {
        const std::string limitText = queryParameter(line.query, "limit");
        const std::int32_t limit =
            limitText.empty() ? kRemoteSearchDefaultLimit : searchLimitFrom(limitText);
        const std::string text = queryParameter(line.query, "q");
        const auto work = onUi(runOnUi, [&] { return backend.search(text, limit); });
        if (!work) return std::nullopt;
        return buildJsonResponse(200, *work ? (*work)() : std::string());
    }
    if (method == "POST" && (path == "/api/operation" || isQueuePath(path))) {
        if (!bodyAcceptable) return errorReply(400, "Invalid request body");
        const std::string body = toValidUtf8(framer.body());
        // The UI thread goes on; only this connection waits for the disk.
        return savedReply(runOnUi, saveWait, [&] {
            return path == "/api/operation" ? backend.operation(body, peer) : backend.queue(body);
        });
    }
    return errorReply(404, "Route not found");
}

}  // namespace

std::string remoteErrorBody(std::string_view message) {
    std::string body = "{\"status\":\"error\",\"message\":\"";
    body += message;
    body += "\"}";
    return body;
}

std::int32_t searchLimitFrom(std::string_view value) {
    std::size_t at = 0;
    while (at < value.size() && isAsciiWhitespace(value[at])) ++at;
    bool negative = false;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
        negative = value[at] == '-';
        ++at;
    }
    // One past the largest magnitude keeps the negative bound reachable.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t number = 0;
    bool anyDigit = false;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        anyDigit = true;
        number = number * 10 + (value[at] - '0');
        if (number > kLimit) return kRemoteSearchDefaultLimit;
    }
    if (!anyDigit) return kRemoteSearchDefaultLimit;
    if (negative) return static_cast<std::int32_t>(-number);
    if (number == kLimit) return kRemoteSearchDefaultLimit;
    return static_cast<std::int32_t>(number);
}

std::string remoteBusyReply() {
    return buildJsonResponse(
        503, "{\"status\":\"busy\",\"message\":\"Too many active remote connections\"}");
}

std::optional<std::string> remoteReply(const HttpRequestFramer& framer, const RemoteSite& site,
                                       const RemotePeer& peer, RouteBackend& backend,
                                       const RunOnUi& runOnUi, const SaveWaitBounds& saveWait) {
    try {
        return routeReply(framer, site, peer, backend, runOnUi, saveWait);
    } catch (...) {
        return errorReply(500, "Remote queue request failed");
    }
}

}  // namespace jexo::core
