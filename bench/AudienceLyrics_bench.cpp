// The playback tick with lyrics on the audience display: the decoder's step to the tick's time,
// the frame's upload to the lyrics surface, and the surface's repaint at 1920 x 1080 when the
// upload changed it. Measured on the realistic 4-minute lyrics file.
//
//   AudienceLyrics_bench [benchmark flags]  Google Benchmark runs
//   AudienceLyrics_bench --figures          prints the tick's 99th percentile beside the
//                                           decoder's step alone and beside the 2 ms goal, as
//                                           "name: ours=... ref=... ratio=..."
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QRegion>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/BenchMain.h"
#include "bench/RealisticCdg.h"
#include "core/cdg/CdgDecoder.h"
#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/audience/QtDisplayProvider.h"

namespace {

using jexo::bench::median;
using jexo::bench::millisecondsSince;
using jexo::bench::percentile99;
using jexo::bench::printFigure;
using jexo::core::CdgDecoder;
using jexo::desktop::AudienceWindow;
using Clock = std::chrono::steady_clock;

// The lyrics file, written once to a temporary file.
class LyricsFile {
  public:
    LyricsFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lyrics-bench-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) ::close(fd);
        path_ = pattern;
        if (fd < 0 || !jexo::bench::realisticFile().writeTo(path_)) {
            std::fprintf(stderr, "cannot write %s\n", path_.c_str());
            std::exit(1);
        }
    }
    ~LyricsFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

const LyricsFile& lyricsFile() {
    static const LyricsFile file;
    return file;
}

std::vector<double> tickTimes() {
    std::vector<double> times;
    const double end = static_cast<double>(jexo::bench::kFilePackets) / 300.0;
    for (double t = 0; t < end; t += jexo::bench::kTickSeconds) times.push_back(t);
    return times;
}

// The audience window in lyrics mode at full HD, and the backing store its lyrics are painted
// into. The paint covers what the window system would repaint: the area the upload changed.
struct Stage {
    Stage() : window(deps()), target(1920, 1080, QImage::Format_ARGB32_Premultiplied) {
        window.resize(1920, 1080);
        window.setIdleMode(QStringLiteral("Singer - Song"), false);
        window.setLyricsSurfaceVisible(true);
        if (!decoder.load(lyricsFile().path())) {
            std::fprintf(stderr, "cannot load the lyrics file\n");
            std::exit(1);
        }
    }

    static jexo::desktop::AudienceWindowDeps deps() {
        static jexo::desktop::QtDisplayProvider displays;
        jexo::desktop::AudienceWindowDeps d;
        d.displays = &displays;
        return d;
    }

    // One tick as the playback side runs it; the paint stands in for the repaint the window
    // system asks for after a changed upload.
    void tick(double t) {
        decoder.renderUntil(t);
        const std::uint64_t before = window.lyricsImage()->changedUploads();
        window.uploadLyricsFrame(decoder.pixels());
        if (window.lyricsImage()->changedUploads() != before) {
            const QRect area = window.lyricsImage()->lastChangedArea();
            window.lyricsImage()->render(&target, area.topLeft(), QRegion(area));
        }
    }

    AudienceWindow window;
    QImage target;
    CdgDecoder decoder;
};

void BM_TickWithLyrics(benchmark::State& state) {
    Stage stage;
    const std::vector<double> times = tickTimes();
    for (auto _ : state) {
        stage.decoder.reset();
        for (double t : times) stage.tick(t);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
}
BENCHMARK(BM_TickWithLyrics)->Unit(benchmark::kMillisecond);

void BM_DecoderStepAlone(benchmark::State& state) {
    Stage stage;
    const std::vector<double> times = tickTimes();
    for (auto _ : state) {
        stage.decoder.reset();
        for (double t : times) stage.decoder.renderUntil(t);
        benchmark::DoNotOptimize(stage.decoder.pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
}
BENCHMARK(BM_DecoderStepAlone)->Unit(benchmark::kMillisecond);

void BM_PaintFullHd(benchmark::State& state) {
    Stage stage;
    stage.decoder.renderUntil(30);
    stage.window.uploadLyricsFrame(stage.decoder.pixels());
    for (auto _ : state) stage.window.lyricsImage()->render(&stage.target);
}
BENCHMARK(BM_PaintFullHd)->Unit(benchmark::kMicrosecond);

// Passes over the whole file alternate between the full tick and the decoder's step alone, so
// both meet the same machine load; each figure is the median of the passes' 99th percentiles.
void printFigures() {
    Stage stage;
    const std::vector<double> times = tickTimes();
    std::vector<double> full, alone;
    for (int pass = 0; pass < 7; ++pass) {
        std::vector<double> ticks;
        stage.decoder.reset();
        for (double t : times) {
            const auto start = Clock::now();
            stage.tick(t);
            ticks.push_back(millisecondsSince(start));
        }
        full.push_back(percentile99(ticks));
        ticks.clear();
        stage.decoder.reset();
        for (double t : times) {
            const auto start = Clock::now();
            stage.decoder.renderUntil(t);
            ticks.push_back(millisecondsSince(start));
        }
        alone.push_back(percentile99(ticks));
    }
    printFigure("lyrics_tick_p99_vs_decoder_step", median(full), median(alone));
    printFigure("lyrics_tick_p99_vs_goal", median(full), 2.0);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    return jexo::bench::runBenchOrFigures(argc, argv, printFigures);
}
