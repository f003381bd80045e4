#pragma once

// Song search: a plain filter over the library. A query is cut into words
// (runs of bytes that are not ASCII white space) and a song matches when the
// chosen field holds the words as substrings, ignoring ASCII case. There is no
// ranking: results keep the library's order.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Records.h"

namespace jexo::core {

// The field a query is matched against. Any other value searches the file name.
inline constexpr std::uint32_t kSearchFieldFileName = 0;  // path after its last '/'
inline constexpr std::uint32_t kSearchFieldArtist = 1;
inline constexpr std::uint32_t kSearchFieldTitle = 2;

// How the words of a query combine. With any other value no song matches
// unless the query is empty.
inline constexpr std::uint32_t kMatchEveryWord = 0;
inline constexpr std::uint32_t kMatchAnyWord = 1;

// The text the file-name field searches: the part of `path` after its last '/'
// (the whole path when it has none). A backslash is an ordinary byte of the name.
std::string_view searchFileName(std::string_view path);

// The text `field` of `song` that a query is matched against: the file name
// (searchFileName of the path), the artist or the title.
std::string_view searchFieldText(const Song& song, std::uint32_t field);

// The query trimmed of outer ASCII white space, with A-Z lowered; inner white
// space is kept.
std::string normalizeSearchQuery(std::string_view query);

// True when `song` matches `normalizedQuery`. An empty query matches every song;
// a query of only white space matches none. Field bytes are compared with A-Z
// folded to a-z against the query's bytes as they stand, so the query must
// already be normalised: an upper-case letter left in a word matches nothing.
// Bytes at or above 0x80 are compared exactly.
bool songMatchesQuery(const Song& song, std::string_view normalizedQuery, std::uint32_t field,
                      std::uint32_t mode);

// The positions in `songs`, ascending, of the songs whose file name holds
// every word of `query` (normalised here), stopping after `limit` of them; a
// limit of 0 means no limit. An empty or blank query gives the first songs up
// to the limit. The songs themselves are not copied: a caller reads those it
// needs through the positions, while it still holds `songs`.
std::vector<std::size_t> searchSongs(std::span<const Song> songs, std::string_view query,
                                     std::uint64_t limit);

}  // namespace jexo::core
