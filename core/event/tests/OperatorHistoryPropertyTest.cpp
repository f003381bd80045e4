// Seeded random events and random operator changes: every step the history
// stores must run backwards to exactly the state before it and forwards to
// exactly the state after it, and no id may be given out twice.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/event/EventModel.h"
#include "core/event/OperatorHistory.h"
#include "core/testing/ModelBuilder.h"
#include "core/testing/TrackedState.h"

namespace jexo::core {
namespace {

using namespace testsupport;

// Holds the one seeded generator behind every choice, so a seed fixes the whole event and each
// change; below is public so the test draws transaction lengths from the same stream.
class RandomEvents {
  public:
    explicit RandomEvents(unsigned seed) : rng_(seed) {}

    // Six songs, zero to five singers and zero to eleven enqueue attempts, then half the time an
    // activation; with no singers or no entries the drawn id is 0.
    EventModel event() {
        EventModel model;
        for (int song = 1; song <= 6; ++song) {
            model.insertSong(sampleSong(std::to_string(song)));
        }
        for (std::size_t i = below(6); i > 0; --i) {
            model.addSinger(name());
        }
        for (std::size_t i = below(12); i > 0; --i) {
            model.enqueueForSinger(songId(model), singerId(model));
        }
        if (below(2) == 0) {
            model.activateQueuedEntry(entryId(model));
        }
        return model;
    }

    // One operator change; the model may refuse it, which changes nothing.
    void change(EventModel& m) {
        // below(13) gives 0 to 12, so restoreCurrent in the default branch is one of thirteen
        // equally likely changes.
        switch (below(13)) {
            case 0:
                m.addSinger(name());
                break;
            case 1:
                m.renameSinger(singerId(m), name());
                break;
            case 2:
                m.deleteSinger(singerId(m));
                break;
            case 3:
                // One time in three the second argument is 0 rather than a drawn singer id.
                m.moveSingerBefore(singerId(m), below(3) == 0 ? 0 : singerId(m));
                break;
            case 4:
                m.enqueueForSinger(songId(m), singerId(m));
                break;
            case 5:
                m.enqueue(songId(m), name());
                break;
            case 6:
                // Moves by +1 or -1 with equal chance.
                m.moveQueuedEntry(entryId(m), below(2) == 0 ? 1 : -1);
                break;
            case 7:
                m.moveQueuedEntryToTop(entryId(m));
                break;
            case 8:
                m.moveQueuedEntryToSingerBefore(entryId(m), singerId(m),
                                                below(2) == 0 ? 0 : entryId(m));
                break;
            case 9:
                m.removeQueuedEntry(entryId(m));
                break;
            case 10:
                m.activateQueuedEntry(entryId(m));
                break;
            case 11:
                m.advance();
                break;
            default:
                m.restoreCurrent(songId(m), singerId(m));
                break;
        }
    }

    // Uniform over 0 to n - 1, so n must be at least 1; songId relies on the six songs event()
    // inserts, which no change removes.
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

  private:
    std::string name() {
        // Ann twice and " Di " with spaces send repeated and untrimmed names to the model.
        static const std::array<const char*, 5> names = {"Ann", "Bo", "Cy", " Di ", "Ann"};
        return names[below(names.size())];
    }
    std::uint32_t singerId(const EventModel& m) {
        return m.singers().empty() ? 0 : m.singers()[below(m.singers().size())].id;
    }
    std::uint32_t entryId(const EventModel& m) {
        return m.queue().empty() ? 0 : m.queue()[below(m.queue().size())].id;
    }
    std::uint32_t songId(const EventModel& m) { return m.songs()[below(m.songs().size())].id; }

    std::mt19937 rng_;
};

TEST(OperatorHistoryPropertyTest, StepsRunBackwardsAndForwardsExactly) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomEvents random(seed);
        EventModel model = random.event();
        OperatorHistory history;
        // states holds the start plus one state per transaction that changed the snapshot, so its
        // size minus one is the expected undo depth.
        std::vector<TrackedState> states{trackedState(model)};

        for (int transaction = 0; transaction < 6; ++transaction) {
            const OperatorHistorySnapshot before = model.captureHistorySnapshot();
            ASSERT_TRUE(history.begin(model));
            for (std::size_t i = random.below(3) + 1; i > 0; --i) {
                random.change(model);
            }
            const OperatorHistorySnapshot after = model.captureHistorySnapshot();
            // A step is stored exactly when the snapshot differs, so a transaction whose changes
            // were all refused or cancelled out adds none.
            ASSERT_EQ(history.commit(model), !(before == after));
            ASSERT_TRUE(invariantsHold(model));
            if (before == after) {
                continue;
            }
            states.push_back(trackedState(model));

            // Besides the history's own step, a delta built straight from the two snapshots must
            // undo onto after and redo onto before exactly.
            const OperatorHistoryDelta delta = buildDelta(before, after);
            const auto undone = applyDelta(after, delta, OperatorHistoryDirection::Undo);
            const auto redone = applyDelta(before, delta, OperatorHistoryDirection::Redo);
            ASSERT_TRUE(undone && redone);
            EXPECT_TRUE(*undone == before);
            EXPECT_TRUE(*redone == after);
        }
        ASSERT_EQ(history.undoCount(), states.size() - 1);

        // Counters are read before any undo; undoing must not hand their ids out again.
        const std::uint32_t nextSinger = model.nextSingerId();
        const std::uint32_t nextEntry = model.nextQueueEntryId();
        // Undo walks the states newest to oldest and redo replays them in order; each side must
        // refuse one step past its end.
        for (std::size_t i = states.size() - 1; i > 0; --i) {
            ASSERT_TRUE(history.undo(model));
            ASSERT_EQ(trackedState(model), states[i - 1]);
            ASSERT_TRUE(invariantsHold(model));
        }
        EXPECT_FALSE(history.undo(model));
        for (std::size_t i = 1; i < states.size(); ++i) {
            ASSERT_TRUE(history.redo(model));
            ASSERT_EQ(trackedState(model), states[i]);
        }
        EXPECT_FALSE(history.redo(model));

        // After undoing every step, a new singer and entry must get the counters from before the
        // undos, not ids reused from undone steps.
        while (history.undo(model)) {
        }
        EXPECT_EQ(model.nextSingerId(), nextSinger);
        EXPECT_EQ(model.nextQueueEntryId(), nextEntry);
        ASSERT_TRUE(history.begin(model));
        EXPECT_EQ(model.addSinger("New"), nextSinger);
        EXPECT_EQ(model.enqueueForSinger(model.songs()[0].id, nextSinger), nextEntry);
        EXPECT_TRUE(history.commit(model));
    }
}

}  // namespace
}  // namespace jexo::core
