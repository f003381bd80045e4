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
#include <vector>

#include "core/cdg/CdgDecoder.h"
#include "core/testing/CdgPacketBuilder.h"

namespace {

using jexo::core::CdgDecoder;
using jexo::core::CdgPacketBuilder;
using Clock = std::chrono::steady_clock;

constexpr int kFilePackets = 72000;  // 4 minutes
constexpr int kPagePackets = 3600;   // a new page of lyrics every 12 s
constexpr double kTickSeconds = 0.033;

// A karaoke file as lyrics files are made: each page starts with repeated Memory Presets, a
// border and both colour tables, draws eight lines of glyph tiles, then wipes each glyph with XOR
// tiles as it is sung. Some pages roll up by scrolling; the palette cycles now and then; idle
// packets fill the time between events.
CdgPacketBuilder realisticFile() {
    std::mt19937 random(20240601);
    CdgPacketBuilder file;
    for (int page = 0; page < kFilePackets / kPagePackets; ++page) {
        const std::size_t pageStart = file.packetCount();
        const auto background = static_cast<std::uint8_t>(random() % 4);
        for (int i = 0; i < 8; ++i) file.memoryPreset(background, static_cast<std::uint8_t>(i));
        file.borderPreset(background);
        file.colorTable(false, {0x000, 0x00A, 0xA00, 0x0A0, 0xFFF, 0xFF0, 0x0FF, 0xF0F});
        file.colorTable(true, {0x444, 0x888, 0xCCC, 0xF80, 0x08F, 0x8F0, 0xF08, 0xFFF});

        struct Glyph {
            std::uint8_t row, column;
        };
        std::vector<Glyph> glyphs;
        for (std::uint8_t row = 2; row < 17; row += 2) {
            const int width = 30 + static_cast<int>(random() % 17);
            const int first = (50 - width) / 2;
            for (int column = first; column < first + width; ++column) {
                if (random() % 7 == 0) continue;  // a space between words
                CdgPacketBuilder::TileBits bits{};
                for (auto& line : bits) line = static_cast<std::uint8_t>(random() & 0x3F);
                for (std::uint8_t half = 0; half < 2; ++half) {
                    file.tileBlock(background, 4, row + half, static_cast<std::uint8_t>(column),
                                   bits);
                }
                glyphs.push_back({row, static_cast<std::uint8_t>(column)});
            }
        }

        // The sung part: each glyph is wiped two pixel columns at a time by XOR tiles, with
        // palette changes and, on some pages, scrolls between.
        std::vector<CdgPacketBuilder> events;
        const bool rollsUp = page % 5 == 4;
        for (std::size_t g = 0; g < glyphs.size(); ++g) {
            for (const std::uint8_t columns : {0x30, 0x0C, 0x03}) {
                CdgPacketBuilder::TileBits column{};
                column.fill(columns);
                CdgPacketBuilder wipe;
                for (std::uint8_t half = 0; half < 2; ++half) {
                    wipe.tileBlock(0, 1, glyphs[g].row + half, glyphs[g].column, column, true);
                }
                events.push_back(wipe);
            }
            if (g % 60 == 59) {
                const auto cycled = static_cast<std::uint16_t>(random() & 0xFFF);
                CdgPacketBuilder change;
                change.colorTable(true, {0x444, 0x888, 0xCCC, cycled, 0x08F, 0x8F0, 0xF08, 0xFFF});
                events.push_back(change);
            }
            if (rollsUp && g % 40 == 39) {
                CdgPacketBuilder roll;
                roll.scroll(background, 0x00, 0x20, g % 80 == 79);
                events.push_back(roll);
            }
        }
        std::size_t eventPackets = 0;
        for (const auto& event : events) eventPackets += event.packetCount();
        const std::size_t used = file.packetCount() - pageStart + eventPackets;
        const std::size_t idle = kPagePackets > used ? kPagePackets - used : 0;
        for (std::size_t e = 0; e < events.size(); ++e) {
            file.append(events[e]);
            file.idle(idle * (e + 1) / events.size() - idle * e / events.size());
        }
    }
    return file;
}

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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void printFigure(const char* name, double ours, double ref) {
    std::printf("%s: ours=%.4fms ref=%.4fms ratio=%.3f\n", name, ours, ref, ours / ref);
}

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
        std::sort(ticks.begin(), ticks.end());
        p99s.push_back(ticks[ticks.size() * 99 / 100]);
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
