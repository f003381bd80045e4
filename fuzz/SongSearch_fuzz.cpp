// Checks the block-wise matcher against a plain byte-by-byte definition on
// arbitrary paths and queries; the sanitizers catch any read past a text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/search/SongSearch.h"
#include "core/base/Text.h"

namespace {

bool plainMatches(std::string_view path, std::string_view query, std::uint32_t mode) {
    if (query.empty()) return true;
    const std::string fileName =
        jexo::core::asciiLowercase(path.substr(path.find_last_of('/') + 1));
    bool anyWord = false;
    std::size_t at = 0;
    while (at < query.size()) {
        if (jexo::core::isAsciiWhitespace(query[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < query.size() && !jexo::core::isAsciiWhitespace(query[end])) ++end;
        const std::string_view word = query.substr(at, end - at);
        anyWord = true;
        const bool found =
            fileName.find(word) != std::string::npos &&
            word.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
        if (mode == 0 && !found) return false;
        if (mode == 1 && found) return true;
        at = end;
    }
    return anyWord && mode == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t mode = data[0] % 3;
    const std::size_t split = data[1] % (size - 1);
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string query(rest.substr(0, split));
    jexo::core::Song song;
    song.path = std::string(rest.substr(split));
    if (jexo::core::songMatchesQuery(song, query, jexo::core::kSearchFieldFileName, mode) !=
        plainMatches(song.path, query, mode)) {
        __builtin_trap();
    }
    return 0;
}
