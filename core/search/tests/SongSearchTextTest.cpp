/*
 * Checks the block-based search text against a plain per-song search over generated songs and
 * queries. The oracle namespace restates the matching rules one song at a time. Random gives a
 * repeatable stream that drives generatedSongs and generatedQueries. The tests compare the oracle
 * with findMatchingSongs over a text from buildSongSearchText, with songMatchesQuery and with both
 * searchSongs overloads, for each field, mode and several limits. The last test checks that
 * searchSongs rejects a text built for another field or a shorter library.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/search/SongSearch.h"
#include "core/search/SongSearchText.h"

namespace jexo::core {
namespace {

// The song search as it was before the library's text was kept in one block,
// written out plainly: one song at a time, each word looked for in the song's
// field with A-Z folded to a-z.
namespace oracle {

// The same six bytes std::isspace treats as blank in the C locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Lowers only A-Z. Bytes of multi-byte letters are copied unchanged, so upper-case non-ASCII
// letters stay distinct from their lower-case forms.
std::string fold(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Any number other than 1 or 2 means the file name: the part after the last slash, or the whole
// path when it has none. A backslash is not a separator.
std::string_view field(const Song& song, std::uint32_t field) {
    if (field == 1) return song.artist;
    if (field == 2) return song.title;
    const std::string_view path = song.path;
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only the field text is folded, not the query. Mode 0 fails at the first missing word and mode 1
// succeeds at the first found word. For example, "zzz love" in mode 1 misses on "zzz", then
// returns true on "love".
bool matches(const Song& song, std::string_view query, std::uint32_t fieldNumber,
             std::uint32_t mode) {
    // The empty query matches in every mode, even an unknown one, unlike a query made of blanks.
    if (query.empty()) return true;
    const std::string text = fold(field(song, fieldNumber));
    bool anyWord = false;
    std::size_t at = 0;
    while (at < query.size()) {
        if (isBlank(query[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < query.size() && !isBlank(query[end])) ++end;
        const std::string_view word = query.substr(at, end - at);
        at = end;
        anyWord = true;
        const bool found = text.find(word) != std::string::npos;
        if (mode == 0 && !found) return false;
        if (mode == 1 && found) return true;
    }
    // Mode 0 reaches this line only when every word was found; a blanks-only query sets no word
    // and gives false, as does any other mode.
    return anyWord && mode == 0;
}

// Returns library positions, not song ids.
std::vector<std::size_t> search(const std::vector<Song>& songs, std::string_view query,
                                std::uint32_t field, std::uint32_t mode) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        if (matches(songs[i], query, field, mode)) found.push_back(i);
    }
    return found;
}

}  // namespace oracle

// Uses a fixed seed so every run makes the same songs and queries. Each step multiplies and adds
// on the 64-bit state, wrapping on overflow, and below reduces the top bits modulo n.
class Random {
  public:
    std::size_t below(std::size_t n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // Callers must pass n above 0, or the modulo divides by zero.
        return static_cast<std::size_t>((state_ >> 33) % n);
    }
    template <std::size_t N>
    const char* pick(const char* const (&items)[N]) {
        // N comes from the array's type, so the chosen index always lies inside the array.
        return items[below(N)];
    }

  private:
    std::uint64_t state_ = 20261214;
};

// Names of the usual shape with letter case mixed, multi-byte letters in both
// cases, backslashes inside names, a line break inside a title, empty fields
// and paths without a folder.
std::vector<Song> generatedSongs(Random& random, std::size_t count) {
    // Adjacent literals join, so the entry split over two lines is a single word. The split keeps
    // the hex escape from taking the following "e" as another hex digit.
    static const char* const kWords[] = {"Love",
                                         "LOVE",
                                         "love",
                                         "Night",
                                         "nIGHT",
                                         "Caf\xC3\xA9",
                                         "CAF\xC3\x89",
                                         "Stra\xC3\x9F"
                                         "e",
                                         "\xE6\x97\xA5\xE6\x9C\xAC",
                                         "AC\\DC",
                                         "Dr.",
                                         "(Live)",
                                         "Xylo",
                                         "JAZZ",
                                         "fizz",
                                         "ab",
                                         "aB",
                                         "Ab"};
    // The empty folder gives paths with no slash. "/x\\y/" puts a backslash in a folder name,
    // which the file name must not include.
    static const char* const kFolders[] = {"/srv/karaoke/A/", "/m/Love/", "", "/x\\y/"};
    // The empty gap glues words together, creating matches across word borders.
    static const char* const kGaps[] = {" ", " - ", "", "_", "-"};
    // Makes up to `most` words, possibly none, so artists and titles can be empty.
    auto phrase = [&](std::size_t most) {
        std::string text;
        const std::size_t words = random.below(most + 1);
        for (std::size_t w = 0; w < words; ++w) {
            if (w > 0) text += random.pick(kGaps);
            text += random.pick(kWords);
        }
        return text;
    };
    std::vector<Song> songs;
    for (std::size_t i = 0; i < count; ++i) {
        Song song;
        song.id = static_cast<std::uint32_t>(i + 1);
        song.artist = phrase(2);
        song.title = phrase(4);
        // About one title in fifty gets a line break, which then also appears in the path.
        if (random.below(50) == 0) song.title += "\nline";
        song.format = "mp3";
        // The path repeats artist and title after a numbered prefix, so file-name searches meet
        // the same words as the other fields.
        song.path = std::string(random.pick(kFolders)) + "SC" + std::to_string(random.below(90)) +
                    " - " + song.artist + " - " + song.title + ".mp3";
        songs.push_back(std::move(song));
    }
    return songs;
}

// Queries cut from the songs' own texts, as typed (any case) and normalised,
// alone and in pairs, with words that occur nowhere, blanks only, and the
// empty query.
std::vector<std::string> generatedQueries(Random& random, const std::vector<Song>& songs,
                                          std::size_t count) {
    // "e\nl" holds a line break, which counts as a blank and splits it into two words.
    std::vector<std::string> queries = {"",         " \t ",   "qqzx", "love qqzx", "\xC3\xA9",
                                        "\xC3\x89", "ac\\dc", "e\nl", "LOVE"};
    auto piece = [&] {
        // songs must be non-empty, since below(0) would divide by zero.
        const Song& song = songs[random.below(songs.size())];
        const std::string_view text =
            searchFieldText(song, static_cast<std::uint32_t>(random.below(3)));
        // An empty field gives "x" instead of cutting from nothing.
        if (text.empty()) return std::string("x");
        const std::size_t at = random.below(text.size());
        // Cuts 1 to 6 bytes, clipped at the end, so a piece can split a multi-byte letter or keep
        // upper-case letters.
        return std::string(text.substr(at, 1 + random.below(6)));
    };
    // When count is nine or less, only the fixed queries are returned.
    while (queries.size() < count) {
        std::string query = piece();
        // One time in three, a second piece follows after one or two spaces, making a two-word
        // query.
        if (random.below(3) == 0) query += std::string(1 + random.below(2), ' ') + piece();
        // Half the queries stay as typed, so upper-case letters and outer blanks reach the search
        // unchanged.
        if (random.below(2) == 0) query = normalizeSearchQuery(query);
        queries.push_back(query);
    }
    return queries;
}

// Mirrors the limit rule: 0 keeps every match, otherwise the first `limit` ones. For example, 5
// matches with limit 3 give the first 3, and with limit 40 all 5.
std::vector<std::size_t> prefix(const std::vector<std::size_t>& all, std::uint64_t limit) {
    if (limit == 0 || all.size() <= limit) return all;
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(limit)};
}

TEST(SongSearchTextTest, FindsExactlyWhatThePlainSearchFindsInEveryFieldAndMode) {
    Random random;
    const std::vector<Song> songs = generatedSongs(random, 1000);
    const std::vector<std::string> queries = generatedQueries(random, songs, 160);
    // Field 7 is not a named field and must act as the file name in every search.
    for (const std::uint32_t field : {0u, 1u, 2u, 7u}) {
        const SongSearchText text = buildSongSearchText(songs, field);
        for (const std::string& query : queries) {
            // Mode 2 is unknown and may match only the empty query.
            for (const std::uint32_t mode : {0u, 1u, 2u}) {
                SCOPED_TRACE("field " + std::to_string(field) + " mode " + std::to_string(mode) +
                             " query '" + query + "'");
                const std::vector<std::size_t> expected = oracle::search(songs, query, field, mode);
                for (const std::uint64_t limit : {0u, 1u, 3u, 40u}) {
                    // ASSERT stops at the first difference, so the log shows only one failing
                    // query.
                    ASSERT_EQ(findMatchingSongs(text, query, mode, limit), prefix(expected, limit))
                        << "limit " << limit;
                }
                // The single-song matcher must also agree with the oracle, with no text block
                // involved.
                std::vector<std::size_t> matcher;
                for (std::size_t i = 0; i < songs.size(); ++i) {
                    if (songMatchesQuery(songs[i], query, field, mode)) matcher.push_back(i);
                }
                ASSERT_EQ(matcher, expected);
            }
        }
    }
}

TEST(SongSearchTextTest, SearchSongsThroughTheTextGivesTheSamePositions) {
    Random random;
    const std::vector<Song> songs = generatedSongs(random, 800);
    const SongSearchText text = buildSongSearchText(songs, kSearchFieldFileName);
    for (const std::string& query : generatedQueries(random, songs, 120)) {
        SCOPED_TRACE(query);
        for (const std::uint64_t limit : {0u, 1u, 5u}) {
            // Both overloads must return the same positions for the file-name field at each limit.
            ASSERT_EQ(searchSongs(songs, text, query, limit), searchSongs(songs, query, limit));
        }
    }
}

// A text built for the artist field, or from only the first nine songs, must be rejected with
// exactly this message.
TEST(SongSearchTextTest, RefusesATextOfAnotherFieldOrLibrary) {
    Random random;
    const std::vector<Song> songs = generatedSongs(random, 10);
    const SongSearchText artists = buildSongSearchText(songs, kSearchFieldArtist);
    const SongSearchText fewer =
        buildSongSearchText(std::span(songs).first(9), kSearchFieldFileName);
    for (const SongSearchText* text : {&artists, &fewer}) {
        try {
            searchSongs(songs, *text, "love", 0);
            // Reached only if searchSongs returns instead of throwing.
            FAIL() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Search text does not belong to the songs");
        }
    }
}

}  // namespace
}  // namespace jexo::core
