// Media preflight of the songs of a synthetic media tree against a plain loop
// of lstat + open + close over the same files (each media file, and each MP3
// song's lyrics file), at one worker and at the configured count.
// bench/compare-preflight.sh runs both side by side on a generated tree.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchTree.h"
#include "core/media/MediaPreflight.h"
#include "core/media/MediaScan.h"

namespace {

const std::vector<jexo::core::Song>& treeSongs() {
    static const std::vector<jexo::core::Song> songs =
        jexo::core::scanMediaFolder(jexo::bench::benchMediaTree());
    return songs;
}

// Argument: workers, 0 for the configured count.
void BM_PreflightSongs(benchmark::State& state) {
    const auto& songs = treeSongs();
    if (state.range(0) > 0) {
        setenv("JEXO_PREFLIGHT_WORKERS", std::to_string(state.range(0)).c_str(), 1);
    }
    std::uint64_t issues = 0;
    for (auto _ : state) {
        const jexo::core::PreflightReport report = jexo::core::preflightSongs(songs);
        issues = report.issuesListed;
        benchmark::DoNotOptimize(report.issues.data());
    }
    unsetenv("JEXO_PREFLIGHT_WORKERS");
    state.counters["songs"] = static_cast<double>(songs.size());
    state.counters["issues"] = static_cast<double>(issues);
}
BENCHMARK(BM_PreflightSongs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

bool lstatOpenClose(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void BM_LstatOpenClose(benchmark::State& state) {
    const auto& songs = treeSongs();
    for (auto _ : state) {
        std::size_t opened = 0;
        for (const jexo::core::Song& song : songs) {
            opened += lstatOpenClose(song.path);
            if (song.format == "mp3") opened += lstatOpenClose(song.cdgPath);
        }
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(BM_LstatOpenClose)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
