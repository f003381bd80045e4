// The operator history for a typical event (40 singers, 200 queue entries)
// and at the event limits (10000 singers, 100000 queue entries):
//  - moveStep: one whole undo step for a queue move (begin, the move, commit),
//    with 512 steps already held; its residentBytes counter is the history's
//    estimate after 512 such steps. Goal: under 0.2 ms for the typical event
//    and under 16 ms (half a 33 ms playback tick) at the limits.
//  - undoMove, redoMove: taking that step back and again.
//  - deleteSingerStep, deleteSingerUndo: the largest single step, deleting a
//    singer who owns every queue entry, and its undo; deltaBytes is the
//    estimate of that one step.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/event/EventModel.h"
#include "core/event/OperatorHistory.h"
#include "core/event/OperatorHistorySnapshot.h"

namespace {

using jexo::core::EventModel;
using jexo::core::OperatorHistory;
using jexo::core::OperatorHistorySnapshot;
using jexo::core::Singer;
using jexo::core::SnapshotQueueItem;
using jexo::core::Song;

constexpr std::uint32_t kSongs = 1000;

// An event with `singers` singers and `entries` queue entries over 1000
// library songs. The entries go round the rotation, or all belong to the
// first singer when `oneOwner` is set.
EventModel event(std::int64_t singers, std::int64_t entries, bool oneOwner) {
    EventModel model;
    for (std::uint32_t i = 1; i <= kSongs; ++i) {
        const std::string name = "song-" + std::to_string(i);
        model.insertSong(
            Song{0, "/media/karaoke/Artist - " + name + ".mp4", name, "Artist", "mp4", ""});
    }
    OperatorHistorySnapshot snapshot;
    for (std::int64_t i = 1; i <= singers; ++i) {
        snapshot.singers.push_back(
            Singer{static_cast<std::uint32_t>(i), "Singer number " + std::to_string(i)});
    }
    for (std::int64_t i = 0; i < entries; ++i) {
        const auto singer = static_cast<std::uint32_t>(oneOwner ? 1 : i % singers + 1);
        snapshot.queue.push_back(SnapshotQueueItem{static_cast<std::uint32_t>(i + 1), singer,
                                                   static_cast<std::uint32_t>(i % kSongs + 1)});
    }
    snapshot.nextSingerId = static_cast<std::int32_t>(singers + 1);
    snapshot.nextQueueEntryId = static_cast<std::int32_t>(entries + 1);
    if (!model.applyHistorySnapshot(std::move(snapshot))) {
        std::abort();
    }
    return model;
}

// One queue move inside a transaction: an entry in the middle of the queue
// changes places with its singer's next entry, or back again.
void moveStepOn(OperatorHistory& history, EventModel& model, std::uint32_t entry, int& direction) {
    history.begin(model);
    model.moveQueuedEntry(entry, direction);
    history.commit(model);
    direction = -direction;
}

std::uint32_t middleEntry(const EventModel& model) {
    return model.queue()[model.queue().size() / 2].id;
}

void moveStep(benchmark::State& state) {
    EventModel model = event(state.range(0), state.range(1), false);
    OperatorHistory history;
    const std::uint32_t entry = middleEntry(model);
    int direction = 1;
    for (std::uint64_t i = 0; i < jexo::core::kMaxOperatorUndoEntries; ++i) {
        moveStepOn(history, model, entry, direction);
    }
    for (auto _ : state) {
        moveStepOn(history, model, entry, direction);
    }
    state.counters["undoSteps"] = static_cast<double>(history.undoCount());
    state.counters["residentBytes"] = static_cast<double>(history.residentBytes());
}

// Times undo (or redo) of the history's newest step, taking it again (or
// back) outside the timing.
void timeUndoOrRedo(benchmark::State& state, OperatorHistory& history, EventModel& model,
                    bool undo) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(undo ? history.undo(model) : history.redo(model));
        state.PauseTiming();
        benchmark::DoNotOptimize(undo ? history.redo(model) : history.undo(model));
        state.ResumeTiming();
    }
}

void undoMove(benchmark::State& state) {
    EventModel model = event(state.range(0), state.range(1), false);
    OperatorHistory history;
    int direction = 1;
    moveStepOn(history, model, middleEntry(model), direction);
    timeUndoOrRedo(state, history, model, true);
}

void redoMove(benchmark::State& state) {
    EventModel model = event(state.range(0), state.range(1), false);
    OperatorHistory history;
    int direction = 1;
    moveStepOn(history, model, middleEntry(model), direction);
    history.undo(model);
    timeUndoOrRedo(state, history, model, false);
}

// Deleting the singer who owns every entry, as one step.
void deleteOwnerStep(OperatorHistory& history, EventModel& model) {
    history.begin(model);
    model.deleteSinger(1);
    history.commit(model);
}

void deleteSingerStep(benchmark::State& state) {
    EventModel model = event(state.range(0), state.range(1), true);
    OperatorHistory history;
    for (auto _ : state) {
        deleteOwnerStep(history, model);
        state.PauseTiming();
        history.undo(model);
        state.ResumeTiming();
    }
    history.redo(model);
    state.counters["deltaBytes"] = static_cast<double>(history.deltaBytes());
}

void deleteSingerUndo(benchmark::State& state) {
    EventModel model = event(state.range(0), state.range(1), true);
    OperatorHistory history;
    deleteOwnerStep(history, model);
    timeUndoOrRedo(state, history, model, true);
}

void typicalAndLimits(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"singers", "entries"})->Args({40, 200})->Args({10000, 100000});
    bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(moveStep)->Apply(typicalAndLimits);
BENCHMARK(undoMove)->Apply(typicalAndLimits);
BENCHMARK(redoMove)->Apply(typicalAndLimits);
BENCHMARK(deleteSingerStep)->Apply(typicalAndLimits);
BENCHMARK(deleteSingerUndo)->Apply(typicalAndLimits);

}  // namespace

BENCHMARK_MAIN();
