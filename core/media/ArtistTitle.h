#pragma once

// Artist and title of a song taken from its media file's stem. Karaoke files
// carry no usable tags, so the library reads names such as
// "SC8125-01 - Artist - Title" or "Title by Artist". Only ASCII bytes are ever
// classified; bytes of multi-byte UTF-8 characters are never white space,
// letters, digits or separators.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jexo::core {

// Both empty: no rule applied. A rule that applies gives both non-empty, except
// the last resort of parseArtistTitle (empty artist, non-empty title).
struct ArtistTitle {
    std::string artist;
    std::string title;

    bool operator==(const ArtistTitle&) const = default;
};

// Tries, on the trimmed stem, the separators " - ", " -- ", " / ", " | " (every
// occurrence, parts rule), then the first " by " in any ASCII case (title before
// it, artist after it), then "_" and "-" when they split the stem into exactly
// two parts. When none applies: empty artist and the trimmed stem as title; a
// stem of only white space gives both empty.
ArtistTitle parseArtistTitle(std::string_view stem);

// The text cut at every occurrence of `separator`, searched left to right
// without overlap; every part trimmed, empty parts kept (n occurrences give
// n + 1 parts).
std::vector<std::string> splitOnSeparator(std::string_view text, std::string_view separator);

// The non-empty parts from `first` on, joined by `separator`, then trimmed.
std::string joinParts(const std::vector<std::string>& parts, std::size_t first,
                      std::string_view separator);

// The parts rule: with three or more parts a leading catalogue or track code is
// dropped; the next part is the artist and the rest, joined again, the title.
// Gives both empty when there are fewer than two parts or either side is empty.
ArtistTitle buildArtistTitle(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace jexo::core
