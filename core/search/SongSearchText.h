#pragma once

// The searchable text of a whole library in one block: one search field of
// every song, with A-Z folded to a-z, so that a search streams through memory
// once instead of visiting each song's strings. It finds exactly the songs
// songMatchesQuery finds, in the same order.
//
// Built once per library (for 500000 songs the build takes under a tenth of a
// second, a search then a few milliseconds) and meaningful only together with
// the song list it was built from. Immutable once built: any number of threads may
// search it at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Records.h"

namespace jexo::core {

struct SongSearchText {
    // The search field the text holds (kSearchFieldFileName, kSearchFieldArtist
    // or kSearchFieldTitle; any other value was built as the file name).
    std::uint32_t field = 0;
    // Each song's field text folded, followed by '\n'. A query word never holds
    // white space, so no match can reach from one song into the next.
    std::string folded;
    // ends[i]: the offset of song i's '\n' in `folded`.
    std::vector<std::size_t> ends;
};

// Builds the text of `field` over `songs`, in their order. Allocation failures
// propagate.
SongSearchText buildSongSearchText(std::span<const Song> songs, std::uint32_t field);

// The positions, ascending, of the songs of `text` for which
// songMatchesQuery(song, normalizedQuery, text.field, mode) holds, stopping
// after `limit` positions (0: no limit). Like songMatchesQuery it takes the
// query as given: an empty query matches every song, a query of only white
// space none, and a word holding an upper-case letter matches nothing.
std::vector<std::size_t> findMatchingSongs(const SongSearchText& text,
                                           std::string_view normalizedQuery, std::uint32_t mode,
                                           std::uint64_t limit);

// searchSongs(songs, query, limit) through `text`, which must have been built
// from `songs` with the file-name field: the same positions in the same order.
// Throws std::invalid_argument("Search text does not belong to the songs") when
// the text holds another field or another number of songs.
std::vector<std::size_t> searchSongs(std::span<const Song> songs, const SongSearchText& text,
                                     std::string_view query, std::uint64_t limit);

}  // namespace jexo::core
