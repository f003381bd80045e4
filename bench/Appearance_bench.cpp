// The operator's look changed while an event runs: the accent, the skin, the
// base font size, and a changed settings file applied (accent and font size), on
// an offscreen operator window over a typical event (25 singers, 40 queued, 150
// history entries, 2000 songs). The window is never shown, so every part of it,
// the pages behind others too, takes the change at once rather than when it is
// next shown: the dearest case. Each pass is timed to the end of the event
// processing that follows it and a paint of the whole window into a picture,
// so polish, layout and painting count; the settings file write of the panel's
// handlers is not part of it (the look is applied directly), the apply of a
// changed file includes its local settings mirror.
// The reference is one such paint of the same window without a change.
// Counters ms (median), p99_ms, ratio = ms / repaint, and goal_ms beside
// them: a change repaints within one frame, 16.7 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchEvents.h"
#include "bench/BenchFigures.h"
#include "bench/BenchMain.h"
#include "bench/BenchWindowDeps.h"
#include "platform/qt/operator/MainWindow.h"

namespace {

constexpr double kOneFrameMs = 16.7;

using jexo::bench::BenchFolder;
using jexo::bench::fillBenchEvent;
using jexo::desktop::ApplicationSettings;
using jexo::desktop::MainWindow;

BenchFolder& benchFolder() {
    static BenchFolder folder("jexo-appearance-bench-XXXXXX", BenchFolder::Settings::InFolder);
    return folder;
}

std::unique_ptr<MainWindow> makeWindow() {
    auto window = std::make_unique<MainWindow>(jexo::bench::benchWindowDeps(nullptr));
    window->settings().setQuitProtectionEnabled(false);
    window->session().setMediaFolder(benchFolder().path() + "/media");
    fillBenchEvent(window->session().model(), window->session().mediaFolder(), 25, 40, 150, 2000);
    window->lists().refreshAll();
    // Offscreen, a shown window with an OpenGL widget cannot be drawn: the
    // audience window stays hidden and the operator window is painted into
    // a picture.
    window->audienceWindow()->hide();
    QApplication::processEvents();
    window->grab();
    return window;
}

double paintMs(MainWindow& window) {
    const auto start = std::chrono::steady_clock::now();
    window.grab();
    return jexo::bench::millisecondsSince(start);
}

// Times `change(pass)` followed by the event processing it causes.
void timeLook(benchmark::State& state, const std::function<void(MainWindow&, int)>& change) {
    std::unique_ptr<MainWindow> window = makeWindow();
    std::vector<double> passes;
    std::vector<double> repaints;
    int pass = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        change(*window, pass++);
        QApplication::processEvents();
        window->grab();
        passes.push_back(jexo::bench::millisecondsSince(start));
        repaints.push_back(paintMs(*window));
        state.SetIterationTime(passes.back() / 1000.0);
    }
    const double ms = jexo::bench::median(passes);
    state.counters["ms"] = ms;
    state.counters["p99_ms"] = jexo::bench::percentile99(passes);
    state.counters["ratio"] = ms / jexo::bench::median(repaints);
    state.counters["goal_ms"] = kOneFrameMs;
    window->session().setEditsLocked(true);  // no save at teardown
}

// Cycles one look value of the preferences through `values` and applies it.
void cycleLook(benchmark::State& state, QString jexo::desktop::Preferences::*field,
               std::vector<QString> values) {
    timeLook(state, [field, values](MainWindow& window, int pass) {
        window.settings().preferencesInForce().*field = values[pass % values.size()];
        window.appearance().applyThemeResources();
    });
}

void BM_AccentChange(benchmark::State& state) {
    cycleLook(state, &jexo::desktop::Preferences::accent, {"blue", "indigo", "teal"});
}
BENCHMARK(BM_AccentChange)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SkinChange(benchmark::State& state) {
    cycleLook(state, &jexo::desktop::Preferences::skinPreset, {"default", "midnight", "stage"});
}
BENCHMARK(BM_SkinChange)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// The base font size stepped through the sizes a host picks, as the panel's
// font-size box puts each in force.
void BM_FontSizeChange(benchmark::State& state) {
    timeLook(state, [](MainWindow& window, int pass) {
        constexpr int kSizes[] = {12, 14, 20};
        window.settings().preferencesInForce().applicationFontSize = kSizes[pass % 3];
        window.appearance().applyFontSize();
    });
}
BENCHMARK(BM_FontSizeChange)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChangedSettingsFileApply(benchmark::State& state) {
    timeLook(state, [](MainWindow& window, int pass) {
        ApplicationSettings file = window.settings().snapshotSettings();
        file.accent = pass % 2 == 0 ? QStringLiteral("teal") : QStringLiteral("blue");
        file.fontSize = pass % 2 == 0 ? 16 : 14;
        window.preferencesPanel().applyChangedSettingsFile(file);
    });
}
BENCHMARK(BM_ChangedSettingsFileApply)
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchFolder();
    QApplication application(argc, argv);
    return jexo::bench::runBench(argc, argv);
}
