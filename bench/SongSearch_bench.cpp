// searchSongs over a synthetic 500000-song library with no result limit, so
// every query walks the whole library as the reference tools do: through the
// library's search text (built once per library, as the window's snapshot
// keeps it) and, for comparison, the plain scan over the songs. The text's
// build is measured too, and the scan alone (the positions of the matching
// songs, without copies). Run with --write-names=FILE to write the searched file
// names, one a line, for the side-by-side comparison
// (bench/compare-song-search.sh).

#include <benchmark/benchmark.h>

#include <string>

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

// Times "search", which returns copies of the matching songs.
template <typename Search>
void timeCopyingSearch(benchmark::State& state, Search search) {
    std::size_t found = 0;
    for (auto _ : state) {
        auto results = search();
        found = results.size();
        benchmark::DoNotOptimize(results.data());
        // Freeing the copies is the caller's business, done once it has used
        // them; it is left out of the time, as the references never free.
        state.PauseTiming();
        results = {};
        state.ResumeTiming();
    }
    state.counters["results"] = static_cast<double>(found);
}

void searchFor(benchmark::State& state, const char* query) {
    const auto& songs = library();
    const auto& text = searchText();
    timeCopyingSearch(state, [&] { return jexo::core::searchSongs(songs, text, query, 0); });
}

// Only the positions of the matching songs, without copying the songs: the
// part of the search that scans the text.
void findFor(benchmark::State& state, const char* query) {
    const auto& text = searchText();
    const std::string normalized = jexo::core::normalizeSearchQuery(query);
    std::size_t found = 0;
    for (auto _ : state) {
        const auto positions =
            jexo::core::findMatchingSongs(text, normalized, jexo::core::kMatchEveryWord, 0);
        found = positions.size();
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["results"] = static_cast<double>(found);
}

void plainScanFor(benchmark::State& state, const char* query) {
    const auto& songs = library();
    timeCopyingSearch(state, [&] { return jexo::core::searchSongs(songs, query, 0); });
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
BENCHMARK_CAPTURE(findFor, common_word, "love")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findFor, rare_substring, "ylop")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findFor, no_match, "qqzx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findFor, two_words, "love night")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainScanFor, common_word, "love")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainScanFor, rare_substring, "ylop")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainScanFor, no_match, "qqzx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainScanFor, two_words, "love night")->Unit(benchmark::kMillisecond);
BENCHMARK(buildText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return jexo::bench::runBenchmarksOrWriteNames(argc, argv, library);
}
