// The operator window's 33 ms playback tick during a 30 s performance of a CD+Graphics song: the
// real window and audience window (offscreen), the real decoder on the realistic lyrics file, and
// a player whose position the bench scripts. The tick shows the position on the slider, the text
// and the audience's progress bar, advances the decoder, uploads the frame to the audience window
// and the operator's preview, remembers the position and saves recovery every 5 s of playing.
//
//   PlaybackTick_bench [benchmark flags]  Google Benchmark runs
//   PlaybackTick_bench --figures          prints, as "name: ours=... ref=... ratio=...":
//     playback_tick_p99_vs_decoder_step  the tick handler's 99th percentile over 30 s of ticks
//                                        (position and clock stepped 33 ms a tick, so the 5 s
//                                        saves fall where they would) against the decoder's step
//                                        alone over the same times
//     playback_tick_p99_vs_goal          the same against the 2 ms goal
//     playback_tick_latest_vs_goal       a 30 s run on the window's own timer with the operator
//                                        window shown: how much later than 33 ms after the
//                                        previous tick the latest tick came, leaving out the
//                                        ticks after a recovery save, against the 50 ms goal
//     playback_tick_busiest_gap_vs_limit the same run: the most processor time the UI thread
//                                        itself spent from one tick to the next (outside saves),
//                                        which a busy machine does not stretch, against 83 ms,
//                                        the gap of a tick 50 ms late
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchEvents.h"
#include "bench/BenchFigures.h"
#include "bench/BenchMain.h"
#include "bench/RealisticCdg.h"
#include "core/cdg/CdgDecoder.h"
#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/media/MediaPlayer.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/tools/StandIns.h"

