// Loading a media folder's library, each side against its reference in turns
// within every iteration:
//   - the careful scan (rebuild mode), at 1, 2 and 8 song-building workers,
//     against `find -printf '%s %T@ %p\n'`;
//   - the verifying load (verify mode, a usable cache whose folders match)
//     against the same `find`: it checks every file and walks every folder
//     again;
//   - the cache load (trust mode) against a raw read of the same cache file
//     split into lines.
// Only a scan builds songs on workers: both loads read the cache on the
// calling thread, so they run once, with the workers left as configured.
// The counters give the mean of each side in milliseconds and their ratio.
// BM_CacheLoad and BM_RawReadCache each load once more for the peak resident
// memory of a process that does only that. bench/compare-media-index.sh runs
// them on a large tree.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchTree.h"
#include "core/media/MediaIndex.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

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

void ensureCache() {
    if (!std::ifstream(cachePath())) {
        jexo::core::loadOrScanMediaIndex(jexo::bench::benchMediaTree(), cachePath(),
                                         jexo::core::kMediaIndexRebuild, {});
    }
}

std::size_t loadCache(bool& scanned,
                      jexo::core::MediaIndexLoadMode mode = jexo::core::kMediaIndexTrustCache) {
    jexo::core::MediaIndexLoadResult result =
        jexo::core::loadOrScanMediaIndex(jexo::bench::benchMediaTree(), cachePath(), mode, {});
    scanned = scanned || result.scanned;
    return result.songs.size();
}

// The reference load: the cache file read and split into lines.
std::size_t rawReadCache() {
    std::ifstream in(cachePath(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    benchmark::DoNotOptimize(lines.data());
    return lines.size();
}

// Runs `ours` and then `ref` in every iteration, timing each; the iteration's
// time is ours. The counters that the compare script reads: each side's mean
// in milliseconds and their ratio.
template <typename Ours, typename Ref>
void timeInTurns(benchmark::State& state, Ours ours, Ref ref) {
    double oursTotal = 0;
    double refTotal = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        ours();
        const auto between = Clock::now();
        ref();
        const auto end = Clock::now();
        oursTotal += secondsOf(between - start);
        refTotal += secondsOf(end - between);
        state.SetIterationTime(secondsOf(between - start));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTotal / n * 1000;
    state.counters["ref_ms"] = refTotal / n * 1000;
    state.counters["ratio"] = refTotal > 0 ? oursTotal / refTotal : 0;
}

void BM_CarefulScanVsFind(benchmark::State& state) {
    useWorkers(state);
    std::size_t songs = 0;
    timeInTurns(
        state,
        [&] {
            songs = jexo::core::loadOrScanMediaIndex(jexo::bench::benchMediaTree(), cachePath(),
                                                     jexo::core::kMediaIndexRebuild, {})
                        .songs.size();
        },
        [] { jexo::bench::findPrintfSizes(jexo::bench::benchMediaTree()); });
    state.counters["songs"] = static_cast<double>(songs);
}
BENCHMARK(BM_CarefulScanVsFind)
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_VerifyLoadVsFind(benchmark::State& state) {
    ensureCache();
    bool scanned = false;
    std::size_t songs = 0;
    timeInTurns(
        state, [&] { songs = loadCache(scanned, jexo::core::kMediaIndexVerifyCache); },
        [] { jexo::bench::findPrintfSizes(jexo::bench::benchMediaTree()); });
    state.counters["songs"] = static_cast<double>(songs);
    state.counters["scanned"] = scanned ? 1 : 0;
}
BENCHMARK(BM_VerifyLoadVsFind)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CacheLoadVsRawRead(benchmark::State& state) {
    ensureCache();
    bool scanned = false;
    std::size_t songs = 0;
    timeInTurns(
        state, [&] { songs = loadCache(scanned); },
        [] { benchmark::DoNotOptimize(rawReadCache()); });
    state.counters["songs"] = static_cast<double>(songs);
    state.counters["scanned"] = scanned ? 1 : 0;
}
// A few pairs per run, so that one slow pair on a shared machine does not
// make the run's figure.
BENCHMARK(BM_CacheLoadVsRawRead)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// One load of each kind, meant to run alone in its process, so that the peak
// is that load's own.
void BM_CacheLoad(benchmark::State& state) {
    ensureCache();
    bool scanned = false;
    std::size_t songs = 0;
    for (auto _ : state) songs = loadCache(scanned);
    state.counters["songs"] = static_cast<double>(songs);
    state.counters["scanned"] = scanned ? 1 : 0;
    state.counters["peak_mib"] = jexo::bench::peakResidentMiB();
}
BENCHMARK(BM_CacheLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RawReadCache(benchmark::State& state) {
    std::size_t lines = 0;
    for (auto _ : state) lines = rawReadCache();
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["peak_mib"] = jexo::bench::peakResidentMiB();
}
BENCHMARK(BM_RawReadCache)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
