/*
 * Tests the common file-name word cache in four parts: extracting the words of a whole path, the
 * automaton that reports stored words found inside text, the build that ranks words by how many
 * songs hold them and trims the result to word, state and posting budgets, and exact lookups with
 * counted hits and misses. Helpers build songs that carry only a path, and read words and postings
 * back out of a built cache.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CommonFilenameWordAutomaton.h"
#include "core/CommonFilenameWordCache.h"

namespace jexo::core {
namespace {

// Every song gets id 0, yet later postings read 14, 15, 16, so postings are positions in this list
// and not Song ids.
std::vector<Song> songsNamed(const std::vector<std::string>& names) {
    std::vector<Song> songs;
    for (const std::string& name : names)
        songs.push_back(Song{0, "/media/" + name, "", "", "", ""});
    return songs;
}

std::vector<std::string> cachedWords(const CommonFilenameWordCache& cache) {
    std::vector<std::string> words;
    for (const CommonWordEntry& entry : cache.entries) words.push_back(entry.word);
    return words;
}

// Gives an empty list both for a miss and for a found word, so tests that must tell these apart
// call lookup directly.
std::vector<std::uint32_t> postingsOf(const CommonFilenameWordCache& cache, std::string_view word) {
    std::span<const std::uint32_t> found;
    if (!cache.lookup(word, found)) return {};
    return {found.begin(), found.end()};
}

// A name of `runs` words of one letter each.
std::string oneLetterRuns(std::size_t runs) {
    // Past 26 runs the letters repeat, so 128 runs give 128 words but only 26 distinct ones; the
    // 128/129 cases therefore show a cap on words seen, not on distinct words.
    std::string name;
    for (std::size_t i = 0; i < runs; ++i)
        name += std::string(1, static_cast<char>('a' + i % 26)) + " ";
    return name;
}

TEST(CommonFilenameWordCacheTest, ExtractsTheDistinctWordsOfTheWholeFileName) {
    struct Case {
        std::string path;
        bool ok;
        std::vector<std::string> words;
    };
    // A 48-byte run is kept and a 49-byte run is dropped without failing the extraction, since "z"
    // after it still appears.
    const std::string run48(48, 'x');
    const std::string run49(49, 'y');
    std::vector<std::string> alphabet;
    for (char c = 'a'; c <= 'z'; ++c) alphabet.emplace_back(1, c);
    // Expected words come back lowercased, sorted and without duplicates; only the part after the
    // last slash or backslash counts, and a non-ASCII byte splits a word ("Café" gives "caf").
    const Case cases[] = {
        {"C:\\Music\\Blue Moon - Night Train.mp3", true, {"blue", "moon", "mp3", "night", "train"}},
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
    // Starts non-empty, so each passing case shows that the words are replaced rather than
    // appended to; they are not checked after a false result.
    std::vector<std::string> words{"stale"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extractFilenameWords(c.path, words), c.ok);
        if (c.ok) {
            EXPECT_EQ(words, c.words);
        }
    }
}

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
    // Indexes are positions in words and come in order of where each match ends: in "USHERS",
    // "she" (1) and then "he" (0) end on the same E, "hers" (3) ends on the last S, then "his"
    // (2), and "Love" (4) matches "love" in "lovely", so case is ignored on both sides.
    EXPECT_EQ(found, (std::vector<std::int32_t>{1, 0, 3, 2, 4}));
}

// Trace: 98 h-words in 10 songs each, xyz in 4, abd and abc in 3, zzz in 2 gives 101 words. A
// limit of 0 becomes 100, which keeps the h-words, xyz and, on the tie, abc ahead of abd. Entries
// are then listed in word order, and abc's songs sit at positions 14 to 16, after the 10 + 4 songs
// before them.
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

    // A limit above the cap is clamped to 50000; 777 is kept as given.
    EXPECT_EQ(buildCommonFilenameWordCache(songsNamed(names), 60000)->wordLimit, 50000u);
    EXPECT_EQ(buildCommonFilenameWordCache(songsNamed(names), 777)->wordLimit, 777u);
}

// "love" is posted for "Glove" and inside the 49-byte run, which is itself too long to be a word,
// and only once for "love love.mp3".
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

// Names without any word still give a cache whose songCount is the number of input songs, while a
// single name of 129 words makes the whole build give nothing.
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

// Each name is one distinct 48-byte word ("a" + 7 digits + padding of q) held by one song. The
// expected storage is 56 bytes per entry, plus 48 for its text, plus 4 for its single posting.
TEST(CommonFilenameWordCacheTest, StateBudgetKeepsTheLongestPrefixThatFits) {
    // Every word is in one song, so the words are taken in word order; the
    // short last word would fit but comes after the first word that does not.
    std::vector<std::string> names;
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
    EXPECT_EQ(cache->storageBytes, 56 * fitting + 48 * fitting + 4 * fitting);
}

// Trace: 128 words × 65600 songs is 8,396,800 postings; the expectation keeps 127 × 65600 =
// 8,331,200, ending at w226 (w100 + 126), and "zz", held by one song, ranks below all of them.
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

// Lookup is case-sensitive and exact, and it empties found on a miss.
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

    // Set to max − 1, two more hits reach max and stop there instead of wrapping round; misses
    // stay unchanged.
    cache->hits.store(std::numeric_limits<std::uint64_t>::max() - 1);
    cache->lookup("song", found);
    cache->lookup("song", found);
    EXPECT_EQ(cache->hits.load(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(cache->misses.load(), 5u);
}

}  // namespace
}  // namespace jexo::core