namespace {

using jexo::bench::BenchFolder;
using jexo::bench::check;
using jexo::bench::median;
using jexo::bench::millisecondsSince;
using jexo::bench::percentile99;
using jexo::bench::printFigure;
using jexo::desktop::MainWindow;
using jexo::desktop::MediaPlayer;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr double kPerformanceSeconds = 30.0;
constexpr auto kTickInterval = std::chrono::milliseconds(33);

// The clock the window reads: the simulated one while set, else the steady clock.
std::optional<Clock::time_point> simulatedNow;

// The operator window playing one singer's CD+Graphics song from a throw-away data folder.
struct Stage {
    Stage() : folder("jexo-playback-bench-XXXXXX", BenchFolder::Settings::InFolder) {
        const std::string media = folder.path() + "/media";
        std::filesystem::create_directories(media);
        const std::string mp3 = media + "/Nora Vale - Harbour Lights.mp3";
        std::ofstream(mp3) << "audio";
        const std::string cdg = media + "/Nora Vale - Harbour Lights.cdg";
        check(jexo::bench::realisticFile().writeTo(cdg), "lyrics file");

        jexo::desktop::MainWindowDeps deps;
        deps.messageBoxes = &boxes;
        deps.dispatcher = &dispatcher;
        deps.displays = &displays;
        deps.makeMediaPlayer = [this] {
            auto made = std::make_unique<jexo::desktop::PositionPlayer>(
                static_cast<std::int64_t>(kPerformanceSeconds) * kTicksPerSecond);
            player = made.get();
            return made;
        };
        // Never shown (offscreen, its video element could not draw): the lyrics it would show
        // are painted by the bench instead (see latenessOutsideSaves).
        deps.makeAudienceAppWindow = [] {
            return std::make_unique<jexo::desktop::UnshownAppWindow>();
        };
        deps.steadyClock = [] { return simulatedNow ? *simulatedNow : Clock::now(); };
        deps.remoteListen.startAtConstruction = false;
        window = std::make_unique<MainWindow>(std::move(deps));
        window->settings().setQuitProtectionEnabled(false);
        window->timings().setEnabled(true);
        window->session().setMediaFolder(media);
        window->audienceWindow()->resize(1920, 1080);

        jexo::core::EventModel& model = window->session().model();
        const std::uint32_t singer = model.addSinger("Nora");
        const std::uint32_t song =
            model.insertSong(jexo::core::Song{0, mp3, "Harbour Lights", "Nora Vale", "mp3", cdg});
        check(model.restoreCurrent(song, singer), "current performance");
        window->playback().resetLiveStateForCurrent();
        window->playback().loadCurrentAndPlay();
        // The open completes on a worker and comes back through the event loop.
        for (int i = 0; i < 2000 && !window->playback().hasLyrics(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        check(window->playback().hasLyrics(), "playing with lyrics");
        check(decoderAlone.load(cdg), "decoder alone");
    }
    ~Stage() {
        window->session().setEditsLocked(true);
        window.reset();
    }

    std::uint64_t saves() {
        return window->timings().point(QStringLiteral("Recovery.Action")).count;
    }

    BenchFolder folder;
    jexo::desktop::QtMessageBoxService boxes;
    jexo::desktop::UiDispatcher dispatcher;
    jexo::desktop::QtDisplayProvider displays;
    jexo::desktop::PositionPlayer* player = nullptr;
    std::unique_ptr<MainWindow> window;
    jexo::core::CdgDecoder decoderAlone;
};

// Made on first use, and gone before the application is.
std::unique_ptr<Stage> theStage;
Stage& stage() {
    if (!theStage) theStage = std::make_unique<Stage>();
    return *theStage;
}

std::vector<std::int64_t> tickPositions() {
    std::vector<std::int64_t> positions;
    const auto step = static_cast<std::int64_t>(jexo::bench::kTickSeconds * kTicksPerSecond);
    const auto end = static_cast<std::int64_t>(kPerformanceSeconds) * kTicksPerSecond;
    for (std::int64_t p = 0; p <= end; p += step) positions.push_back(p);
    return positions;
}

// A pause and a resume, as the operator gives them, start the periodic position save's 5 s anew
// from the clock's now: no pass begins with a save owed to the pass before.
void restartPeriodicSave(MainWindow& window) {
    window.playback().pause();
    window.playback().startOrResume();
}

// Readies a pass: the clock at now, and the periodic save's 5 s from there.
void beginPass(Stage& s) {
    simulatedNow = Clock::now();
    restartPeriodicSave(*s.window);
}

// One pass of the performance's ticks after beginPass, the clock moving 33 ms a tick; each
// tick's time in ms.
std::vector<double> tickPass(Stage& s) {
    std::vector<double> times;
    for (std::int64_t position : tickPositions()) {
        *simulatedNow += kTickInterval;
        s.player->setPosition(position);
        const auto start = Clock::now();
        s.window->playback().tick();
        times.push_back(millisecondsSince(start));
    }
    simulatedNow.reset();
    return times;
}

std::vector<double> decoderPass(Stage& s) {
    std::vector<double> times;
    s.decoderAlone.reset();
    for (std::int64_t position : tickPositions()) {
        const auto start = Clock::now();
        s.decoderAlone.renderUntil(static_cast<double>(position) / kTicksPerSecond);
        times.push_back(millisecondsSince(start));
    }
    return times;
}

void BM_PlaybackTickWithLyrics(benchmark::State& state) {
    Stage& s = stage();
    for (auto _ : state) {
        state.PauseTiming();
        beginPass(s);
        state.ResumeTiming();
        tickPass(s);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tickPositions().size()));
}
BENCHMARK(BM_PlaybackTickWithLyrics)->Unit(benchmark::kMillisecond);

void BM_DecoderStepAlone(benchmark::State& state) {
    Stage& s = stage();
    for (auto _ : state) {
        decoderPass(s);
        benchmark::DoNotOptimize(s.decoderAlone.pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tickPositions().size()));
}
BENCHMARK(BM_DecoderStepAlone)->Unit(benchmark::kMillisecond);

// The UI thread's own processor time, which a busy machine does not stretch.
Clock::duration threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// How late the ticks of a real-time run came: the latest tick, as ms later than 33 ms after the
// tick before it, and the most processor time the UI thread spent from one tick to the next
// (what the program itself can be blamed for when the machine is busy).
struct Lateness {
    double wallMs = 0;
    double busiestMs = 0;
};

// 30 s on the window's own 33 ms timer with the operator window shown, so that its repaints
// take their turns on the event loop; the audience's lyrics are painted after each tick that
// changed them, at full HD, as the window system would ask. Each tick that follows one which
// saved recovery is left out.
Lateness latenessOutsideSaves(Stage& s) {
    MainWindow& window = *s.window;
    window.show();
    jexo::desktop::LyricsSurface& lyrics = *window.audienceWindow()->lyricsImage();
    QImage audience(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QObject::disconnect(&window.playbackTimer(), &QTimer::timeout, &window,
                        &MainWindow::onPlaybackTimerTick);
    std::optional<Clock::time_point> previous;
    Clock::duration previousCpu{};
    bool previousSaved = false;
    Lateness late;
    const auto beyondInterval = [](Clock::duration span) {
        return std::chrono::duration<double, std::milli>(span - kTickInterval).count();
    };
    QObject::connect(&window.playbackTimer(), &QTimer::timeout, &window, [&] {
        const auto start = Clock::now();
        const Clock::duration cpu = threadCpuTime();
        if (previous && !previousSaved) {
            late.wallMs = std::max(late.wallMs, beyondInterval(start - *previous));
            late.busiestMs =
                std::max(late.busiestMs,
                         std::chrono::duration<double, std::milli>(cpu - previousCpu).count());
        }
        const std::uint64_t savesBefore = s.saves();
        const std::uint64_t uploadsBefore = lyrics.changedUploads();
        window.onPlaybackTimerTick();
        if (lyrics.changedUploads() != uploadsBefore) {
            const QRect area = lyrics.lastChangedArea();
            lyrics.render(&audience, area.topLeft(), QRegion(area));
        }
        previous = start;
        previousCpu = cpu;
        previousSaved = s.saves() != savesBefore;
    });
    restartPeriodicSave(window);
    s.player->follow();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(kPerformanceSeconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return late;
}

// Passes alternate between the tick and the decoder's step alone, so both meet the same machine
// load; each figure is the median of the passes' 99th percentiles.
void printFigures() {
    Stage& s = stage();
    std::vector<double> ticks, alone;
    for (int pass = 0; pass < 7; ++pass) {
        beginPass(s);
        ticks.push_back(percentile99(tickPass(s)));
        alone.push_back(percentile99(decoderPass(s)));
    }
    printFigure("playback_tick_p99_vs_decoder_step", median(ticks), median(alone));
    printFigure("playback_tick_p99_vs_goal", median(ticks), 2.0);
    const Lateness late = latenessOutsideSaves(s);
    printFigure("playback_tick_latest_vs_goal", late.wallMs, 50.0);
    // A tick 50 ms late comes 83 ms after the one before.
    printFigure("playback_tick_busiest_gap_vs_limit", late.busiestMs,
                static_cast<double>(kTickInterval.count()) + 50.0);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int result = jexo::bench::runBenchOrFigures(argc, argv, printFigures);
    theStage.reset();
    return result;
}
