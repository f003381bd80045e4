// The plain media folder scan against `find -printf '%T@ %p\n'` on the same
// tree. bench/compare-media-scan.sh runs both side by side on generated trees.

#include <benchmark/benchmark.h>

#include "bench/BenchTree.h"
#include "core/media/MediaScan.h"

namespace {

void BM_ScanMediaFolder(benchmark::State& state) {
    const std::string& root = jexo::bench::benchMediaTree();
    std::size_t songs = 0;
    for (auto _ : state) {
        songs = jexo::core::scanMediaFolder(root).size();
        benchmark::DoNotOptimize(songs);
    }
    state.counters["songs"] = static_cast<double>(songs);
}
BENCHMARK(BM_ScanMediaFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindPrintf(benchmark::State& state) {
    const std::string& root = jexo::bench::benchMediaTree();
    for (auto _ : state) jexo::bench::findPrintf(root);
}
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
