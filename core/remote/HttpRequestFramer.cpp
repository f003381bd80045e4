/*
 * Frames a request in two phases. While bodyStart_ is 0, append copies octets up to the cap and
 * searches for the blank line. finishHeaderAt then reads Content-Length and either stops or trims.
 * After that, append copies only up to the body's end. A found blank line always sets bodyStart_
 * to at least 4, so 0 can mark the header phase.
 */
#include "core/remote/HttpRequestFramer.h"

#include <algorithm>

namespace jexo::core {
namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

}  // namespace

std::size_t HttpRequestFramer::append(std::string_view octets) {
    if (finished_) return 0;
    const std::size_t before = request_.size();
    if (bodyStart_ == 0) {
        // In this phase before stays below the cap, because reaching the cap sets finished_; room
        // therefore never wraps.
        const std::size_t room = kMaxRemoteRequestUnits - before;
        request_.append(octets.substr(0, room));
        // The blank line may straddle the previous read.
        const std::size_t from = before >= 3 ? before - 3 : 0;
        const std::size_t blankLine = request_.find(kBlankLine, from);
        if (blankLine != std::string::npos) {
            finishHeaderAt(blankLine);
        } else if (request_.size() >= kMaxRemoteRequestUnits) {
            finished_ = true;
        }
        // Octets that finishHeaderAt trimmed past the framed end are reported as not taken.
        return std::min(request_.size() - before, octets.size());
    }
    const std::size_t wanted = bodyStart_ + contentLength_.contentLength;
    const std::size_t limit = std::min<std::size_t>(wanted, kMaxRemoteRequestUnits);
    // limit - before cannot wrap, because a size at or past limit has already set finished_.
    request_.append(octets.substr(0, limit - before));
    if (request_.size() >= limit) finished_ = true;
    return request_.size() - before;
}

void HttpRequestFramer::finishHeaderAt(std::size_t blankLine) {
    bodyStart_ = blankLine + kBlankLine.size();
    contentLength_ = readContentLength(std::string_view(request_).substr(0, blankLine));
    if (contentLength_.invalidLength || !contentLength_.hasContentLength) {
        // Without an accepted length, any octets after the blank line are discarded.
        request_.resize(bodyStart_);
        finished_ = true;
        return;
    }
    const std::size_t wanted = bodyStart_ + contentLength_.contentLength;
    // Body octets beyond Content-Length that came in the same read are cut here.
    if (request_.size() >= wanted) request_.resize(wanted);
    // When wanted exceeds the cap, framing ends only at the cap, and tooLarge then reports the
    // request as refused.
    if (request_.size() >= std::min<std::size_t>(wanted, kMaxRemoteRequestUnits)) {
        finished_ = true;
    }
}

std::size_t HttpRequestFramer::nextReadSize() const {
    if (finished_) return 0;
    return std::min(kRemoteReadChunkBytes, kMaxRemoteRequestUnits - request_.size());
}

std::string_view HttpRequestFramer::headerBlock() const {
    if (bodyStart_ == 0) return {};
    return std::string_view(request_).substr(0, bodyStart_ - kBlankLine.size());
}

std::string_view HttpRequestFramer::body() const {
    if (bodyStart_ == 0) return {};
    return std::string_view(request_).substr(bodyStart_);
}

}  // namespace jexo::core
