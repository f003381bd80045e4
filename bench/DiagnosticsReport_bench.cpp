// The diagnostics report with a 500000-song synthetic library and the
// diagnostics overlay open: the UI thread's own processor time of a playback
// tick that refreshes the report (the window's clock is moved a second before
// each, so that every tick refreshes, and a singer is added before each, so
// that every refresh changes the text shown), beside
//  - the 2 ms goal;
//  - sizing the library's files on the UI thread at each refresh, as a
//    report that measured them every time would (one file status per
//    distinct media and lyrics path). The synthetic files do not exist, so
//    each status fails at once: the reference is a lower bound.
// Prints "name: ours=... ref=... ratio=..." lines, medians of 25 ticks and of
// 3 sizings. Runs offscreen over a temporary data folder; takes no arguments
// (the ones bench/run passes to every benchmark program are ignored).

#include <QApplication>
#include <QPlainTextEdit>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchEvents.h"
#include "bench/BenchFigures.h"
#include "bench/BenchWindowDeps.h"
#include "bench/SyntheticLibrary.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/library/LibrarySearch.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/tools/StandIns.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace jexo::desktop;

constexpr std::size_t kSongs = 500000;

// The calling thread's own processor time in ms, which a busy machine does
// not stretch.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the event loop until `done` holds; false after two minutes.
bool pumpUntil(const std::function<bool()>& done) {
    const auto start = Clock::now();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        libraryBackgroundPool()->waitForDone(10);
        if (jexo::bench::millisecondsSince(start) > 120000) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const jexo::bench::BenchFolder work("jexo-diagnostics-bench-XXXXXX",
                                        jexo::bench::BenchFolder::Settings::InFolder);
    const std::string media = work.path() + "/media";
    std::filesystem::create_directories(media);

    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    UiDispatcher dispatcher;
    Clock::time_point now = Clock::now();
    MainWindowDeps deps = jexo::bench::benchWindowDeps(&dispatcher);
    deps.steadyClock = [&now] { return now; };
    // Offscreen, the audience window's video element cannot draw.
    deps.makeAudienceAppWindow = [] { return std::make_unique<UnshownAppWindow>(); };
    auto window = std::make_unique<MainWindow>(std::move(deps));
    window->settings().setQuitProtectionEnabled(false);
    window->timings().setEnabled(true);
    // The posted start-up load finds no folder and ends.
    QCoreApplication::processEvents();

    window->session().setMediaFolder(media);
    std::vector<jexo::core::Song> songs = jexo::bench::makeSyntheticLibrary(kSongs);
    window->session().model().replaceLibrary(songs);
    window->library().refreshSnapshot();
    // The size of the files is measured off the UI thread; the word cache is
    // built meanwhile. Neither is part of a refresh.
    Library& library = window->library();
    if (!pumpUntil([&] {
            return library.snapshot()->fileBytes().has_value() && library.commonCacheReady();
        })) {
        std::fprintf(stderr, "the library did not settle\n");
        return 1;
    }
    window->show();
    window->openDiagnosticsOverlay();
    QCoreApplication::processEvents();
    QPlainTextEdit* report =
        window->findChild<QPlainTextEdit*>(QStringLiteral("diagnosticsReportText"));
    if (report == nullptr || !report->toPlainText().contains(QStringLiteral("500000 tracks"))) {
        std::fprintf(stderr, "the report does not show the library\n");
        return 1;
    }

    std::vector<double> ours;
    for (int run = 0; run < 25; ++run) {
        // A singer more each time, so that every refresh changes the text the
        // overlay shows, as it does while phones queue.
        window->session().model().addSinger("Singer " + std::to_string(run));
        QCoreApplication::processEvents();
        now += std::chrono::seconds(1);
        const double start = threadCpuMs();
        window->onPlaybackTimerTick();
        ours.push_back(threadCpuMs() - start);
    }
    std::vector<double> sizing;
    for (int run = 0; run < 3; ++run) {
        const double start = threadCpuMs();
        const std::uint64_t bytes = totalLibraryFileBytes(window->session().model().songs());
        sizing.push_back(threadCpuMs() - start);
        if (bytes != 0) std::fprintf(stderr, "unexpected files: %llu bytes\n", bytes + 0ULL);
    }
    jexo::bench::printFigure("diagnostics_refresh_tick_cpu_vs_goal", jexo::bench::median(ours),
                             2.0);
    jexo::bench::printFigure("diagnostics_refresh_tick_cpu_vs_sizing_files",
                             jexo::bench::median(ours), jexo::bench::median(sizing));

    window.reset();
    libraryBackgroundPool()->waitForDone();
    return 0;
}
