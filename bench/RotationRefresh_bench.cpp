// The choice of the next eligible singer and the rotation list's refresh at
// the rotation's sizes: 1000 and 10000 singers with 10000 and 100000 queued
// entries.
//
// BM_NextEligibleSinger times the one pass over the queue (ours) and, side by
// side on the same event, the walk that scans the queue once per singer
// (ref). Two shapes of event: "spread", every singer with songs queued in
// turn; "tail", the first half of the rotation has sung and has nothing
// queued, as late in an evening, so the walk scans the whole queue for each
// of them. Every seventh singer is away. Both start each call with cold
// caches. Counters ours_us, ref_us and ratio = ours / ref.
//
// BM_RefreshRotationList times refreshRotationList on an offscreen operator
// window after the step that follows every performance: the first singer
// moved to the bottom of the rotation (every row moves). The reference is a
// plain QListWidget filled with the same row texts. Counters refresh_ms,
// fill_ms and ratio.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchWindowDeps.h"
#include "core/event/EventModel.h"
#include "core/event/NextEligibleSinger.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/StorePaths.h"

namespace {

using jexo::desktop::MainWindow;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// The walk as the rule is stated: per singer in rotation order, a scan of the
// queue for that singer's first entry.
const jexo::core::QueueEntry* walkPerSinger(const jexo::core::EventModel& model) {
    for (const jexo::core::Singer& singer : model.singers()) {
        if (singer.state != jexo::core::SingerState::Ready) continue;
        for (const jexo::core::QueueEntry& entry : model.queue()) {
            if (entry.singerId == singer.id) return &entry;
        }
    }
    return nullptr;
}

// Songs named like a library's ("Artist N - Title M"), a few hundred of them
// queued again and again; singers named "Singer N".
void fillEvent(jexo::core::EventModel& model, int singers, int queued, bool tail) {
    std::vector<std::uint32_t> songIds;
    for (int i = 0; i < 500; ++i) {
        const std::string artist = "Artist " + std::to_string((i * i) % 97);
        const std::string title = "Title " + std::to_string(i) + (i % 9 == 0 ? " (Live)" : "");
        songIds.push_back(model.addSong("/media/" + artist + "/" + artist + " - " + title + ".mp3",
                                        title, artist, "mp3"));
    }
    std::vector<std::uint32_t> singerIds;
    for (int i = 0; i < singers; ++i) {
        singerIds.push_back(model.addSinger("Singer " + std::to_string(i)));
        check(singerIds.back() != 0, "add singer");
        if (i % 7 == 3) model.setSingerState(singerIds.back(), jexo::core::SingerState::Away);
    }
    const int first = tail ? singers / 2 : 0;
    const int with = singers - first;
    for (int i = 0; i < queued; ++i) {
        check(model.enqueueForSinger(songIds[static_cast<std::size_t>(i * 13) % songIds.size()],
                                     singerIds[static_cast<std::size_t>(first + i % with)]) != 0,
              "enqueue");
    }
}

// Pushes the event out of the processor's caches, so that every size is read
// from memory as after the operator's last click; otherwise the small queues
// stay cached between iterations and the large ones do not.
void evictCaches() {
    static std::vector<std::uint64_t> sweep(64 * 1024 * 1024 / sizeof(std::uint64_t));
    std::uint64_t sum = 0;
    for (std::uint64_t& word : sweep) sum += ++word;
    benchmark::DoNotOptimize(sum);
}

double microseconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double, std::micro>(span).count();
}

void BM_NextEligibleSinger(benchmark::State& state) {
    const int singers = static_cast<int>(state.range(0));
    const int queued = static_cast<int>(state.range(1));
    const bool tail = state.range(2) != 0;
    jexo::core::EventModel model;
    fillEvent(model, singers, queued, tail);
    check(jexo::core::findNextEligibleSinger(model) == walkPerSinger(model), "the same entry");
    double ours = 0;
    double ref = 0;
    for (auto _ : state) {
        evictCaches();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(jexo::core::findNextEligibleSinger(model));
        const auto middle = std::chrono::steady_clock::now();
        evictCaches();
        const auto again = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(walkPerSinger(model));
        const auto end = std::chrono::steady_clock::now();
        ours += microseconds(middle - start);
        ref += microseconds(end - again);
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours / n;
    state.counters["ref_us"] = ref / n;
    state.counters["ratio"] = ours / ref;
}
BENCHMARK(BM_NextEligibleSinger)
    ->ArgNames({"singers", "queued", "tail"})
    ->ArgsProduct({{1000, 10000}, {10000, 100000}, {0, 1}})
    // The walk takes up to a second at the limits; a fixed count keeps the
    // run short.
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

class BenchFolder {
  public:
    BenchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "jexo-rotation-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        setenv("LOCALAPPDATA", path_.c_str(), 1);
        jexo::desktop::overrideSettingsFilePath(path_ + "/jexo.json");
    }
    ~BenchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }

  private:
    std::string path_;
};

void BM_RefreshRotationList(benchmark::State& state) {
    jexo::desktop::MainWindowDeps deps = jexo::bench::benchWindowDeps(nullptr);
    MainWindow window(std::move(deps));
    window.settings().setQuitProtectionEnabled(false);
    fillEvent(window.session().model(), static_cast<int>(state.range(0)),
              static_cast<int>(state.range(1)), false);
    window.lists().refreshRotationList(0);
    window.lists().refreshQueueList();
    const std::uint32_t selected = window.lists().selectedSingerId();

    QListWidget reference;
    double refresh = 0;
    double fill = 0;
    for (auto _ : state) {
        // The step after every performance: the singer on top goes to the
        // bottom.
        check(window.session().model().moveSingerBefore(
                  window.session().model().singers().front().id, 0),
              "move to bottom");
        const auto start = std::chrono::steady_clock::now();
        window.lists().refreshRotationList(selected);
        const auto refreshed = std::chrono::steady_clock::now();
        QStringList texts;
        const QListWidget& rows = *window.findChild<QListWidget*>(QStringLiteral("rotationList"));
        texts.reserve(rows.count());
        for (int i = 0; i < rows.count(); ++i) texts.push_back(rows.item(i)->text());
        const auto filling = std::chrono::steady_clock::now();
        reference.clear();
        reference.addItems(texts);
        const auto filled = std::chrono::steady_clock::now();
        refresh += microseconds(refreshed - start) / 1000.0;
        fill += microseconds(filled - filling) / 1000.0;
        state.SetIterationTime(std::chrono::duration<double>(refreshed - start).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["refresh_ms"] = refresh / n;
    state.counters["fill_ms"] = fill / n;
    state.counters["ratio"] = refresh / fill;
    window.session().setEditsLocked(true);  // no save at teardown
}
BENCHMARK(BM_RefreshRotationList)
    ->ArgNames({"singers", "queued"})
    ->ArgsProduct({{1000, 10000}, {10000, 100000}})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchFolder folder;
    QApplication application(argc, argv);
    return jexo::bench::runBench(argc, argv);
}
