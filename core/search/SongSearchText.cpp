#include "core/search/SongSearchText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "core/base/Text.h"
#include "core/search/ByteBlocks.h"
#include "core/search/SongSearch.h"

namespace jexo::core {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

bool holdsUpperCase(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::vector<std::string_view> wordsOf(std::string_view query) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < query.size()) {
        if (isAsciiWhitespace(query[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < query.size() && !isAsciiWhitespace(query[end])) ++end;
        words.push_back(query.substr(at, end - at));
        at = end;
    }
    return words;
}

bool sameBytes(const char* a, const char* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The offset of the first occurrence of `word` (not empty) in `text` at or
// after `from`, or kNotFound. Blocks of 32 start positions are screened on the
// word's first, middle and last byte, so the full comparison runs only where
// all three agree; two bytes alone let through many positions of song names
// ("l..e" for "love"). The text is already folded, so one compare per byte
// does.
std::size_t findFrom(std::string_view text, std::size_t from, std::string_view word) {
    if (word.size() == 1) {
        if (from >= text.size()) return kNotFound;
        const void* hit = std::memchr(text.data() + from, word.front(), text.size() - from);
        return hit == nullptr ? kNotFound : static_cast<const char*>(hit) - text.data();
    }
    const char* data = text.data();
    const std::size_t lastOffset = word.size() - 1;
    const std::size_t middleOffset = word.size() / 2;
    const Bytes16 first = splat(word.front());
    const Bytes16 middle = splat(word[middleOffset]);
    const Bytes16 last = splat(word.back());
    const auto screen = [&](const char* at) {
        return reinterpret_cast<Bytes16>(loadBytes16(at) == first) &
               reinterpret_cast<Bytes16>(loadBytes16(at + middleOffset) == middle) &
               reinterpret_cast<Bytes16>(loadBytes16(at + lastOffset) == last);
    };
    std::size_t at = from;
    for (; at + lastOffset + 32 <= text.size(); at += 32) {
        std::uint32_t candidates =
            laneMask(screen(data + at)) | (laneMask(screen(data + at + 16)) << 16);
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(candidates));
            if (sameBytes(data + start + 1, word.data() + 1, word.size() - 2)) return start;
        }
    }
    return text.find(word, std::min(at, text.size()));
}

// The song whose text holds offset `at`, searching forward from song `from`
// (whose text starts at or before `at`). Matches of a common word lie a few
// songs apart, so the search gallops from `from` before it halves.
std::size_t songAt(const std::vector<std::size_t>& ends, std::size_t from, std::size_t at) {
    std::size_t low = from;
    std::size_t step = 1;
    while (low + step < ends.size() && ends[low + step] < at) {
        low += step;
        step *= 2;
    }
    const auto high = ends.begin() + static_cast<std::ptrdiff_t>(std::min(low + step, ends.size()));
    return static_cast<std::size_t>(
        std::lower_bound(ends.begin() + static_cast<std::ptrdiff_t>(low), high, at) - ends.begin());
}

std::string_view songText(const SongSearchText& text, std::size_t song) {
    const std::size_t start = song == 0 ? 0 : text.ends[song - 1] + 1;
    return std::string_view(text.folded).substr(start, text.ends[song] - start);
}

constexpr std::size_t kRaritySampleBytes = 262144;

std::size_t occurrences(std::string_view text, std::string_view word) {
    std::size_t count = 0;
    for (std::size_t at = findFrom(text, 0, word); at != kNotFound;
         at = findFrom(text, at + 1, word)) {
        ++count;
    }
    return count;
}

// The songs holding `driver` and every word of `others`, ascending, at most
// `limit` of them (0: no limit). Only the driver is searched over the whole
// text; the other words are looked for in the driver's songs.
std::vector<std::size_t> songsWithEveryWord(const SongSearchText& text, std::string_view driver,
                                            std::span<const std::string_view> others,
                                            std::uint64_t limit) {
    std::vector<std::size_t> songs;
    const std::string_view folded = text.folded;
    std::size_t song = 0;
    for (std::size_t at = findFrom(folded, 0, driver); at != kNotFound;) {
        song = songAt(text.ends, song, at);
        const std::string_view own = songText(text, song);
        const bool every = std::all_of(others.begin(), others.end(), [own](std::string_view word) {
            return own.find(word) != std::string_view::npos;
        });
        if (every) {
            songs.push_back(song);
            if (limit != 0 && songs.size() == limit) break;
        }
        at = findFrom(folded, text.ends[song] + 1, driver);
    }
    return songs;
}

std::vector<std::size_t> firstSongs(std::size_t count, std::uint64_t limit) {
    const std::size_t kept =
        limit == 0 ? count : static_cast<std::size_t>(std::min<std::uint64_t>(count, limit));
    std::vector<std::size_t> songs(kept);
    for (std::size_t i = 0; i < kept; ++i) songs[i] = i;
    return songs;
}

}  // namespace

