// Loading a media folder's library: the careful scan (rebuild mode) against
// `find -printf '%T@ %p\n'`, and the cache load (trust mode) against a raw read
// of the same cache file split into lines, each at 1, 2 and 8 song-building
// workers. bench/compare-media-index.sh runs them side by side on a large tree.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchTree.h"
#include "core/media/MediaIndex.h"

namespace {

const std::string& cachePath() {
    static const std::string path = [] {
        const char* given = std::getenv("JEXO_BENCH_MEDIA_CACHE");
        return given && *given ? std::string(given)
                               : jexo::bench::benchMediaTree() + ".media-index-cache.tsv";
    }();
    return path;
}

void useWorkers(const benchmark::State& state) {
    ::setenv("JEXO_MEDIA_INDEX_WORKERS", std::to_string(state.range(0)).c_str(), 1);
}

void BM_CarefulScan(benchmark::State& state) {
    useWorkers(state);
    std::size_t songs = 0;
    for (auto _ : state) {
        songs = jexo::core::loadOrScanMediaIndex(jexo::bench::benchMediaTree(), cachePath(),
                                                 jexo::core::kMediaIndexRebuild, {})
                    .songs.size();
    }
    state.counters["songs"] = static_cast<double>(songs);
}
BENCHMARK(BM_CarefulScan)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheLoad(benchmark::State& state) {
    useWorkers(state);
    if (!std::ifstream(cachePath())) {
        jexo::core::loadOrScanMediaIndex(jexo::bench::benchMediaTree(), cachePath(),
                                         jexo::core::kMediaIndexRebuild, {});
    }
    bool scanned = false;
    std::size_t songs = 0;
    for (auto _ : state) {
        jexo::core::MediaIndexLoadResult result = jexo::core::loadOrScanMediaIndex(
            jexo::bench::benchMediaTree(), cachePath(), jexo::core::kMediaIndexTrustCache, {});
        scanned = scanned || result.scanned;
        songs = result.songs.size();
    }
    state.counters["songs"] = static_cast<double>(songs);
    state.counters["scanned"] = scanned ? 1 : 0;
    state.counters["peak_mib"] = jexo::bench::peakResidentMiB();
}
BENCHMARK(BM_CacheLoad)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindPrintf(benchmark::State& state) {
    for (auto _ : state) jexo::bench::findPrintf(jexo::bench::benchMediaTree());
}
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference load: the cache file read and split into lines.
void BM_RawReadCache(benchmark::State& state) {
    std::size_t count = 0;
    for (auto _ : state) {
        std::ifstream in(cachePath(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
        count = lines.size();
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["lines"] = static_cast<double>(count);
    state.counters["peak_mib"] = jexo::bench::peakResidentMiB();
}
BENCHMARK(BM_RawReadCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
