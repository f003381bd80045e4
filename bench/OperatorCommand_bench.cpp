// One operator command end to end (a queued song moved up one place: edit
// guard, undo boundary, model change, commit with its step record, lists,
// recovery save, status message) against the recovery save alone of the same
// event, alternately within one run. Typical event: 25 singers, 40 queued,
// 150 history entries; large: 1000 singers, 10000 queued, 20000 history.
// Counters: cmd_ms and save_ms (means), ratio = cmd / save; road_ms, the
// command's road without its save timed on its own, and outside_share =
// road / cmd, the part of the command not spent in its save.
// The operator window is built offscreen over a temporary data folder.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchEvents.h"
#include "bench/BenchMain.h"
#include "bench/BenchWindowDeps.h"
#include "core/event/EventModel.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/StorePaths.h"

namespace {

using jexo::bench::BenchFolder;
using jexo::bench::check;
using jexo::bench::fillBenchEvent;
using jexo::bench::secondsOf;
using jexo::desktop::EventCommand;
using jexo::desktop::MainWindow;

BenchFolder& benchFolder() {
    static BenchFolder folder("jexo-command-bench-XXXXXX", BenchFolder::Settings::InFolder);
    return folder;
}

// A window over an event whose songs are files of a media tree
// "Artist N/Artist N - Song M.mp3", with a performance playing.
std::unique_ptr<MainWindow> makeWindow(const std::string& name, int singers, int queued,
                                       int history, int songs) {
    jexo::desktop::MainWindowDeps deps = jexo::bench::benchWindowDeps(nullptr);
    auto window = std::make_unique<MainWindow>(std::move(deps));
    window->settings().setQuitProtectionEnabled(false);
    jexo::core::EventModel& model = window->session().model();
    window->session().setMediaFolder(benchFolder().path() + "/media-" + name);
    fillBenchEvent(model, window->session().mediaFolder(), singers, queued, history, songs);
    check(window->session().recovery().saveAfterAction(), "first save");
    return window;
}

void commandAgainstSave(benchmark::State& state, MainWindow& window) {
    // Two entries of one singer: moving the later one up swaps them, so the
    // command alternates between the two and the event stays the same size.
    std::vector<std::uint32_t> entries;
    const std::uint32_t singerId = window.session().model().queue().front().singerId;
    for (const jexo::core::QueueEntry& entry : window.session().model().queue()) {
        if (entry.singerId == singerId) entries.push_back(entry.id);
    }
    check(entries.size() >= 2, "a singer with two queued songs");
    const std::uint32_t later = entries[1];
    const std::uint32_t earlier = entries[0];

    double command = 0;
    double save = 0;
    double road = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (window.session().canEditEvent()) {
            EventCommand move;
            move.label = QStringLiteral("move song up");
            move.change = [&window, later] {
                return window.session().model().moveQueuedEntry(later, -1);
            };
            move.refusedMessage = QStringLiteral("Could not move the song up.");
            move.doneMessage = QStringLiteral("Song moved up.");
            check(window.session().runEventCommand(std::move(move)), "command");
        }
        const auto commanded = std::chrono::steady_clock::now();
        check(window.session().recovery().saveAfterAction(), "save");
        const auto saved = std::chrono::steady_clock::now();
        // The road without its save, timed on its own (it moves the pair
        // back): the difference of two disk-bound times above is too noisy
        // to show a share of a few per cent.
        {
            jexo::desktop::UndoBoundary boundary =
                window.session().beginUndoBoundary(QStringLiteral("move song up"));
            check(window.session().model().moveQueuedEntry(earlier, -1), "move back");
            check(window.session().commitUndoBoundary(std::move(boundary)), "commit");
            window.lists().refreshAll();
            window.setStatus(QStringLiteral("Song moved up."));
        }
        const auto roadDone = std::chrono::steady_clock::now();
        command += secondsOf(commanded - start);
        save += secondsOf(saved - commanded);
        road += secondsOf(roadDone - saved);
        state.SetIterationTime(secondsOf(commanded - start));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cmd_ms"] = command / n * 1000;
    state.counters["save_ms"] = save / n * 1000;
    state.counters["ratio"] = save > 0 ? command / save : 0;
    state.counters["road_ms"] = road / n * 1000;
    state.counters["outside_share"] = command > 0 ? road / command : 0;
    state.counters["undo_entries"] = static_cast<double>(window.session().undoRecords().size());
}

// The windows are built on first use and destroyed before the application.
std::unique_ptr<MainWindow> typical;
std::unique_ptr<MainWindow> large;

MainWindow& typicalWindow() {
    if (!typical) typical = makeWindow("typical", 25, 40, 150, 400);
    return *typical;
}

MainWindow& largeWindow() {
    if (!large) large = makeWindow("large", 1000, 10000, 20000, 5000);
    return *large;
}

void BM_MoveQueuedSongUpTypical(benchmark::State& state) {
    commandAgainstSave(state, typicalWindow());
}
BENCHMARK(BM_MoveQueuedSongUpTypical)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MoveQueuedSongUpLarge(benchmark::State& state) { commandAgainstSave(state, largeWindow()); }
BENCHMARK(BM_MoveQueuedSongUpLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchFolder();
    QApplication application(argc, argv);
    const int result = jexo::bench::runBench(argc, argv);
    typical.reset();
    large.reset();
    return result;
}
