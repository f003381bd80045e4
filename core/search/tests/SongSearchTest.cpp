/*
 * Checks the song search functions against fixed tables. normalizeSearchQuery trims outer blanks
 * and lowers only A-Z, songMatchesQuery tests one query against one field of one song, and
 * searchSongs filters a whole library. The tables show that songMatchesQuery expects an already
 * folded query, so an upper-case query letter never matches. A brute-force loop compares the
 * matcher with a plain find over folded text at every length and position. The last test checks
 * that searchSongs keeps library order and stops at a limit, where 0 means no limit.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "core/base/Text.h"
#include "core/search/SongSearch.h"

namespace jexo::core {
namespace {

// Every song gets format "mp3"; artist and title default to empty, which the empty-field case
// relies on.
Song song(std::uint32_t id, std::string path, std::string artist = "", std::string title = "") {
    Song s;
    s.id = id;
    s.path = std::move(path);
    s.artist = std::move(artist);
    s.title = std::move(title);
    s.format = "mp3";
    return s;
}

TEST(SongSearchTest, NormaliseTrimsOuterBlanksAndLowersAsciiOnly) {
    EXPECT_EQ(normalizeSearchQuery(" \tLove  Song \r\n"), "love  song");
    // Bytes outside A-Z pass through unchanged, including each byte of a multi-byte letter, so
    // only the trailing ASCII word is lowered.
    EXPECT_EQ(normalizeSearchQuery("\xC3\x89t\xC3\xA9 ABC"), "\xC3\x89t\xC3\xA9 abc");
    // Vertical tab and form feed count as blanks, so a query made only of blanks becomes empty.
    EXPECT_EQ(normalizeSearchQuery(" \v\f "), "");
}

TEST(SongSearchTest, SongMatchesQueryTable) {
    const Song endless = song(1, "/music/Endless LOVE song.mp3", "Lionel & Diana", "Endless Love");
    const Song glove = song(2, "/Karaoke/Pop/Glove Song.mp3", "The Hands", "Glove");
    const Song backslashed = song(6, "/Karaoke/AC\\DC - Back.mp4", "AC\\DC", "Back");
    const Song inFolder = song(3, "/music/Rock/Anthem.mp3", "Band", "Anthem");
    const Song plain = song(4, "Bare Name.mp4", "", "");
    const Song accented = song(5, "/m/\xC3\x89t\xC3\xA9.mp3");
    struct Case {
        const char* name;
        // A reference, so the cases must not outlive the songs above.
        const Song& song;
        std::string query;
        std::uint32_t field;
        std::uint32_t mode;
        bool matches;
    };
    // Field 0 is the file name after the last slash, 1 the artist, 2 the title, and any other
    // number the file name. Mode 0 needs every blank-separated word, mode 1 needs any one word,
    // and other modes match nothing. The empty query matches in every mode, but a query of blanks
    // has no words and never matches.
    const Case cases[] = {
        {"both words, case folded", endless, normalizeSearchQuery("  Love   Song "), 0, 0, true},
        {"empty query matches all", inFolder, "", 0, 0, true},
        {"empty query in unknown mode", inFolder, "", 0, 7, true},
        {"blank query not normalised", endless, "   ", 0, 0, false},
        {"blank query in any-word mode", endless, " \t ", 0, 1, false},
        {"folder name is not the file name", inFolder, "rock", 0, 0, false},
        {"backslash is part of the file name", backslashed, "ac\\dc", 0, 0, true},
        {"no separator: whole path", plain, "bare name", 0, 0, true},
        {"part of a word", glove, "ove", 0, 0, true},
        {"two parts, both present", glove, "ove so", 0, 0, true},
        {"two words, one missing", glove, "ove rock", 0, 0, false},
        {"any word: later one matches", endless, "zzz love", 0, 1, true},
        {"any word: none matches", endless, "zzz yyy", 0, 1, false},
        {"unknown mode matches nothing", endless, "love", 0, 2, false},
        {"upper case in query matches nothing", endless, "Love", 0, 0, false},
        {"non-ASCII compared exactly", accented, "\xC3\xA9t\xC3\xA9", 0, 0, false},
        {"non-ASCII exact bytes", accented, "\xC3\x89t\xC3\xA9", 0, 0, true},
        {"artist field", endless, "lionel", 1, 0, true},
        {"artist field ignores title", glove, "glove", 1, 0, false},
        {"title field", glove, "glove", 2, 0, true},
        {"unknown field is the file name", glove, "glove song", 9, 0, true},
        {"word longer than field", plain, "bare name.mp4 and more", 0, 0, false},
        {"word at the very end", plain, "mp4", 0, 0, true},
        {"empty field", plain, "x", 1, 1, false},
    };
    for (const Case& c : cases) {
        // Tags any failure with the case name, since one loop runs every row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(songMatchesQuery(c.song, c.query, c.field, c.mode), c.matches);
    }
}

// The plain definition the fast matcher must agree with.
bool naiveContainsFolded(const std::string& text, const std::string& word) {
    // Only the text is folded, so a word with any A-Z letter counts as absent, matching the
    // table's rule that the query must arrive folded.
    return asciiLowercase(text).find(word) != std::string::npos &&
           word.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
}

TEST(SongSearchTest, AgreesWithPlainSearchAtEveryLengthAndPosition) {
    // The words cover a single byte, a self-overlapping prefix, a backslash, a slash and an
    // upper-case letter.
    const std::string words[] = {"q", "ab", "love", "abcabd", "x\\y", "a/b", "Love"};
    for (const std::string& word : words) {
        for (std::size_t length = 0; length < 60; ++length) {
            // Positions past the end leave the word out of the text.
            for (std::size_t at = 0; at <= length; ++at) {
                // Near misses everywhere: the word's last byte every third
                // place, so the first-and-last screen passes and the middle
                // bytes decide.
                std::string name(length, 'A');
                // The filler is 'A', which folds to 'a', so words starting with 'a' also meet
                // partial matches inside the filler.
                for (std::size_t i = 1; i < length; i += 3) name[i] = word.back();
                if (at + word.size() <= length) {
                    for (std::size_t j = 0; j < word.size(); ++j) {
                        const char c = word[j];
                        // Every other letter is upper-cased, starting with the first, so the
                        // matcher must fold the text: "love" is written as "LoVe".
                        name[at + j] = (j % 2) ? c : static_cast<char>(std::toupper(c));
                    }
                }
                // A word holding '/' splits the name, so for "a/b" the expected file name is only
                // what follows that slash, as the matcher sees it.
                const std::string fileName = name.substr(name.find_last_of('/') + 1);
                SCOPED_TRACE(word + " in " + name);
                // The "/folder/" prefix must be dropped by the matcher before it searches the file
                // name.
                EXPECT_EQ(songMatchesQuery(song(1, "/folder/" + name), word, kSearchFieldFileName,
                                           kMatchEveryWord),
                          naiveContainsFolded(fileName, word));
            }
        }
    }
}

TEST(SongSearchTest, SearchSongsKeepsOrderAndStopsAtLimit) {
    // Song 2 has "love" only in its folder, so a file-name search never returns it.
    const std::vector<Song> library = {
        song(1, "/a/Love Me.mp3"),    song(2, "/love/Other.mp3"), song(3, "/a/True LOVE.mp4"),
        song(4, "/a/Lovely Day.mp3"), song(5, "/a/Hello.mp3"),
    };
    // Turns returned library positions into song ids; at throws on a position outside the library.
    auto ids = [&](const std::vector<std::size_t>& positions) {
        std::vector<std::uint32_t> out;
        for (const std::size_t position : positions) out.push_back(library.at(position).id);
        return out;
    };
    struct Case {
        const char* name;
        std::string query;
        std::uint64_t limit;
        std::vector<std::uint32_t> ids;
    };
    // searchSongs normalises the query itself, so " LOVE " finds the same songs as "love". A blank
    // query becomes empty and returns the library from the start, cut at the limit.
    const Case cases[] = {
        {"all matches in library order", " LOVE ", 0, {1, 3, 4}},
        {"limit 1 gives the first match", "love", 1, {1}},
        {"limit larger than matches", "love", 10, {1, 3, 4}},
        {"every word must match", "love day", 0, {4}},
        {"empty query is the whole library", "", 0, {1, 2, 3, 4, 5}},
        {"blank query is empty after normalising", "  \t", 2, {1, 2}},
        {"no match", "zzz", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(searchSongs(library, c.query, c.limit)), c.ids);
    }
}

}  // namespace
}  // namespace jexo::core
