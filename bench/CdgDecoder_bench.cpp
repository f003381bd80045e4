// CD+Graphics decoding speed on a realistic 4-minute lyrics file, generated here packet by packet.
//
//   CdgDecoder_bench [benchmark flags]    Google Benchmark runs on a freshly generated file
//   CdgDecoder_bench --write-cdg=PATH     writes the file and exits
//   CdgDecoder_bench --decode-ticks=PATH  loads PATH and renders it at every 33 ms tick, as the
//                                         playback side does, and prints the milliseconds that
//                                         took; bench/compare-cdg.sh also times the process
//   CdgDecoder_bench --figures=PATH       prints the tick p99 and the worst step back, each beside
//                                         its reference, as "name: ours=... ref=... ratio=..."
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/BenchMain.h"
#include "bench/RealisticCdg.h"
#include "core/cdg/CdgDecoder.h"

namespace {

using jexo::bench::kTickSeconds;
using jexo::bench::median;
using jexo::bench::millisecondsSince;
using jexo::bench::percentile99;
using jexo::bench::printFigure;
using jexo::bench::realisticFile;
using jexo::core::CdgDecoder;
using Clock = std::chrono::steady_clock;

using Bytes = std::vector<std::uint8_t>;

std::size_t packetCount(const Bytes& file) { return file.size() / jexo::core::kCdgPacketBytes; }

// The times of the playback side's 33 ms ticks from the start to just past the end.
std::vector<double> tickTimes(std::size_t packets) {
    std::vector<double> times;
    const double end = static_cast<double>(packets) / jexo::core::kCdgPacketsPerSecond;
    for (double t = 0; t < end + kTickSeconds; t += kTickSeconds) times.push_back(t);
    return times;
}

// The tick time whose step back replays the most packets: the one furthest after the last Memory
// Preset before it.
double worstStepBackTime(const Bytes& file) {
    const std::size_t total = packetCount(file);
    std::vector<std::size_t> lastPreset(total + 1, 0);
    std::size_t last = 0;
    for (std::size_t i = 0; i < total; ++i) {
        const std::uint8_t* packet = file.data() + jexo::core::kCdgPacketBytes * i;
        if ((packet[0] & 0x3F) == 9 && (packet[1] & 0x3F) == 1) last = i;
        lastPreset[i + 1] = last;
    }
    double worst = 0;
    std::size_t worstReplay = 0;
    for (double t : tickTimes(total)) {
        const std::size_t target = std::min(static_cast<std::size_t>(t * 300) + 1, total);
        if (target - lastPreset[target] > worstReplay) {
            worstReplay = target - lastPreset[target];
            worst = t;
        }
    }
    return worst;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void loadOrDie(CdgDecoder& decoder, const std::string& path) {
    if (!decoder.load(path)) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        std::exit(1);
    }
}

// The realistic file, written once to a temporary file for the in-process benchmarks.
class GeneratedFile {
  public:
    GeneratedFile() : bytes_(realisticFile().bytes()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cdg-bench-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        path_ = pattern;
        const bool written = fd >= 0 && ::write(fd, bytes_.data(), bytes_.size()) ==
                                            static_cast<ssize_t>(bytes_.size());
        if (fd >= 0) ::close(fd);
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", path_.c_str());
            std::exit(1);
        }
    }
    ~GeneratedFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
    std::string path_;
};

const GeneratedFile& generated() {
    static const GeneratedFile file;
    return file;
}

void BM_LoadFile(benchmark::State& state) {
    CdgDecoder decoder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder.load(generated().path()));
    }
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

void BM_FullDecodeAtEveryTick(benchmark::State& state) {
    CdgDecoder decoder;
    loadOrDie(decoder, generated().path());
    const std::vector<double> times = tickTimes(packetCount(generated().bytes()));
    for (auto _ : state) {
        decoder.reset();
        for (double t : times) decoder.renderUntil(t);
        benchmark::DoNotOptimize(decoder.pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
}
BENCHMARK(BM_FullDecodeAtEveryTick)->Unit(benchmark::kMillisecond);

void BM_RefreshPixels(benchmark::State& state) {
    CdgDecoder decoder;
    loadOrDie(decoder, generated().path());
    decoder.renderUntil(30);
    for (auto _ : state) {
        decoder.refreshPixels();
        benchmark::DoNotOptimize(decoder.pixels().data());
    }
}
BENCHMARK(BM_RefreshPixels)->Unit(benchmark::kMicrosecond);

// A step back to the worst tick time from a second later; with arg 1 the step replays from
// packet 0, as it would without restarting at the last Memory Preset.
void BM_WorstStepBack(benchmark::State& state) {
    CdgDecoder decoder;
    loadOrDie(decoder, generated().path());
    const double target = worstStepBackTime(generated().bytes());
    const bool fromStart = state.range(0) == 1;
    for (auto _ : state) {
        decoder.renderUntil(target + 1.0);
        const auto start = Clock::now();
        if (fromStart) decoder.reset();
        decoder.renderUntil(target);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_WorstStepBack)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The 99th percentile of one tick while the file plays, against the 0.1 ms goal, and the worst
// step back, against a replay from packet 0 of the same step; medians of several passes.
void printFigures(const std::string& path) {
    CdgDecoder decoder;
    loadOrDie(decoder, path);
    const Bytes file = readFile(path);
    const std::vector<double> times = tickTimes(packetCount(file));
    std::vector<double> p99s;
    for (int pass = 0; pass < 7; ++pass) {
        decoder.reset();
        std::vector<double> ticks;
        for (double t : times) {
            const auto start = Clock::now();
            decoder.renderUntil(t);
            ticks.push_back(millisecondsSince(start));
        }
        p99s.push_back(percentile99(std::move(ticks)));
    }
    printFigure("cdg_tick_p99_vs_goal", median(p99s), 0.1);

    const double target = worstStepBackTime(file);
    std::vector<double> ours, fromStart;
    for (int pass = 0; pass < 21; ++pass) {
        decoder.renderUntil(target + 1.0);
        auto start = Clock::now();
        decoder.renderUntil(target);
        ours.push_back(millisecondsSince(start));
        decoder.renderUntil(target + 1.0);
        start = Clock::now();
        decoder.reset();
        decoder.renderUntil(target);
        fromStart.push_back(millisecondsSince(start));
    }
    printFigure("cdg_worst_step_back_vs_full_replay", median(ours), median(fromStart));
}

// What the playback side does for one song: load, then render at every tick to the end. Prints
// the milliseconds that took inside the process, without its start-up.
int decodeAtEveryTick(const std::string& path) {
    const auto start = Clock::now();
    CdgDecoder decoder;
    loadOrDie(decoder, path);
    const std::size_t packets = std::filesystem::file_size(path) / jexo::core::kCdgPacketBytes;
    for (double t : tickTimes(packets)) {
        decoder.renderUntil(t);
        benchmark::DoNotOptimize(decoder.pixels().data());
    }
    std::printf("%.3f\n", millisecondsSince(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        const std::string_view arg = argv[1];
        const auto value = [&](std::string_view flag) {
            return arg.substr(0, flag.size()) == flag ? std::string(arg.substr(flag.size()))
                                                      : std::string();
        };
        if (const std::string path = value("--write-cdg="); !path.empty()) {
            return realisticFile().writeTo(path) ? 0 : 1;
        }
        if (const std::string path = value("--decode-ticks="); !path.empty()) {
            return decodeAtEveryTick(path);
        }
        if (const std::string path = value("--figures="); !path.empty()) {
            printFigures(path);
            return 0;
        }
    }
    return jexo::bench::runBench(argc, argv);
}
