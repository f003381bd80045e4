// searchSongs over a synthetic 500000-song library with no result limit, so
// every query walks the whole library as a SQL LIKE scan does. Run with
// --write-names=FILE to write the searched file names, one a line, for the
// side-by-side comparison with sqlite3 (bench/compare-song-search.sh).

#include <benchmark/benchmark.h>


#include "bench/SyntheticLibrary.h"
#include "core/search/SongSearch.h"

namespace {

constexpr std::size_t kLibrarySize = 500000;

const std::vector<jexo::core::Song>& library() {
    static const std::vector<jexo::core::Song> songs =
        jexo::bench::makeSyntheticLibrary(kLibrarySize);
    return songs;
}

void searchFor(benchmark::State& state, const char* query) {
    const auto& songs = library();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto results = jexo::core::searchSongs(songs, query, 0);
        found = results.size();
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["results"] = static_cast<double>(found);
}

BENCHMARK_CAPTURE(searchFor, common_word, "love")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchFor, rare_substring, "ylop")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchFor, no_match, "qqzx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchFor, two_words, "love night")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return jexo::bench::runBenchmarksOrWriteNames(argc, argv, library);
}
