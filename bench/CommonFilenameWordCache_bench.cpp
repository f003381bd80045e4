// The common filename word cache over a synthetic 500000-song library: the
// build at 1, 2 and 8 workers with the default and the largest word limit
// (counters: words, postings, the cache's own estimate of its storage and the
// process's peak resident memory), and lookup with and without copying the
// found song indices. Run with --write-names=FILE to write the file names,
// one a line, for the side-by-side build against sqlite3 FTS5
// (bench/compare-common-cache.sh).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchTree.h"
#include "bench/SyntheticLibrary.h"
#include "core/search/CommonFilenameWordCache.h"

namespace {

using jexo::core::CommonFilenameWordCache;

constexpr std::size_t kLibrarySize = 500000;

const std::vector<jexo::core::Song>& library() {
    static const std::vector<jexo::core::Song> songs =
        jexo::bench::makeSyntheticLibrary(kLibrarySize);
    return songs;
}

// Arguments: workers, word limit.
void build(benchmark::State& state) {
    const auto& songs = library();
    setenv("JEXO_COMMON_CACHE_WORKERS", std::to_string(state.range(0)).c_str(), 1);
    std::shared_ptr<const CommonFilenameWordCache> cache;
    for (auto _ : state) {
        cache.reset();
        cache = jexo::core::buildCommonFilenameWordCache(
            songs, static_cast<std::uint64_t>(state.range(1)));
        if (!cache) state.SkipWithError("no cache");
    }
    unsetenv("JEXO_COMMON_CACHE_WORKERS");
    if (!cache) return;
    state.counters["words"] = static_cast<double>(cache->wordCount);
    state.counters["postings"] = static_cast<double>(cache->postingCount);
    state.counters["storageMiB"] = static_cast<double>(cache->storageBytes) / 1048576.0;
    state.counters["peakRssMiB"] = jexo::bench::peakResidentMiB();
}

BENCHMARK(build)
    ->ArgsProduct({{1, 2, 8}, {0, 50000}})
    ->ArgNames({"workers", "limit"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const CommonFilenameWordCache& largestCache() {
    static const auto cache = jexo::core::buildCommonFilenameWordCache(library(), 50000);
    return *cache;
}

// Looks the cached words up in turn, so the search path is not the same every
// time; with `copy` the found song indices are copied out as a caller would.
void lookup(benchmark::State& state, bool copy) {
    const CommonFilenameWordCache& cache = largestCache();
    std::vector<std::string> words;
    for (const auto& entry : cache.entries) words.push_back(entry.word);
    std::vector<std::uint32_t> copied;
    std::size_t next = 0;
    std::uint64_t postings = 0;
    for (auto _ : state) {
        std::span<const std::uint32_t> found;
        benchmark::DoNotOptimize(cache.lookup(words[next], found));
        if (copy) {
            copied.assign(found.begin(), found.end());
            benchmark::DoNotOptimize(copied.data());
        }
        postings += found.size();
        next = next + 1 == words.size() ? 0 : next + 1;
    }
    state.counters["postingsPerLookup"] =
        static_cast<double>(postings) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(lookup, view, false);
BENCHMARK_CAPTURE(lookup, copy, true);

void lookupMiss(benchmark::State& state) {
    const CommonFilenameWordCache& cache = largestCache();
    for (auto _ : state) {
        std::span<const std::uint32_t> found;
        benchmark::DoNotOptimize(cache.lookup("qqzx", found));
    }
}

BENCHMARK(lookupMiss);

}  // namespace

int main(int argc, char** argv) {
    return jexo::bench::runBenchmarksOrWriteNames(argc, argv, library);
}
