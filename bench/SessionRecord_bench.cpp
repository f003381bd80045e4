// Recording one step of the session playback record in the operator window:
// what the UI thread spends (the event's snapshot, the step held, the record
// file's write handed to its thread) against the synchronous in-place write
// of the same record file that the UI thread would otherwise pay.
// Typical event: 50 singers, 500 queued, 300 history entries, 512 steps held;
// counters step_p95_ms, step_ms (mean), snapshot_ms (the median of the step
// document alone), ref_write_ms (the record file built
// and written verified on the calling thread), ratio = step_p95 / ref_write.
// At the event model's limits (10000 singers, 100000 queued, 100000 history):
// step_ms, snapshot_ms (the step document alone), held_peak_mib against
// bound_mib (256 MiB plus one step) and the process's peak RSS.
// The operator window is built offscreen over a temporary data folder.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchEvents.h"
#include "bench/BenchFigures.h"
#include "bench/BenchMain.h"
#include "bench/BenchWindowDeps.h"
#include "core/records/SessionRecord.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/records/SessionRecords.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/VerifiedFile.h"

namespace {

using jexo::bench::BenchFolder;
using jexo::bench::check;
using jexo::bench::fillBenchEvent;
using jexo::bench::millisecondsSince;
using jexo::desktop::MainWindow;
using jexo::desktop::SessionRecords;

constexpr double kMiB = 1024.0 * 1024.0;

BenchFolder& benchFolder() {
    static BenchFolder folder("jexo-records-bench-XXXXXX", BenchFolder::Settings::InFolder);
    return folder;
}

std::unique_ptr<MainWindow> makeWindow(const std::string& name, int singers, int queued,
                                       int history, int songs) {
    auto window = std::make_unique<MainWindow>(jexo::bench::benchWindowDeps(nullptr));
    window->settings().setQuitProtectionEnabled(false);
    window->session().setMediaFolder(benchFolder().path() + "/media-" + name);
    fillBenchEvent(window->session().model(), window->session().mediaFolder(), singers, queued,
                   history, songs);
    window->sessionRecords().toggleRecording();
    return window;
}

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_RecordStepTypical(benchmark::State& state) {
    auto window = makeWindow("typical", 50, 500, 300, 1000);
    SessionRecords& records = window->sessionRecords();
    while (records.steps().size() < jexo::core::kSessionRecordRollingLimit) {
        records.recordStep(QStringLiteral("move song up"));
    }
    std::vector<double> steps;
    std::vector<double> snapshots;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        records.recordStep(QStringLiteral("move song up"));
        const double ms = millisecondsSince(start);
        steps.push_back(ms);
        state.SetIterationTime(ms / 1000);

        const auto built = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(jexo::core::writeSessionStepJson(0, 0, "move song up", "",
                                                                  window->session().model(), {}));
        snapshots.push_back(millisecondsSince(built));
    }
    records.waitForWrites();
    check(records.steps().size() == jexo::core::kSessionRecordRollingLimit, "512 held");

    // The reference: the same record file built and written on this thread.
    std::vector<double> writes;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string text = jexo::core::writeSessionRecordFileJson(
            window->session().mediaFolder(), records.steps().stats(), records.steps().texts());
        check(jexo::desktop::writeFileReplaceVerified(jexo::desktop::sessionRecordJsonPath(), text),
              "reference write");
        writes.push_back(millisecondsSince(start));
    }
    std::sort(steps.begin(), steps.end());
    const double p95 = steps[steps.size() * 95 / 100];
    double sum = 0;
    for (double ms : steps) sum += ms;
    state.counters["step_p95_ms"] = p95;
    state.counters["step_ms"] = sum / static_cast<double>(steps.size());
    state.counters["ref_write_ms"] = jexo::bench::median(writes);
    state.counters["ratio"] = p95 / jexo::bench::median(writes);
    state.counters["snapshot_ms"] = jexo::bench::median(snapshots);
    state.counters["held_mib"] = static_cast<double>(records.steps().textBytes()) / kMiB;
}
BENCHMARK(BM_RecordStepTypical)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_RecordStepAtLimits(benchmark::State& state) {
    auto window = makeWindow("limits", 10000, 100000, 100000, 20000);
    SessionRecords& records = window->sessionRecords();
    double step = 0;
    double snapshot = 0;
    std::size_t heldPeak = 0;
    std::size_t largestStep = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        records.recordStep(QStringLiteral("move song up"));
        const double ms = millisecondsSince(start);
        step += ms;
        state.SetIterationTime(ms / 1000);
        heldPeak = std::max(heldPeak, records.steps().textBytes());
        largestStep = std::max(largestStep, records.steps().back().text->size());

        const auto built = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(jexo::core::writeSessionStepJson(0, 0, "move song up", "",
                                                                  window->session().model(), {}));
        snapshot += millisecondsSince(built);
    }
    records.waitForWrites();
    const double n = static_cast<double>(state.iterations());
    state.counters["step_ms"] = step / n;
    state.counters["snapshot_ms"] = snapshot / n;
    state.counters["held_steps"] = static_cast<double>(records.steps().size());
    state.counters["held_peak_mib"] = static_cast<double>(heldPeak) / kMiB;
    state.counters["bound_mib"] =
        static_cast<double>(jexo::core::kSessionRecordTextByteLimit + largestStep) / kMiB;
    state.counters["peak_rss_mib"] = peakRssMiB();
}
BENCHMARK(BM_RecordStepAtLimits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(16);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchFolder();
    QApplication application(argc, argv);
    return jexo::bench::runBench(argc, argv);
}
