#pragma once

// The figures that the bench programs print for their compare scripts: one
// line "name: ours=… ref=… ratio=…" each, from medians and percentiles of
// timed passes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace jexo::bench {

inline double percentile99(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() * 99 / 100];
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

inline void printFigure(const char* name, double ours, double ref) {
    std::printf("%s: ours=%.4fms ref=%.4fms ratio=%.3f\n", name, ours, ref, ours / ref);
}

}  // namespace jexo::bench
