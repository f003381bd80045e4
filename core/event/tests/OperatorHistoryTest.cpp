/*
 * Tests OperatorHistory, an undo and redo log that records one step for each begin and commit pair
 * over an EventModel. The fixture builds a small model with ModelBuilder. Its step helper opens a
 * transaction, applies a lambda and returns what commit reports, and expectCounts checks both
 * stack sizes. Tests compare TrackedState snapshots taken before and after undo and redo. They
 * cover these cases: only one transaction may be open at a time, commits that change nothing
 * tracked, the step and byte limits, changes made outside a transaction, cancel, id counters,
 * playback-gated steps, singer states and memory accounting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/event/EventModel.h"
#include "core/event/OperatorHistory.h"
#include "core/testing/ModelBuilder.h"
#include "core/testing/TrackedState.h"

namespace jexo::core {
namespace {

using namespace testsupport;

class OperatorHistoryTest : public ::testing::Test {
  protected:
    // Runs `change` inside a transaction and returns what the commit reports.
    bool step(const std::function<void(EventModel&)>& change) {
        // EXPECT is used here rather than ASSERT because gtest's ASSERT macros only work in
        // functions returning void; if begin fails, the commit still runs and its result reaches
        // the caller.
        EXPECT_TRUE(history.begin(model));
        change(model);
        return history.commit(model);
    }
    void expectCounts(std::size_t undo, std::size_t redo) {
        EXPECT_EQ(history.undoCount(), undo);
        EXPECT_EQ(history.redoCount(), redo);
    }

    // A fresh model is built for every test; its singers hold ids 1 to 3, since the first added
    // singer later gets id 4.
    EventModel model = ModelBuilder().songs("1 2 3").queue("A1 B2").singers("C").build();
    OperatorHistory history;
};

TEST_F(OperatorHistoryTest, OneTransactionAtATimeAndNoStepsWhileOpen) {
    // A commit with no open transaction fails and records nothing, as the count of 1 below shows.
    EXPECT_FALSE(history.commit(model));
    ASSERT_TRUE(step([](EventModel& m) { m.addSinger("D"); }));
    ASSERT_TRUE(history.begin(model));
    // While a transaction is open, a second begin is refused, and so are undo and redo, without
    // changing either count.
    EXPECT_FALSE(history.begin(model));
    EXPECT_TRUE(history.isTransactionOpen());
    EXPECT_FALSE(history.undo(model));
    EXPECT_FALSE(history.redo(model));
    expectCounts(1, 0);
    model.addSinger("E");
    EXPECT_TRUE(history.commit(model));
    EXPECT_FALSE(history.isTransactionOpen());
    expectCounts(2, 0);
}

TEST_F(OperatorHistoryTest, CommitThatChangedNothingTrackedKeepsRedoSteps) {
    const TrackedState start = trackedState(model);
    ASSERT_TRUE(step([](EventModel& m) { m.addSinger("D"); }));
    const TrackedState added = trackedState(model);
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(trackedState(model), start);

    // Changing only the music volume is not tracked, so the commit returns false and closes the
    // transaction. Unlike a tracked commit, it keeps the redo step.
    EXPECT_FALSE(step([](EventModel& m) { m.setMusicVolume(0.2); }));
    EXPECT_FALSE(history.isTransactionOpen());
    expectCounts(0, 1);
    ASSERT_TRUE(history.redo(model));
    EXPECT_EQ(trackedState(model), added);

    ASSERT_TRUE(history.undo(model));
    // A tracked commit after an undo clears the pending redo step.
    EXPECT_TRUE(step([](EventModel& m) { m.renameSinger(1, "Ann"); }));
    expectCounts(1, 0);
}

TEST_F(OperatorHistoryTest, ClearingRedoKeepsTheUndoStepsUsable) {
    const TrackedState start = trackedState(model);
    ASSERT_TRUE(step([](EventModel& m) { m.addSinger("D"); }));
    ASSERT_TRUE(step([](EventModel& m) { m.addSinger("E"); }));
    ASSERT_TRUE(history.undo(model));
    // clearRedo drops the redo step but leaves the undo step for singer D intact.
    history.clearRedo();
    expectCounts(1, 0);
    EXPECT_FALSE(history.redo(model));
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(trackedState(model), start);
    expectCounts(0, 1);
}

TEST_F(OperatorHistoryTest, KeepsTheNewest512Steps) {
    // Runs 513 commits, i from 0 to 512; the oldest step is dropped, so 512 undos stop at name N0
    // rather than the built name.
    for (int i = 0; i <= 512; ++i) {
        ASSERT_TRUE(step([i](EventModel& m) { m.renameSinger(1, "N" + std::to_string(i)); }));
    }
    expectCounts(512, 0);
    // The dropped step still counts as recorded: a mirror of the steps would
    // otherwise miss a commit made at the limit.
    EXPECT_EQ(history.recordedStepCount(), 513u);
    for (int i = 0; i < 512; ++i) {
        ASSERT_TRUE(history.undo(model));
    }
    EXPECT_FALSE(history.undo(model));
    EXPECT_EQ(rotationText(model), "N0 B C");
    expectCounts(0, 512);
}

TEST_F(OperatorHistoryTest, ByteLimitDropsOldStepsButKeepsTheNewest) {
    const auto rename = [this](char fill, std::size_t mebibytes) {
        return step([&](EventModel& m) {
            // mebibytes << 20 turns MiB into bytes; each rename stores the old and new names, so a
            // step costs the sum of both.
            EventModelTestAccess::setSingerName(m, 2, std::string(mebibytes << 20, fill));
        });
    };
    // Each step holds the name before and after: 30, 60, 60 MiB.
    ASSERT_TRUE(rename('x', 30));
    // The steps so far total about 90 MiB, and both are kept.
    ASSERT_TRUE(rename('y', 30));
    expectCounts(2, 0);
    // A third step brings the total to about 150 MiB; the oldest 30 MiB step is dropped, and the
    // remaining 120 MiB is kept.
    ASSERT_TRUE(rename('z', 30));
    expectCounts(2, 0);
    EXPECT_LE(history.deltaBytes(), kOperatorHistoryByteLimit);

    // 30 + 100 MiB is alone above the limit, and is kept alone.
    ASSERT_TRUE(rename('w', 100));
    expectCounts(1, 0);
    EXPECT_GT(history.deltaBytes(), kOperatorHistoryByteLimit);
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(model.findSinger(3)->name, std::string(30 << 20, 'z'));
}

TEST_F(OperatorHistoryTest, ChangeOutsideATransactionForgetsEveryStep) {
    ASSERT_TRUE(step([](EventModel& m) { m.addSinger("D"); }));
    ASSERT_TRUE(step([](EventModel& m) { m.addSinger("E"); }));
    ASSERT_TRUE(history.undo(model));
    // Removing a queue entry outside a transaction makes the model differ from what the history
    // expects; the next undo then clears both stacks and leaves the model alone.
    model.removeQueuedEntry(entryIdOf(model, "B2"));
    const TrackedState changed = trackedState(model);

    EXPECT_FALSE(history.undo(model));
    expectCounts(0, 0);
    EXPECT_EQ(trackedState(model), changed);
    // The changed model is the new starting point.
    ASSERT_TRUE(step([](EventModel& m) { m.addSinger("F"); }));
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(trackedState(model), changed);
}

TEST_F(OperatorHistoryTest, CancelLeavesTheChangeAndTheNextBeginStartsAfresh) {
    ASSERT_TRUE(step([](EventModel& m) { m.addSinger("D"); }));
    ASSERT_TRUE(history.begin(model));
    // The rename happens inside the transaction, but cancel discards the transaction, so the model
    // keeps "Ann" and no step records it.
    model.renameSinger(1, "Ann");
    history.cancel();
    EXPECT_FALSE(history.isTransactionOpen());
    EXPECT_EQ(rotationText(model), "Ann B C D");

    // The uncommitted rename counts as an outside change, so this begin forgets the earlier step
    // for singer D.
    ASSERT_TRUE(history.begin(model));
    expectCounts(0, 0);
    history.cancel();
}

TEST_F(OperatorHistoryTest, ReplacedModelKeepsIdsAboveEveryRememberedOne) {
    ASSERT_TRUE(step([](EventModel& m) {
        m.addSinger("D");
        m.enqueueForSinger(1, 4);
    }));
    // The counters are read after a step that added a singer and a queue entry, so they exceed
    // every id the history remembers.
    const std::uint32_t nextSinger = model.nextSingerId();
    const std::uint32_t nextEntry = model.nextQueueEntryId();
    // A recovery load moves a freshly numbered event over the live one.
    model = ModelBuilder().songs("1").queue("A1").build();

    // Begin on the replaced model drops all steps and raises its id counters to the remembered
    // values.
    ASSERT_TRUE(history.begin(model));
    expectCounts(0, 0);
    EXPECT_EQ(model.nextSingerId(), nextSinger);
    EXPECT_EQ(model.nextQueueEntryId(), nextEntry);
    EXPECT_EQ(model.addSinger("E"), nextSinger);
    EXPECT_TRUE(history.commit(model));
}

TEST_F(OperatorHistoryTest, UndoNeverGivesAnIdOutAgain) {
    // The undone singer's id 4 is not handed out again; the next add gets 5, and queue entry ids
    // skip in the same way.
    ASSERT_TRUE(step([](EventModel& m) { EXPECT_EQ(m.addSinger("D"), 4u); }));
    ASSERT_TRUE(history.undo(model));
    ASSERT_TRUE(step([](EventModel& m) { EXPECT_EQ(m.addSinger("D"), 5u); }));
    ASSERT_TRUE(step([](EventModel& m) { EXPECT_EQ(m.enqueueForSinger(3, 5), 3u); }));
    ASSERT_TRUE(history.undo(model));
    ASSERT_TRUE(step([](EventModel& m) { EXPECT_EQ(m.enqueueForSinger(3, 5), 4u); }));
}

TEST_F(OperatorHistoryTest, StepOfTheCurrentPerformanceWaitsUntilPlaybackStops) {
    const TrackedState start = trackedState(model);
    ASSERT_TRUE(step([](EventModel& m) { m.activateQueuedEntry(entryIdOf(m, "A1")); }));
    const TrackedState first = trackedState(model);
    ASSERT_TRUE(step([](EventModel& m) { m.activateQueuedEntry(entryIdOf(m, "B2")); }));
    const TrackedState second = trackedState(model);
    // Playback starts only after both activations, so the rename step is recorded while the model
    // is Playing.
    ASSERT_TRUE(model.setPlaybackStatus(PlaybackStatus::Playing));
    ASSERT_TRUE(step([](EventModel& m) { m.renameSinger(1, "Ann"); }));

    // A step that left the performance alone may be undone while playing.
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(trackedState(model), second);
    // The step that activated B2 is refused while the model is Playing or Paused; the model and
    // both counts stay unchanged.
    for (const PlaybackStatus status : {PlaybackStatus::Playing, PlaybackStatus::Paused}) {
        ASSERT_TRUE(model.setPlaybackStatus(status));
        EXPECT_FALSE(history.undo(model));
        EXPECT_EQ(trackedState(model), second);
        expectCounts(2, 1);
    }
    ASSERT_TRUE(model.setPlaybackStatus(PlaybackStatus::Stopped));
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(trackedState(model), first);
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(trackedState(model), start);

    // Redoing the first activation happens at Stopped. Redoing the second is refused while Paused
    // and accepted once playback stops.
    ASSERT_TRUE(history.redo(model));
    ASSERT_TRUE(model.setPlaybackStatus(PlaybackStatus::Paused));
    EXPECT_FALSE(history.redo(model));
    ASSERT_TRUE(model.setPlaybackStatus(PlaybackStatus::Stopped));
    ASSERT_TRUE(history.redo(model));
    ASSERT_TRUE(model.setPlaybackStatus(PlaybackStatus::Paused));
    // Redoing the rename, which leaves the performance alone, succeeds even while Paused.
    EXPECT_TRUE(history.redo(model));
    EXPECT_EQ(rotationText(model), "Ann B C");
}

// A singer's state is tracked like the rest of the rotation: a change is one
// step, a command that also moves the singer is still one step, and undoing
// a removal brings the singer back with their state.
TEST_F(OperatorHistoryTest, SingerStatesAreUndoneWithTheRotation) {
    const TrackedState start = trackedState(model);
    ASSERT_TRUE(step([](EventModel& m) { m.setSingerState(2, SingerState::Away); }));
    const TrackedState away = trackedState(model);
    ASSERT_TRUE(step([](EventModel& m) {
        m.setSingerState(2, SingerState::Skipped);
        m.moveSingerBefore(2, 0);
    }));
    // The state change and the move in one transaction make a single step, as the count of 2
    // confirms.
    EXPECT_EQ(rotationText(model), "A C B");
    expectCounts(2, 0);
    // Setting a state the singer already has changes nothing tracked, so no step is recorded.
    EXPECT_FALSE(step([](EventModel& m) { m.setSingerState(2, SingerState::Skipped); }));

    ASSERT_TRUE(step([](EventModel& m) { m.deleteSinger(2); }));
    ASSERT_TRUE(history.undo(model));
    // Undoing the deletion restores both the Skipped state and the singer's queue entry.
    EXPECT_EQ(model.findSinger(2)->state, SingerState::Skipped);
    EXPECT_EQ(queueText(model), "A1 B2");
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(trackedState(model), away);
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(trackedState(model), start);
    ASSERT_TRUE(history.redo(model));
    EXPECT_EQ(model.findSinger(2)->state, SingerState::Away);

    // A state changed outside a transaction is an outside change too.
    model.setSingerState(1, SingerState::Away);
    // An untracked state change clears both stacks at the next undo, just like the queue removal
    // above.
    EXPECT_FALSE(history.undo(model));
    expectCounts(0, 0);
}

TEST_F(OperatorHistoryTest, ResidentBytesCountStepsAndHeldSnapshots) {
    EXPECT_EQ(history.residentBytes(), 0u);
    ASSERT_TRUE(history.begin(model));
    const std::uint64_t snapshot = estimateSnapshotBytes(model.captureHistorySnapshot());
    // With a transaction open and no steps, residentBytes counts two snapshot-sized copies and no
    // delta bytes.
    EXPECT_EQ(history.residentBytes(), 2 * snapshot);
    EXPECT_EQ(history.deltaBytes(), 0u);

    model.deleteSinger(1);
    ASSERT_TRUE(history.commit(model));
    EXPECT_GT(history.deltaBytes(), 0u);
    // After a commit, the resident size is the recorded deltas plus one snapshot of the current
    // model.
    EXPECT_EQ(history.residentBytes(),
              history.deltaBytes() + estimateSnapshotBytes(model.captureHistorySnapshot()));
    // clear empties both stacks and releases every held snapshot, bringing residentBytes back to
    // zero.
    history.clear();
    EXPECT_EQ(history.residentBytes(), 0u);
    expectCounts(0, 0);
}

}  // namespace
}  // namespace jexo::core
