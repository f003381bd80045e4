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

// The counters that the compare script reads: each side's mean in
// milliseconds, from totals in seconds, and their ratio.
void setOursAgainstRef(benchmark::State& state, double ours, double ref) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters["ref_ms"] = ref / n * 1000;
    state.counters["ratio"] = ref > 0 ? ours / ref : 0;
}

void BM_CarefulScanVsFind(benchmark::State& state) {
    useWorkers(state);
    std::size_t songs = 0;
    double ours = 0;
    double ref = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        songs = jexo::core::loadOrScanMediaIndex(jexo::bench::benchMediaTree(), cachePath(),
                                                 jexo::core::kMediaIndexRebuild, {})
                    .songs.size();
        const auto scanned = Clock::now();
        jexo::bench::findPrintfSizes(jexo::bench::benchMediaTree());
        const auto found = Clock::now();
        ours += secondsOf(scanned - start);
        ref += secondsOf(found - scanned);
        state.SetIterationTime(secondsOf(scanned - start));
    }
    setOursAgainstRef(state, ours, ref);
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
    double ours = 0;
    double ref = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        songs = loadCache(scanned, jexo::core::kMediaIndexVerifyCache);
        const auto loaded = Clock::now();
        jexo::bench::findPrintfSizes(jexo::bench::benchMediaTree());
        const auto found = Clock::now();
        ours += secondsOf(loaded - start);
        ref += secondsOf(found - loaded);
        state.SetIterationTime(secondsOf(loaded - start));
    }
    setOursAgainstRef(state, ours, ref);
    state.counters["songs"] = static_cast<double>(songs);
    state.counters["scanned"] = scanned ? 1 : 0;
}
BENCHMARK(BM_VerifyLoadVsFind)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CacheLoadVsRawRead(benchmark::State& state) {
    ensureCache();
    bool scanned = false;
    std::size_t songs = 0;
    double ours = 0;
    double ref = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        songs = loadCache(scanned);
        const auto loaded = Clock::now();
        benchmark::DoNotOptimize(rawReadCache());
        const auto read = Clock::now();
        ours += secondsOf(loaded - start);
        ref += secondsOf(read - loaded);
        state.SetIterationTime(secondsOf(loaded - start));
    }
    setOursAgainstRef(state, ours, ref);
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
