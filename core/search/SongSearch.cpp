#include "core/search/SongSearch.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "core/base/Text.h"
#include "core/search/ByteBlocks.h"

namespace jexo::core {
namespace {

constexpr std::size_t kPrefetchAhead = 6;

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The file name is what a singer sees in a listing; folder names along the
// path would make every song of a folder match its name. Only '/' separates:
// on Linux a backslash is an ordinary byte of a name, as the media scan reads
// it. Scans back from the end a block at a time, since file names are long and
// this runs per song.
std::string_view fileNameOf(std::string_view path) {
    const Bytes16 slash = splat('/');
    std::size_t end = path.size();
    for (; end >= 16; end -= 16) {
        const Bytes16 block = loadBytes16(path.data() + end - 16);
        const std::uint32_t separators = laneMask(reinterpret_cast<Bytes16>(block == slash));
        if (separators != 0) return path.substr(end - 16 + std::bit_width(separators));
    }
    while (end > 0 && path[end - 1] != '/') --end;
    return path.substr(end);
}

bool restMatchesFolded(const char* text, std::string_view word) {
    for (std::size_t j = 1; j < word.size(); ++j) {
        if (foldAscii(text[j]) != word[j]) return false;
    }
    return true;
}

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when `word` occurs in `text` with the text's A-Z folded to a-z. Blocks
// of 16 start positions are screened on the word's first and last byte, so the
// byte-wise comparison runs only where both agree.
bool containsFolded(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    if (word.size() > text.size()) return false;
    // Folded text holds no upper-case letter, so such a word never occurs; the
    // screen below would otherwise let it through on its first or last byte.
    if (std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        return false;
    }
    const std::size_t starts = text.size() - word.size() + 1;
    const char* data = text.data();
    if (starts < 16) {
        for (std::size_t i = 0; i < starts; ++i) {
            if (foldAscii(data[i]) == word.front() && restMatchesFolded(data + i, word)) {
                return true;
            }
        }
        return false;
    }
    const std::size_t lastOffset = word.size() - 1;
    const Bytes16 firstLower = splat(word.front());
    const Bytes16 firstUpper = splat(upperAscii(word.front()));
    const Bytes16 lastLower = splat(word.back());
    const Bytes16 lastUpper = splat(upperAscii(word.back()));
    // A block screens start positions i to i + 15, so its second load ends at
    // the text's last byte at the latest. The final block is moved back to end
    // at the last start position; screening a few positions twice is harmless.
    for (std::size_t i = 0;; i += 16) {
        if (i + 16 > starts) i = starts - 16;
        const Bytes16 hit = equalEither(loadBytes16(data + i), firstLower, firstUpper) &
                            equalEither(loadBytes16(data + i + lastOffset), lastLower, lastUpper);
        for (std::uint32_t candidates = laneMask(hit); candidates != 0;
             candidates &= candidates - 1) {
            if (restMatchesFolded(data + i + std::countr_zero(candidates), word)) return true;
        }
        if (i + 16 == starts) return false;
    }
}

// Hands out the words of a query from left to right without copying them.
class WordCursor {
  public:
    explicit WordCursor(std::string_view query) : rest_(query) {}

    bool next(std::string_view& word) {
        std::size_t begin = 0;
        while (begin < rest_.size() && isAsciiWhitespace(rest_[begin])) ++begin;
        if (begin == rest_.size()) return false;
        std::size_t end = begin;
        while (end < rest_.size() && !isAsciiWhitespace(rest_[end])) ++end;
        word = rest_.substr(begin, end - begin);
        rest_ = rest_.substr(end);
        return true;
    }

  private:
    std::string_view rest_;
};

// The words of a query cut once, handed out like a WordCursor, for a search
// that matches the same query against every song.
class SplitWords {
  public:
    explicit SplitWords(std::string_view query) {
        WordCursor cursor(query);
        std::string_view word;
        while (cursor.next(word)) words_.push_back(word);
    }

    class Cursor {
      public:
        explicit Cursor(const std::vector<std::string_view>& words) : words_(words) {}
        bool next(std::string_view& word) {
            if (index_ == words_.size()) return false;
            word = words_[index_++];
            return true;
        }

      private:
        const std::vector<std::string_view>& words_;
        std::size_t index_ = 0;
    };

    Cursor cursor() const { return Cursor(words_); }

  private:
    std::vector<std::string_view> words_;
};

template <typename Words>
bool matchesWords(std::string_view text, Words words, std::uint32_t mode) {
    std::string_view word;
    bool anyWord = false;
    while (words.next(word)) {
        anyWord = true;
        const bool found = containsFolded(text, word);
        if (mode == kMatchEveryWord && !found) return false;
        if (mode == kMatchAnyWord && found) return true;
    }
    return anyWord && mode == kMatchEveryWord;
}

}  // namespace

std::string_view searchFileName(std::string_view path) { return fileNameOf(path); }

std::string_view searchFieldText(const Song& song, std::uint32_t field) {
    switch (field) {
        case kSearchFieldArtist:
            return song.artist;
        case kSearchFieldTitle:
            return song.title;
        default:
            return fileNameOf(song.path);
    }
}

std::string normalizeSearchQuery(std::string_view query) {
    return asciiLowercase(trimAsciiWhitespace(query));
}

bool songMatchesQuery(const Song& song, std::string_view normalizedQuery, std::uint32_t field,
                      std::uint32_t mode) {
    if (normalizedQuery.empty()) return true;
    return matchesWords(searchFieldText(song, field), WordCursor(normalizedQuery), mode);
}

std::vector<std::size_t> searchSongs(std::span<const Song> songs, std::string_view query,
                                     std::uint64_t limit) {
    const std::string normalized = normalizeSearchQuery(query);
    const SplitWords words(normalized);
    std::vector<std::size_t> matches;
    const std::uint64_t room = limit == 0 ? 256 : limit;
    matches.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(songs.size(), room)));
    for (std::size_t index = 0; index < songs.size(); ++index) {
        // The scan is bound by fetching each path from memory; ask for the
        // file names of the next songs while this one is compared.
        if (index + kPrefetchAhead < songs.size()) {
            const std::string& ahead = songs[index + kPrefetchAhead].path;
            __builtin_prefetch(ahead.data() + ahead.size());
        }
        if (!normalized.empty() &&
            !matchesWords(searchFieldText(songs[index], kSearchFieldFileName), words.cursor(),
                          kMatchEveryWord)) {
            continue;
        }
        matches.push_back(index);
        if (limit != 0 && matches.size() == limit) break;
    }
    return matches;
}

}  // namespace jexo::core
