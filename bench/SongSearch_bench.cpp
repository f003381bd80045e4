// searchSongs over a synthetic 500000-song library with no result limit, so
// every query walks the whole library as the reference tools do: through the
// library's search text (built once per library, as the window's snapshot
// keeps it) and, for comparison, the plain scan over the songs. Each search
// hands over the positions of the matching songs and frees them within the
// time. The text's build is measured too. Run with --write-names=FILE to write
// the searched file names, one a line, for the side-by-side comparison
// (bench/compare-song-search.sh).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/SyntheticLibrary.h"
#include "core/search/SongSearch.h"
#include "core/search/SongSearchText.h"

namespace {

constexpr std::size_t kLibrarySize = 500000;

const std::vector<jexo::core::Song>& library() {
    static const std::vector<jexo::core::Song> songs =
        jexo::bench::makeSyntheticLibrary(kLibrarySize);
    return songs;
}

const jexo::core::SongSearchText& searchText() {
    static const jexo::core::SongSearchText text =
        jexo::core::buildSongSearchText(library(), jexo::core::kSearchFieldFileName);
    return text;
}

// Times a search with its results handed over and freed: the positions of the
// matching songs in the library, from which a caller reads the songs it shows.
template <typename Search>
void timeSearch(benchmark::State& state, Search search) {
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<std::size_t> positions = search();
        found = positions.size();
        benchmark::DoNotOptimize(positions.data());
        positions = {};
        benchmark::ClobberMemory();
    }
    state.counters["results"] = static_cast<double>(found);
}

void searchFor(benchmark::State& state, const char* query) {
    const auto& songs = library();
    const auto& text = searchText();
    timeSearch(state, [&] { return jexo::core::searchSongs(songs, text, query, 0); });
}

void plainScanFor(benchmark::State& state, const char* query) {
    const auto& songs = library();
    timeSearch(state, [&] { return jexo::core::searchSongs(songs, query, 0); });
}

void buildText(benchmark::State& state) {
    const auto& songs = library();
    for (auto _ : state) {
        const auto text = jexo::core::buildSongSearchText(songs, jexo::core::kSearchFieldFileName);
        benchmark::DoNotOptimize(text.folded.data());
    }
}

BENCHMARK_CAPTURE(searchFor, common_word, "love")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchFor, rare_substring, "ylop")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchFor, no_match, "qqzx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchFor, two_words, "love night")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainScanFor, common_word, "love")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainScanFor, rare_substring, "ylop")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainScanFor, no_match, "qqzx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainScanFor, two_words, "love night")->Unit(benchmark::kMillisecond);
BENCHMARK(buildText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return jexo::bench::runBenchmarksOrWriteNames(argc, argv, library);
}
