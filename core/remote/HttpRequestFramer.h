#pragma once

// Frames the one request of a connection from octets as they arrive.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/remote/HttpMessage.h"

namespace jexo::core {

// Octets asked for per read.
inline constexpr std::size_t kRemoteReadChunkBytes = 4096;

// Collects a request until it is complete, its Content-Length is refused, or
// it reaches kMaxRemoteRequestUnits octets. The framed request ends where
// framing stopped: at the blank line without a Content-Length or with a
// refused one, and after `contentLength` body octets with one. Octets beyond
// that point (a second request, say) are never kept, so the outcome does not
// depend on how the octets were split into reads, and the buffer never holds
// more than kMaxRemoteRequestUnits octets.
class HttpRequestFramer {
  public:
    // Appends as many of `octets` as framing still wants and returns how many
    // it took; 0 once `finished`.
    std::size_t append(std::string_view octets);

    // True once the request is complete, its length was refused, or the
    // buffer is full. A peer that stops sending early ends framing too; the
    // caller then uses what has arrived.
    bool finished() const { return finished_; }

    // How many octets the next read may ask for: at most kRemoteReadChunkBytes
    // and never past the cap.
    std::size_t nextReadSize() const;

    // The framed octets so far.
    const std::string& request() const { return request_; }

    // True once the blank line "\r\n\r\n" has arrived.
    bool hasBlankLine() const { return bodyStart_ != 0; }

    // The header block (before the blank line); empty before it arrived.
    std::string_view headerBlock() const;

    // The body octets received so far, at most `contentLength` of them.
    std::string_view body() const;

    const ContentLengthState& contentLength() const { return contentLength_; }

    // True when the buffer reached kMaxRemoteRequestUnits octets; such a
    // request is refused even when it is complete.
    bool tooLarge() const { return request_.size() >= kMaxRemoteRequestUnits; }

  private:
    void finishHeaderAt(std::size_t blankLine);

    std::string request_;
    std::size_t bodyStart_ = 0;
    ContentLengthState contentLength_;
    bool finished_ = false;
};

}  // namespace jexo::core
