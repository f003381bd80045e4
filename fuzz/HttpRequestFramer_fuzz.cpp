// However the octets of a request are split into reads, the framer must frame
// the same request with the same outcome, and never buffer past its cap.
// The first octet picks the split sizes; when both the first and the last
// octet are 0xFF the input is repeated until it passes the cap (a rare choice,
// as such runs are long).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/remote/HttpRequestFramer.h"

using jexo::core::HttpRequestFramer;
using jexo::core::kMaxRemoteRequestUnits;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t control = data[0];
    std::string octets(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool pastTheCap = control == 0xFF && data[size - 1] == 0xFF;
    if (pastTheCap) {
        while (octets.size() <= kMaxRemoteRequestUnits) octets += octets;
    }

    HttpRequestFramer whole;
    whole.append(octets);

    HttpRequestFramer split;
    std::size_t piece = pastTheCap ? jexo::core::kRemoteReadChunkBytes : control + 1u;
    for (std::size_t at = 0; at < octets.size() && !split.finished();) {
        const std::size_t length = std::min(piece, octets.size() - at);
        split.append(std::string_view(octets).substr(at, length));
        at += length;
        // Vary the piece sizes so straddled blank lines are common.
        piece = piece * 7 % 131 + (pastTheCap ? jexo::core::kRemoteReadChunkBytes : 1);
        if (split.request().size() > kMaxRemoteRequestUnits) __builtin_trap();
        if (split.nextReadSize() > jexo::core::kRemoteReadChunkBytes) __builtin_trap();
    }

    if (whole.request().size() > kMaxRemoteRequestUnits) __builtin_trap();
    if (whole.request() != split.request() || whole.finished() != split.finished() ||
        whole.tooLarge() != split.tooLarge() || whole.hasBlankLine() != split.hasBlankLine() ||
        whole.body() != split.body()) {
        __builtin_trap();
    }
    const auto& a = whole.contentLength();
    const auto& b = split.contentLength();
    if (a.contentLength != b.contentLength || a.hasContentLength != b.hasContentLength ||
        a.invalidLength != b.invalidLength) {
        __builtin_trap();
    }
    if (a.hasContentLength && whole.body().size() > a.contentLength) __builtin_trap();
    return 0;
}
