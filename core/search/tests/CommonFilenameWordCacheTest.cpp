/*
 * Tests a cache of the words common to library file names. They cover how words are taken from a
 * path, how the automaton finds cached words inside a name, how words are ranked by the number of
 * songs holding them, and how the state and posting budgets cut that ranking. They also check that
 * each word's postings agree with songMatchesQuery and searchSongs. Helpers build songs that set
 * only a path under a folder and read words and postings back out of a cache. Lookups count hits
 * and misses in shared atomics, and one test drives them from four threads.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/search/CommonFilenameWordAutomaton.h"
#include "core/search/CommonFilenameWordCache.h"
#include "core/search/SongSearch.h"
#include "core/testing/ScopedEnv.h"

namespace jexo::core {
namespace {

// Only the path is set, and the folder "/media/" holds no word a test looks for, so every word
// comes from the name itself.
std::vector<Song> songsNamed(const std::vector<std::string>& names) {
    std::vector<Song> songs;
    for (const std::string& name : names)
        songs.push_back(Song{0, "/media/" + name, "", "", "", ""});
    return songs;
}

// Entries are read in stored order, which the tests expect to be ascending by word.
std::vector<std::string> cachedWords(const CommonFilenameWordCache& cache) {
    std::vector<std::string> words;
    for (const CommonWordEntry& entry : cache.entries) words.push_back(entry.word);
    return words;
}

// A miss gives an empty vector, the same as a word cached with no songs; tests that must tell
// these apart call lookup directly.
std::vector<std::uint32_t> postingsOf(const CommonFilenameWordCache& cache, std::string_view word) {
    std::span<const std::uint32_t> found;
    if (!cache.lookup(word, found)) return {};
    return {found.begin(), found.end()};
}

// A name of `runs` words of one letter each.
std::string oneLetterRuns(std::size_t runs) {
    // Letters repeat after 26 runs, so oneLetterRuns(128) holds 128 words but only 26 distinct
    // ones.
    std::string name;
    for (std::size_t i = 0; i < runs; ++i)
        name += std::string(1, static_cast<char>('a' + i % 26)) + " ";
    return name;
}

// Words come out lower-cased, distinct and sorted. A non-alphanumeric byte ends a word, so "Café"
// gives "caf". A 48-byte run is kept while a 49-byte run is dropped without failing the name. Of
// the 128- and 129-run cases, only the 129-run one fails, so the limit counts words rather than
// distinct words.
TEST(CommonFilenameWordCacheTest, ExtractsTheDistinctWordsOfTheWholeFileName) {
    struct Case {
        std::string path;
        bool ok;
        std::vector<std::string> words;
    };
    const std::string run48(48, 'x');
    const std::string run49(49, 'y');
    std::vector<std::string> alphabet;
    for (char c = 'a'; c <= 'z'; ++c) alphabet.emplace_back(1, c);
    const Case cases[] = {
        {"/m/Blue Moon - Night Train.mp3", true, {"blue", "moon", "mp3", "night", "train"}},
        // Words after a dot belong to the name: a file-name search finds them too.
        {"C:/x/NIGHT_TRAIN.cdg.mp3", true, {"cdg", "mp3", "night", "train"}},
        {"/m/Dr. Blue - Vol. 2 Love Song.mp4",
         true,
         {"2", "blue", "dr", "love", "mp4", "song", "vol"}},
        {"/blue-folder/red", true, {"red"}},
        {"/m/Café Olé", true, {"caf", "ol"}},
        {"/m/love LOVE Love", true, {"love"}},
        {"/m/" + run48 + " " + run49 + " z", true, {run48, "z"}},
        {"/m/- . _", true, {}},
        {"/m/" + oneLetterRuns(128), true, alphabet},
        {"/m/" + oneLetterRuns(129), false, {}},
        {"/m/" + oneLetterRuns(128) + run49, true, alphabet},
    };
    // The vector starts with a stale entry, so each successful case shows that the output replaces
    // earlier contents instead of adding to them.
    std::vector<std::string> words{"stale"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extractFilenameWords(c.path, words), c.ok);
        if (c.ok) {
            EXPECT_EQ(words, c.words);
        }
    }
}

// Cache words may hold only ASCII letters and digits; "a-b" must throw with exactly this message.
TEST(CommonFilenameWordCacheTest, AutomatonRefusesAWordOfOtherBytes) {
    const std::vector<std::string> words{"abc", "a-b"};
    try {
        buildWordAutomaton(words);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Common-cache word is not ASCII alphanumeric");
    }
}

TEST(CommonFilenameWordCacheTest, AutomatonFindsNestedAndOverlappingWords) {
    const std::vector<std::string> words{"he", "she", "his", "hers", "Love"};
    const WordAutomaton automaton = buildWordAutomaton(words);
    std::vector<std::int32_t> found;
    forEachAutomatonWord(automaton, "USHERS-his.lovely",
                         [&](std::int32_t w) { found.push_back(w); });
    // "USHERS" yields "she" then "he", which end at the same byte with the longer one first, then
    // "hers". After that comes "his", and "Love" is found inside "lovely", so letter case differs
    // freely between words and text.
    EXPECT_EQ(found, (std::vector<std::int32_t>{1, 0, 3, 2, 4}));
}

// The 98 h-words are in 10 songs each, xyz in 4, abc and abd in 3, and zzz in 2. With the default
// limit of 100, one slot is left after the h-words and xyz, and the tie at 3 goes to abc by word
// order. abc's songs start at 10 + 4 = 14.
TEST(CommonFilenameWordCacheTest, KeepsTheMostFrequentWordsWithTiesInWordOrder) {
    std::vector<std::string> names;
    std::string common;
    for (int i = 0; i < 98; ++i) common += "h" + std::to_string(100 + i) + " ";
    names.insert(names.end(), 10, common);
    names.insert(names.end(), 4, "xyz");
    names.insert(names.end(), 3, "abd abc");
    names.insert(names.end(), 2, "zzz");
    const auto cache = buildCommonFilenameWordCache(songsNamed(names), 0);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->wordLimit, 100u);
    const std::vector<std::string> words = cachedWords(*cache);
    ASSERT_EQ(words.size(), 100u);
    EXPECT_EQ(words.front(), "abc");
    EXPECT_EQ(words[1], "h100");
    EXPECT_EQ(words.back(), "xyz");
    EXPECT_TRUE(postingsOf(*cache, "abd").empty());
    EXPECT_EQ(postingsOf(*cache, "abc"), (std::vector<std::uint32_t>{14, 15, 16}));

    // A requested limit of 60000 is lowered to 50000, while 777 is kept as given.
    EXPECT_EQ(buildCommonFilenameWordCache(songsNamed(names), 60000)->wordLimit, 50000u);
    EXPECT_EQ(buildCommonFilenameWordCache(songsNamed(names), 777)->wordLimit, 777u);
}

// "love" is posted once for song 0 even though the name holds it twice. It is also found inside
// "Glove" and inside the 49-byte run, which itself is never cached.
TEST(CommonFilenameWordCacheTest, PostingsAreAscendingOncePerSongAndFoundInsideLongerRuns) {
    const std::string run49 = "lovely" + std::string(43, 'x');
    const auto cache = buildCommonFilenameWordCache(
        songsNamed({"love love.mp3", "Glove", run49, "none", "LOVE"}), 1);
    ASSERT_TRUE(cache);
    EXPECT_EQ(postingsOf(*cache, "love"), (std::vector<std::uint32_t>{0, 1, 2, 4}));
    EXPECT_EQ(postingsOf(*cache, "mp3"), (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(postingsOf(*cache, run49).empty());
    EXPECT_EQ(cache->songCount, 5u);
    EXPECT_EQ(cachedWords(*cache), (std::vector<std::string>{"glove", "love", "mp3", "none"}));
}

// Names with no words give a cache with zero counts. A single name of 129 words gives no cache at
// all.
TEST(CommonFilenameWordCacheTest, FileNamesWithoutWordsGiveAnEmptyCacheButTooManyWordsGiveNone) {
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{}, std::vector<std::string>{"- -", "ééé", ""}}) {
        const auto cache = buildCommonFilenameWordCache(songsNamed(names), 100);
        ASSERT_TRUE(cache);
        EXPECT_EQ(cache->wordCount, 0u);
        EXPECT_EQ(cache->postingCount, 0u);
        EXPECT_EQ(cache->storageBytes, 0u);
        EXPECT_EQ(cache->songCount, names.size());
        EXPECT_EQ(cache->wordLimit, 100u);
    }
    EXPECT_TRUE(buildCommonFilenameWordCache(songsNamed({"a", oneLetterRuns(128)}), 100));
    EXPECT_FALSE(buildCommonFilenameWordCache(songsNamed({"a", oneLetterRuns(129)}), 100));
}

TEST(CommonFilenameWordCacheTest, StateBudgetKeepsTheLongestPrefixThatFits) {
    // Every word is in one song, so the words are taken in word order; the
    // short last word would fit but comes after the first word that does not.
    std::vector<std::string> names;
    // Each name is one word of 48 bytes: "a", seven digits and 40 q's. Words sort in name order,
    // and zz comes last, after the first word that no longer fits.
    const std::size_t fitting = (kCommonCacheMaxStates - 1) / 48;
    for (std::size_t i = 0; i < fitting + 5; ++i) {
        std::string word = std::to_string(1000000 + i);
        names.push_back("a" + word + std::string(48 - 1 - word.size(), 'q'));
    }
    names.push_back("zz");
    const auto cache = buildCommonFilenameWordCache(songsNamed(names), kCommonCacheWordLimitMax);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->wordCount, fitting);
    EXPECT_EQ(cache->entries.back().word, names[fitting - 1]);
    EXPECT_EQ(cache->postingCount, fitting);
    // Storage is expected at 56 bytes per entry, 48 per word byte and 4 per posting.
    EXPECT_EQ(cache->storageBytes, 56 * fitting + 48 * fitting + 4 * fitting);
}

// 128 words each in 65600 songs give 127 × 65600 = 8331200 postings kept. Words w100 to w226 fit;
// w227 and the later zz are cut.
TEST(CommonFilenameWordCacheTest, PostingBudgetKeepsTheLongestPrefixThatFits) {
    // 128 words in every one of 65600 songs: 127 of them fit the budget.
    std::string name;
    for (int i = 0; i < 128; ++i) name += "w" + std::to_string(100 + i) + " ";
    std::vector<std::string> names(65600, name);
    names.push_back("zz");
    const auto cache = buildCommonFilenameWordCache(songsNamed(names), kCommonCacheWordLimitMax);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->wordCount, 127u);
    EXPECT_EQ(cache->postingCount, 127u * 65600u);
    EXPECT_EQ(cache->entries.back().word, "w226");
    EXPECT_TRUE(postingsOf(*cache, "zz").empty());
    EXPECT_EQ(postingsOf(*cache, "w100").size(), 65600u);
}

// Names of nested and overlapping words (he, she, hers, his), dots, digits and
// multi-byte characters, some with the same words in their folders.
std::vector<Song> generatedLibrary(std::size_t count) {
    static const char* const kPieces[] = {"he",  "she",  "hers", "his",  "ushers", "Hishe", "HE",
                                          "Dr.", "Vol.", "2",    "22",   "007",    "x2y",   "é",
                                          "Öl",  "日本", "café", "Love", "lovely", "glove", "ß"};
    static const char* const kGaps[] = {" ", ".", "-", "_", "", " - ", "'", "(", ")"};
    // The folders hold piece words, "x.y", and a backslash path that has no '/', so that whole
    // path counts as the file name.
    static const char* const kFolders[] = {"/media/he she/", "/media/", "C:\\Music\\his\\",
                                           "/m/x.y/", ""};
    // A fixed-seed linear congruential generator makes the library the same on every run; below(n)
    // reduces the state's high bits modulo n.
    std::uint64_t state = 20261214;
    const auto below = [&state](std::size_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((state >> 33) % n);
    };
    std::vector<Song> songs;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name;
        const std::size_t pieces = 1 + below(7);
        for (std::size_t p = 0; p < pieces; ++p) {
            name += kPieces[below(std::size(kPieces))];
            name += kGaps[below(std::size(kGaps))];
        }
        name += below(2) == 0 ? ".mp3" : ".cdg.mp4";
        songs.push_back(Song{static_cast<std::uint32_t>(i + 1),
                             kFolders[below(std::size(kFolders))] + name, "", "", "", ""});
    }
    return songs;
}

// For every distinct extracted word, the cached postings must equal the songs that a plain
// substring search on the file name finds. For example, "he" must also list names that hold only
// "she". The check runs with one and with four build workers, chosen through the environment.
TEST(CommonFilenameWordCacheTest, PostingsEqualAPlainFileNameSearchForEveryWord) {
    const std::vector<Song> songs = generatedLibrary(3000);
    std::set<std::string> distinct;
    std::vector<std::string> words;
    for (const Song& song : songs) {
        ASSERT_TRUE(extractFilenameWords(song.path, words));
        distinct.insert(words.begin(), words.end());
    }
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(workers);
        const testing::ScopedEnv env("JEXO_COMMON_CACHE_WORKERS", workers);
        const auto cache = buildCommonFilenameWordCache(songs, kCommonCacheWordLimitMax);
        ASSERT_TRUE(cache);
        EXPECT_EQ(cachedWords(*cache), std::vector<std::string>(distinct.begin(), distinct.end()));
        for (const CommonWordEntry& entry : cache->entries) {
            std::vector<std::uint32_t> expected;
            for (std::uint32_t i = 0; i < songs.size(); ++i) {
                if (songMatchesQuery(songs[i], entry.word, kSearchFieldFileName, kMatchEveryWord)) {
                    expected.push_back(i);
                }
            }
            ASSERT_EQ(entry.songIndices, expected) << entry.word;
        }
    }
}

// On Linux a backslash is an ordinary byte of a file name: the search and the
// cache both take the name after the last '/' only, and still agree.
TEST(CommonFilenameWordCacheTest, BackslashBelongsToTheFileNameInSearchAndCache) {
    // In song 0, "AC\DC" lies after the last '/', so "ac" matches only there. In song 1, "AC" is a
    // folder, so only "dc" matches.
    const std::vector<Song> songs = {
        Song{1, "/media/AC\\DC - Back.mp4", "", "", "", ""},
        Song{2, "/media/AC/DC Talk.mp4", "", "", "", ""},
        Song{3, "/media/Rock\\Steady.mp3", "", "", "", ""},
    };
    const auto cache = buildCommonFilenameWordCache(songs, 0);
    ASSERT_TRUE(cache);
    struct Case {
        const char* query;
        std::vector<std::uint32_t> positions;
    };
    const Case cases[] = {{"ac", {0}}, {"dc", {0, 1}}, {"ac\\dc", {0}}, {"rock", {2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::uint32_t> found;
        for (const std::size_t position : searchSongs(songs, c.query, 0)) {
            found.push_back(static_cast<std::uint32_t>(position));
        }
        EXPECT_EQ(found, c.positions);
        // The backslash query is checked against searchSongs alone, since a cached word can never
        // hold a backslash.
        if (std::string_view(c.query).find('\\') == std::string_view::npos) {
            EXPECT_EQ(postingsOf(*cache, c.query), c.positions);
        }
    }
}

// Lookup is exact: a different case, the empty word, a prefix and a longer word all miss, giving 1
// hit and 5 misses.
TEST(CommonFilenameWordCacheTest, LookupIsExactAndCountsEveryCall) {
    const auto cache = buildCommonFilenameWordCache(songsNamed({"Love Song", "love"}), 100);
    ASSERT_TRUE(cache);
    std::span<const std::uint32_t> found{};
    EXPECT_TRUE(cache->lookup("love", found));
    EXPECT_EQ(found.size(), 2u);
    for (std::string_view miss : {"Love", "", "lov", "loves", "zzz"}) {
        SCOPED_TRACE(miss);
        EXPECT_FALSE(cache->lookup(miss, found));
        EXPECT_TRUE(found.empty());
    }
    EXPECT_EQ(cache->hits.load(), 1u);
    EXPECT_EQ(cache->misses.load(), 5u);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache] {
            std::span<const std::uint32_t> view;
            for (int i = 0; i < 10000; ++i) cache->lookup(i % 2 == 0 ? "song" : "none", view);
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Four threads each make 5000 hits on "song" and 5000 misses on "none", adding 20000 to each
    // count.
    EXPECT_EQ(cache->hits.load(), 20001u);
    EXPECT_EQ(cache->misses.load(), 20005u);

    cache->hits.store(std::numeric_limits<std::uint64_t>::max() - 1);
    cache->lookup("song", found);
    cache->lookup("song", found);
    // Starting two below the maximum, two more hits leave the count at the maximum rather than
    // wrapping to zero.
    EXPECT_EQ(cache->hits.load(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(cache->misses.load(), 20005u);
}

}  // namespace
}  // namespace jexo::core
