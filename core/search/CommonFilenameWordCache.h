#pragma once

// A prebuilt index from the words that occur most often in the library's file
// names to the songs whose file names contain them, so that a one-word
// file-name search on a large library need not scan every song.
//
// For every word it holds, its song list is exactly the set of songs whose file
// name (searchFileName: the path after its last '/') contains the word,
// ignoring ASCII case: the songs a plain file-name search for that one word
// finds. Song indices are positions in the song list the cache was built
// from, so a cache is only meaningful together with that list.
//
// A cache is immutable once built except for its two counters, and may be read
// from several threads at once without locks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Records.h"

namespace jexo::core {

inline constexpr std::uint64_t kCommonCacheWordLimitMin = 100;
inline constexpr std::uint64_t kCommonCacheWordLimitMax = 50000;
inline constexpr std::uint64_t kCommonCacheMaxStates = 524288;
inline constexpr std::uint64_t kCommonCacheMaxPostings = 8388608;
// The most the distinct words of a build may take, estimated as 64 bytes plus
// the word's length per word.
inline constexpr std::uint64_t kCommonCacheMaxWordTableBytes = 134217728;

// One cached word (1..48 lower-case ASCII letters and digits) and the songs
// whose file names contain it, strictly ascending.
struct CommonWordEntry {
    std::string word;
    std::vector<std::uint32_t> songIndices;
};

struct CommonFilenameWordCache {
    // The requested word limit clamped to 100..50000.
    std::uint64_t wordLimit = 0;
    std::uint64_t wordCount = 0;
    // Songs in the list the cache was built from.
    std::uint64_t songCount = 0;
    // Song references over all entries.
    std::uint64_t postingCount = 0;
    // 56 per entry + the word lengths + 4 per song reference.
    std::uint64_t storageBytes = 0;
    double buildMilliseconds = 0.0;
    // Sorted by word, bytewise ascending.
    std::vector<CommonWordEntry> entries;
    // Lookups that found their word, and those that did not; both stop at
    // 2^64 - 1.
    mutable std::atomic<std::uint64_t> hits{0};
    mutable std::atomic<std::uint64_t> misses{0};

    // Finds `word` exactly (bytewise, case-sensitive: pass one lower-case word).
    // On a hit `out` views the entry's song indices, valid while the cache is
    // held, and hits rises by one; on a miss `out` is empty and misses rises by
    // one. Safe to call from several threads at once.
    bool lookup(std::string_view word, std::span<const std::uint32_t>& out) const;
};

// Builds the cache over `songs` keeping at most `wordLimit` words (clamped to
// 100..50000): the words found in the most file names, ties in word order,
// within a budget of 524288 automaton states and 8388608 song references.
// Large lists are split over worker threads (JEXO_COMMON_CACHE_WORKERS).
// Returns an empty pointer, never throwing, when no cache can be built: a list
// of 4294967295 songs or more, a file name with more than 128 words, a word
// table estimated past 128 MiB, or any failure during the build. A list without
// any letter or digit in its file names gives a cache with no entries.
std::shared_ptr<const CommonFilenameWordCache> buildCommonFilenameWordCache(
    std::span<const Song> songs, std::uint64_t wordLimit) noexcept;

}  // namespace jexo::core
