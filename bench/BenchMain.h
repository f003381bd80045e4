#pragma once

// The common end of a bench program's main(): the timed cases of Google
// Benchmark, or with "--figures" alone the figures its compare script reads.
// A window bench builds its QApplication (offscreen) and what outlives the
// cases first, and releases its windows after, while the application lives.

#include <benchmark/benchmark.h>

#include <clocale>
#include <string_view>

namespace jexo::bench {

template <typename PrintFigures>
int runBenchOrFigures(int& argc, char** argv, PrintFigures printFigures) {
    std::setlocale(LC_NUMERIC, "C");
    if (argc == 2 && std::string_view(argv[1]) == "--figures") {
        printFigures();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline int runBench(int& argc, char** argv) {
    return runBenchOrFigures(argc, argv, [] {});
}

}  // namespace jexo::bench
