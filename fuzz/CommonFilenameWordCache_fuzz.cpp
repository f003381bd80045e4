// Builds the common filename word cache over song paths taken from the input,
// one a line, and checks every cached word's songs against a plain file-name
// search, which must find exactly the same songs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/search/CommonFilenameWordCache.h"
#include "core/search/SongSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace jexo::core;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<Song> songs;
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\n'), input.size());
        songs.push_back(Song{0, std::string(input.substr(0, end)), "", "", "", ""});
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    const auto cache = buildCommonFilenameWordCache(songs, 0);
    if (!cache) return 0;
    std::vector<std::uint32_t> expected;
    for (const CommonWordEntry& entry : cache->entries) {
        expected.clear();
        for (std::uint32_t i = 0; i < songs.size(); ++i) {
            if (songMatchesQuery(songs[i], entry.word, kSearchFieldFileName, kMatchEveryWord)) {
                expected.push_back(i);
            }
        }
        if (entry.songIndices != expected) __builtin_trap();
    }
    return 0;
}
