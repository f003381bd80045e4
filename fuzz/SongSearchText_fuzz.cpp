// Checks the search over a library's folded text against the per-song matcher
// on arbitrary songs and queries: the input's first line is the query, each
// further line a song's path, artist and title at once. The sanitizers catch
// any read past the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/search/SongSearch.h"
#include "core/search/SongSearchText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace jexo::core;
    if (size < 2) return 0;
    const std::uint32_t field = data[0] % 4;
    const std::uint32_t mode = data[1] % 3;
    std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t queryEnd = std::min(input.find('\0'), input.size());
    const std::string query(input.substr(0, queryEnd));
    input.remove_prefix(std::min(queryEnd + 1, input.size()));
    std::vector<Song> songs;
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        const std::string text(input.substr(0, end));
        songs.push_back(Song{0, text, text, text, "", ""});
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    const SongSearchText text = buildSongSearchText(songs, field);
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        if (songMatchesQuery(songs[i], query, field, mode)) expected.push_back(i);
    }
    if (findMatchingSongs(text, query, mode, 0) != expected) __builtin_trap();
    return 0;
}