SongSearchText buildSongSearchText(std::span<const Song> songs, std::uint32_t field) {
    SongSearchText text;
    text.field =
        field == kSearchFieldArtist || field == kSearchFieldTitle ? field : kSearchFieldFileName;
    std::size_t total = 0;
    for (const Song& song : songs) total += searchFieldText(song, text.field).size() + 1;
    text.folded.resize(total);
    text.ends.resize(songs.size());
    char* out = text.folded.data();
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const std::string_view field = searchFieldText(songs[i], text.field);
        for (const char c : field) {
            *out++ = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) ? 32 : 0));
        }
        text.ends[i] = static_cast<std::size_t>(out - text.folded.data());
        *out++ = '\n';
    }
    return text;
}

std::vector<std::size_t> findMatchingSongs(const SongSearchText& text,
                                           std::string_view normalizedQuery, std::uint32_t mode,
                                           std::uint64_t limit) {
    if (normalizedQuery.empty()) return firstSongs(text.ends.size(), limit);
    std::vector<std::string_view> words = wordsOf(normalizedQuery);
    if (words.empty()) return {};
    if (mode == kMatchEveryWord) {
        // Folded text holds no upper-case letter.
        if (std::any_of(words.begin(), words.end(), holdsUpperCase)) return {};
        // The rarest word picks the fewest songs to check the others in; how
        // often each occurs in a sample of the text tells which it is.
        if (words.size() > 1) {
            const std::string_view sample =
                std::string_view(text.folded).substr(0, kRaritySampleBytes);
            std::vector<std::size_t> counts;
            for (const std::string_view word : words) counts.push_back(occurrences(sample, word));
            const auto rarest = std::min_element(counts.begin(), counts.end()) - counts.begin();
            std::swap(words.front(), words[static_cast<std::size_t>(rarest)]);
        }
        return songsWithEveryWord(text, words.front(), std::span(words).subspan(1), limit);
    }
    if (mode != kMatchAnyWord) return {};
    // Any word: the union of each word's songs. A song among the first `limit`
    // of the union is among the first `limit` of its word's songs, so each
    // word's search may stop there.
    std::vector<std::size_t> songs;
    std::vector<std::size_t> merged;
    for (const std::string_view word : words) {
        if (holdsUpperCase(word)) continue;
        const std::vector<std::size_t> found = songsWithEveryWord(text, word, {}, limit);
        merged.clear();
        std::set_union(songs.begin(), songs.end(), found.begin(), found.end(),
                       std::back_inserter(merged));
        songs.swap(merged);
    }
    if (limit != 0 && songs.size() > limit) songs.resize(static_cast<std::size_t>(limit));
    return songs;
}

std::vector<std::size_t> searchSongs(std::span<const Song> songs, const SongSearchText& text,
                                     std::string_view query, std::uint64_t limit) {
    if (text.field != kSearchFieldFileName || text.ends.size() != songs.size()) {
        throw std::invalid_argument("Search text does not belong to the songs");
    }
    return findMatchingSongs(text, normalizeSearchQuery(query), kMatchEveryWord, limit);
}

}  // namespace jexo::core
