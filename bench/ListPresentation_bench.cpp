// Refreshing the operator window's lists after one queued song moved, against
// filling the same widgets from scratch with the same rows, alternately
// within one run. Limits: 10000 singers, 10000 queued songs, 100000 history
// entries (2000 shown); typical: 25 singers, 40 queued, 150 history. The
// window is shown offscreen and the event loop runs after each pass, so the
// lists' layout and painting count too.
// Counters (means per pass): refresh_ms and fill_ms, ratio = refresh / fill;
// where the refresh goes: rotation_ms, queue_ms, history_ms, upnext_ms,
// paint_ms (the event loop after it); rows_ms, building every row text of
// the pass alone without any widget.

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

#include "bench/BenchEvents.h"
#include "bench/BenchMain.h"
#include "bench/BenchWindowDeps.h"
#include "bench/SyntheticLibrary.h"
#include "core/event/EventModel.h"
#include "platform/qt/lists/ListRowTexts.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/StorePaths.h"

namespace {

using jexo::bench::BenchFolder;
using jexo::bench::check;
using jexo::desktop::MainWindow;
using Clock = std::chrono::steady_clock;

double msOf(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

const char* const kGiven[] = {"Maya",  "Jonas", "Priya", "Tomás",  "Hannah", "Dev",   "Inès",
                              "Kwame", "Lucy",  "Oskar", "Aisha",  "Ravi",   "Greta", "Mateo",
                              "Chloé", "Sam",   "Yuki",  "Fatima", "Ben",    "Lena"};
const char* const kFamily[] = {"Okafor", "Lindqvist", "Raman",  "Ibáñez",  "Cole",   "Patel",
                               "Moreau", "Mensah",    "Tran",   "Nowak",   "Bello",  "Shah",
                               "Holm",   "Silva",     "Martin", "O'Neill", "Tanaka", "Zahra"};

// A window over an event of that size: a library of realistic names, singers
// each with a name and a number, some away or skipped, the first singer with
// three queued songs, a performance playing and the history full of the
// evening so far.
std::unique_ptr<MainWindow> makeWindow(int singers, int queued, int history) {
    jexo::desktop::MainWindowDeps deps = jexo::bench::benchWindowDeps(nullptr);
    auto window = std::make_unique<MainWindow>(std::move(deps));
    window->settings().setQuitProtectionEnabled(false);
    window->session().setEditsLocked(true);
    jexo::core::EventModel& model = window->session().model();
    std::vector<std::uint32_t> songIds;
    for (jexo::core::Song& song : jexo::bench::makeSyntheticLibrary(20000)) {
        songIds.push_back(model.insertSong(std::move(song)));
    }
    jexo::bench::NameRandom random(7);
    std::vector<std::uint32_t> singerIds;
    for (int i = 0; i < singers; ++i) {
        std::string name = std::string(random.pick(kGiven)) + " " + random.pick(kFamily);
        if (i >= 50) name.append(" ").append(std::to_string(i));
        singerIds.push_back(model.addSinger(name));
        if (i % 11 == 5) {
            model.setSingerState(singerIds.back(), i % 2 ? jexo::core::SingerState::Away
                                                         : jexo::core::SingerState::Skipped);
        }
    }
    for (int i = 0; i < history; ++i) {
        model.restoreHistoryEntry(songIds[random.below(20000)],
                                  static_cast<std::int32_t>(singerIds[random.below(singers)]), "",
                                  1700000000.0 + i * 240.5);
    }
    for (int i = 0; i < queued; ++i) {
        const std::uint32_t singer = i < 3 ? singerIds[0] : singerIds[random.below(singers)];
        model.enqueueForSinger(songIds[random.below(20000)], singer);
    }
    for (int i = 0; i < queued; i += 3) {
        const auto& song = model.queue()[static_cast<std::size_t>(i)].song;
        window->lists().queueDurations().cache[song.id] = {song.path, 120 + i % 300};
    }
    // One more performance from someone other than the first singer goes on stage.
    check(model.advanceForSinger(singerIds[1 % singers]), "load a performance");
    check(model.setPlaybackStatus(jexo::core::PlaybackStatus::Playing), "play");
    window->resize(1280, 800);
    window->show();
    window->lists().refreshRotationList(singerIds[0]);
    window->lists().refreshHistoryList();
    QApplication::processEvents();
    return window;
}

void clearLists(MainWindow& window) {
    window.findChild<QListWidget*>(QStringLiteral("rotationList"))->clear();
    window.findChild<QListWidget*>(QStringLiteral("queueList"))->clear();
    // Lists without rows are filled afresh by their next refresh.
    window.findChild<QListWidget*>(QStringLiteral("historyList"))->clear();
}

// What a queue command refreshes after it changed the event.
void refreshAll(MainWindow& window, std::uint32_t singerId, double* rotation, double* queue,
                double* history, double* upNext, double* paint) {
    const auto t0 = Clock::now();
    window.lists().refreshRotationList(singerId);
    const auto t1 = Clock::now();
    window.lists().refreshQueueList();
    const auto t2 = Clock::now();
    window.lists().refreshHistoryList();
    const auto t3 = Clock::now();
    window.lists().refreshUpNextPanel();
    const auto t4 = Clock::now();
    QApplication::processEvents();
    const auto t5 = Clock::now();
    *rotation += msOf(t1 - t0);
    *queue += msOf(t2 - t1);
    *history += msOf(t3 - t2);
    *upNext += msOf(t4 - t3);
    *paint += msOf(t5 - t4);
}

// Every row text one pass shows, built without a widget.
void buildRowTexts(const MainWindow& window, std::uint32_t singerId) {
    const jexo::core::EventModel& model = window.session().model();
    std::vector<std::string> texts;
    for (const jexo::core::Singer& singer : model.singers()) {
        texts.push_back(jexo::desktop::rotationRowText(singer.name, 1, {}));
    }
    std::size_t row = 0;
    for (const jexo::core::QueueEntry& entry : model.queue()) {
        if (entry.singerId != singerId) continue;
        texts.push_back(
            jexo::desktop::queueRowText(++row, entry.song,
                                        jexo::desktop::cachedDurationSeconds(
                                            window.lists().queueDurations().cache, entry.song)));
    }
    const auto& history = model.history();
    for (std::size_t i = jexo::desktop::historyRowsSkipped(history.size()); i < history.size();
         ++i) {
        const jexo::core::Song* song = model.findSong(history[i].song.id);
        texts.push_back(jexo::desktop::historyRowText(
            history[i], song != nullptr && song->path == history[i].song.path));
    }
    benchmark::DoNotOptimize(texts);
}

void refreshAgainstFill(benchmark::State& state, MainWindow& window) {
    const std::uint32_t singerId = window.session().model().singers()[0].id;
    double refresh = 0, fill = 0, rotation = 0, queue = 0, history = 0, upNext = 0, paint = 0;
    double rows = 0, ignored = 0;
    for (auto _ : state) {
        // The singer's second song moves up one place, then back next time.
        std::vector<std::uint32_t> own;
        for (const auto& entry : window.session().model().queue()) {
            if (entry.singerId == singerId) own.push_back(entry.id);
        }
        check(own.size() >= 2 && window.session().model().moveQueuedEntry(own[1], -1), "move");

        const auto start = Clock::now();
        refreshAll(window, singerId, &rotation, &queue, &history, &upNext, &paint);
        const auto refreshed = Clock::now();
        clearLists(window);
        refreshAll(window, singerId, &ignored, &ignored, &ignored, &ignored, &ignored);
        const auto filled = Clock::now();
        buildRowTexts(window, singerId);
        const auto built = Clock::now();
        refresh += msOf(refreshed - start);
        fill += msOf(filled - refreshed);
        rows += msOf(built - filled);
        state.SetIterationTime(msOf(refreshed - start) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["refresh_ms"] = refresh / n;
    state.counters["fill_ms"] = fill / n;
    state.counters["ratio"] = fill > 0 ? refresh / fill : 0;
    state.counters["rotation_ms"] = rotation / n;
    state.counters["queue_ms"] = queue / n;
    state.counters["history_ms"] = history / n;
    state.counters["upnext_ms"] = upNext / n;
    state.counters["paint_ms"] = paint / n;
    state.counters["rows_ms"] = rows / n;
}

std::unique_ptr<MainWindow> typical;
std::unique_ptr<MainWindow> limits;

void BM_RefreshListsTypical(benchmark::State& state) {
    if (!typical) typical = makeWindow(25, 40, 150);
    refreshAgainstFill(state, *typical);
}
BENCHMARK(BM_RefreshListsTypical)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_RefreshListsAtLimits(benchmark::State& state) {
    if (!limits) limits = makeWindow(10000, 10000, 100000);
    refreshAgainstFill(state, *limits);
}
BENCHMARK(BM_RefreshListsAtLimits)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchFolder folder("jexo-lists-bench-XXXXXX", BenchFolder::Settings::InFolder);
    QApplication application(argc, argv);
    const int result = jexo::bench::runBench(argc, argv);
    typical.reset();
    limits.reset();
    return result;
}
