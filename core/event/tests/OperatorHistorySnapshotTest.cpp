/*
 * Tests the operator-history snapshot layer: singer and queue deltas built between two lists and
 * applied in either direction, the refusal of steps that do not match the list they are applied
 * to, id validation, snapshot equality, memory estimates, and EventModel::applyHistorySnapshot. A
 * delta records changed links as order items, each an id with its successor before and after,
 * where id 0 stands for the head and successor 0 for the end, plus per-id content changes, so it
 * stays small when little changed. Text helpers build rotations and queues, and each delta is
 * checked by undoing it onto the after list and redoing it onto the before list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/event/EventModel.h"
#include "core/event/OperatorHistorySnapshot.h"
#include "core/testing/ModelBuilder.h"

namespace jexo::core {
namespace {

using namespace testsupport;
using Order = std::vector<OperatorHistoryOrderItem>;
using Direction = OperatorHistoryDirection;
// Marks the side of an order item where the id is not in the list, as for an added singer before
// the step or a deleted one after it.
constexpr std::optional<std::uint32_t> kAbsent = std::nullopt;

// "1:A 2:B" for singers 1 and 2 named A and B.
std::vector<Singer> rotation(std::string_view text) {
    // Word order is rotation order; the id is read before the first colon and the name is
    // everything after it.
    std::vector<Singer> singers;
    for (const std::string& word : words(text)) {
        const std::size_t colon = word.find(':');
        singers.push_back(Singer{static_cast<std::uint32_t>(std::stoul(word.substr(0, colon))),
                                 word.substr(colon + 1)});
    }
    return singers;
}

// Puts only the singer half of buildSingerDelta into a default delta, leaving the queue and
// current parts empty.
OperatorHistoryDelta singerStep(const std::vector<Singer>& before,
                                const std::vector<Singer>& after) {
    auto half = buildSingerDelta(before, after);
    OperatorHistoryDelta delta;
    delta.singerOrder = std::move(half.order);
    delta.singerChanges = std::move(half.changes);
    return delta;
}

// A failed apply is recorded as a test failure and whatever result holds is still returned, so the
// comparison that follows also shows the mismatch.
std::vector<Singer> applied(const std::vector<Singer>& source, const OperatorHistoryDelta& delta,
                            Direction direction) {
    std::vector<Singer> result;
    EXPECT_TRUE(applySingerDelta(source, delta, direction, result));
    return result;
}

TEST(OperatorHistorySnapshotTest, SingerStepsHoldOnlyWhatChangedAndRunBothWays) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        Order order;
        std::vector<OperatorHistorySingerChange> changes;
    };
    // Order items read (id, successor before, successor after). In rotate, 2 keeps successor 3 and
    // is left out, while the head goes 1 to 2, 1 goes 2 to end, and 3 goes end to 1. In add at
    // end, 3 goes end to 4 and 4 has no before side; a pure rename has changes but no order items.
    const Case cases[] = {
        {"rename",
         "1:A 2:B 3:C 4:D 5:E",
         "1:A 2:B 3:C 4:D 5:Eve",
         {},
         {{5, Singer{5, "E"}, Singer{5, "Eve"}}}},
        {"rotate", "1:A 2:B 3:C", "2:B 3:C 1:A", {{0, 1, 2}, {1, 2, 0}, {3, 0, 1}}, {}},
        {"add at end",
         "1:A 2:B 3:C",
         "1:A 2:B 3:C 4:D",
         {{3, 0, 4}, {4, kAbsent, 0}},
         {{4, std::nullopt, Singer{4, "D"}}}},
        {"delete first",
         "1:A 2:B 3:C",
         "2:B 3:C",
         {{0, 1, 2}, {1, 2, kAbsent}},
         {{1, Singer{1, "A"}, std::nullopt}}},
        {"move and rename",
         "1:A 2:B 3:C",
         "1:A 3:C 2:Bo",
         {{1, 2, 3}, {2, 3, 0}, {3, 0, 2}},
         {{2, Singer{2, "B"}, Singer{2, "Bo"}}}},
        {"empty to one",
         "",
         "7:G",
         {{0, 0, 7}, {7, kAbsent, 0}},
         {{7, std::nullopt, Singer{7, "G"}}}},
        {"unchanged", "1:A 2:B", "1:A 2:B", {}, {}},
    };
    // Each case checks the exact delta, then that undo on after and redo on before give the other
    // list, names included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Singer> before = rotation(c.before);
        const std::vector<Singer> after = rotation(c.after);
        const OperatorHistoryDelta delta = singerStep(before, after);
        EXPECT_EQ(delta.singerOrder, c.order);
        EXPECT_EQ(delta.singerChanges, c.changes);
        EXPECT_EQ(applied(after, delta, Direction::Undo), before);
        EXPECT_EQ(applied(before, delta, Direction::Redo), after);
    }
}

TEST(OperatorHistorySnapshotTest, QueueMoveInLongQueueIsAFewOrderItems) {
    std::vector<SnapshotQueueItem> before;
    for (std::uint32_t id = 1; id <= 1000; ++id) {
        before.push_back(SnapshotQueueItem{id, id % 7 + 1, id % 13 + 1});
    }
    std::vector<SnapshotQueueItem> after = before;
    // Moves entry 701 from index 700 to index 10: the copy is inserted first, so the original has
    // shifted to 701 when it is erased.
    after.insert(after.begin() + 10, after[700]);
    after.erase(after.begin() + 701);
    // After the insert, index 400 holds entry 400, which gives the single content change.
    after[400].songId = 99;

    auto half = buildQueueDelta(before, after);
    // Only three links change: 10's successor becomes 701, 701's becomes 11, and 700's becomes
    // 702; the other entries produce no order items.
    EXPECT_EQ(half.order.size(), 3u);
    ASSERT_EQ(half.changes.size(), 1u);
    EXPECT_EQ(half.changes[0].id, 400u);

    OperatorHistoryDelta delta;
    delta.queueOrder = std::move(half.order);
    delta.queueChanges = std::move(half.changes);
    std::vector<SnapshotQueueItem> result;
    ASSERT_TRUE(applyQueueDelta(after, delta, Direction::Undo, result));
    EXPECT_EQ(result, before);
    ASSERT_TRUE(applyQueueDelta(before, delta, Direction::Redo, result));
    EXPECT_EQ(result, after);
}

// "1 2 3*" for queue entries 1, 2 and 3 of singer 1, each playing the song of
// its own id, but a starred one another song.
std::vector<SnapshotQueueItem> queueOf(std::string_view text) {
    // std::stoul stops at the star, so "3*" still reads as id 3; every entry belongs to singer 1.
    std::vector<SnapshotQueueItem> items;
    for (const std::string& word : words(text)) {
        const auto id = static_cast<std::uint32_t>(std::stoul(word));
        items.push_back(SnapshotQueueItem{id, 1, word.back() == '*' ? id + 100 : id});
    }
    return items;
}

// buildDelta looks only at the stretch where the lists differ and applyDelta
// only at the stretch the step names; both must give what the whole lists
// give, for steps at either end, across the runs they skip, and for sources
// the step does not fit.
TEST(OperatorHistorySnapshotTest, StretchesGiveWhatTheWholeListsGive) {
    // Steps cover no change, empty to filled and back, an insert or removal at either end,
    // rotation by one either way, swaps, song changes at one or both ends, replacement, a move
    // with an add, reversal, and disjoint lists.
    const std::vector<std::pair<const char*, const char*>> steps = {
        {"1 2 3 4 5 6", "1 2 3 4 5 6"},
        {"", "1 2"},
        {"1 2", ""},
        {"1 2 3 4 5 6", "9 1 2 3 4 5 6"},
        {"1 2 3 4 5 6", "1 2 3 4 5 6 9"},
        {"1 2 3 4 5 6", "2 3 4 5 6"},
        {"1 2 3 4 5 6", "1 2 3 4 5"},
        {"1 2 3 4 5 6", "6 1 2 3 4 5"},
        {"1 2 3 4 5 6", "2 3 4 5 6 1"},
        {"1 2 3 4 5 6", "1 5 3 4 2 6"},
        {"1 2 3 4 5 6", "1 2 4 3 5 6"},
        {"1 2 3 4 5 6", "1 2 3* 4 5 6"},
        {"1 2 3 4 5 6", "1* 2 3 4 5 6*"},
        {"1 2 3 4 5 6", "1 2 9 3 5 6"},
        {"1 2 3 4 5 6", "1 2 4 5 6 3* 7"},
        {"1 2 3 4 5 6", "6 5 4 3 2 1"},
        {"1 2 3", "4 5 6"},
    };
    // Sources include the empty queue, the steps' endpoints and lists that fit no step, so
    // refusals must agree as well as results.
    const std::vector<const char*> sources = {"",
                                              "1 2 3 4 5 6",
                                              "1 2 3* 4 5 6",
                                              "1 2 4 3 5 6",
                                              "6 1 2 3 4 5 7",
                                              "1 5 3 4 2 6",
                                              "2 3 4 5 6 1",
                                              "1 2",
                                              "9 1 2 3 4 5 6"};
    for (const auto& [beforeText, afterText] : steps) {
        SCOPED_TRACE(std::string(beforeText) + " -> " + afterText);
        OperatorHistorySnapshot before;
        OperatorHistorySnapshot after;
        before.queue = queueOf(beforeText);
        after.queue = queueOf(afterText);
        const OperatorHistoryDelta delta = buildDelta(before, after);
        const auto whole = buildQueueDelta(before.queue, after.queue);
        EXPECT_EQ(delta.queueOrder, whole.order);
        EXPECT_EQ(delta.queueChanges, whole.changes);
        for (const char* sourceText : sources) {
            SCOPED_TRACE(sourceText);
            OperatorHistorySnapshot source;
            source.queue = queueOf(sourceText);
            for (const Direction direction : {Direction::Undo, Direction::Redo}) {
                std::vector<SnapshotQueueItem> whole;
                // Applying to the whole list is the reference: the stretch apply must refuse
                // exactly where it refuses and match it where it fits.
                const bool fits = applyQueueDelta(source.queue, delta, direction, whole);
                const std::optional<OperatorHistorySnapshot> stretch =
                    applyDelta(source, delta, direction);
                ASSERT_EQ(stretch.has_value(), fits);
                if (fits) {
                    EXPECT_EQ(stretch->queue, whole);
                }
            }
        }
        // Each step must still run back from its after list to its before list and forward again.
        const auto undone = applyDelta(after, delta, Direction::Undo);
        ASSERT_TRUE(undone);
        EXPECT_EQ(undone->queue, before.queue);
        const auto redone = applyDelta(before, delta, Direction::Redo);
        ASSERT_TRUE(redone);
        EXPECT_EQ(redone->queue, after.queue);
    }
}

TEST(OperatorHistorySnapshotTest, StepThatDoesNotFitTheSourceIsRefused) {
    const std::vector<Singer> before = rotation("1:A 2:B 3:C");
    const OperatorHistoryDelta rename = singerStep(before, rotation("1:A 2:Bo 3:C"));
    const OperatorHistoryDelta rotate = singerStep(before, rotation("2:B 3:C 1:A"));
    const OperatorHistoryDelta add = singerStep(before, rotation("1:A 2:B 3:C 4:D"));
    struct Case {
        const char* name;
        std::string source;
        const OperatorHistoryDelta& delta;
        Direction direction;
    };
    // Each source differs from the side the step expects: Bob where undo expects Bo, Bo where redo
    // expects B, 1 followed by 3 where undo of the rotation expects 1 last, 4 present where redo
    // adds it, and 4 absent where undo removes it.
    const Case cases[] = {
        {"renamed meanwhile", "1:A 2:Bob 3:C", rename, Direction::Undo},
        {"redo on the after state", "1:A 2:Bo 3:C", rename, Direction::Redo},
        {"order differs", "2:B 1:A 3:C", rotate, Direction::Undo},
        {"added id already there", "1:A 2:B 3:C 4:D", add, Direction::Redo},
        {"added id missing", "1:A 2:B 3:C", add, Direction::Undo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Singer> result;
        EXPECT_FALSE(applySingerDelta(rotation(c.source), c.delta, c.direction, result));
    }

    // Over every order of the same singers, undo applies exactly where each
    // order item finds the successor it expects.
    const OperatorHistoryDelta moves =
        singerStep(rotation("1:A 2:B 3:C 4:D 5:E"), rotation("2:B 1:A 3:C 5:E 4:D"));
    // In this step every link changes (head 1 to 2, 1: 2 to 3, 2: 3 to 1, 3: 4 to 5, 4: 5 to end,
    // 5: end to 4), so of the 120 orders next_permutation visits from the sorted start only 2 1 3
    // 5 4 should pass.
    std::vector<Singer> order = rotation("1:A 2:B 3:C 4:D 5:E");
    do {
        bool expected = true;
        for (const OperatorHistoryOrderItem& item : moves.singerOrder) {
            const auto at = std::find_if(order.begin(), order.end(),
                                         [&](const Singer& s) { return s.id == item.id; });
            // Id 0 is the head, so its successor is the first singer; past the last singer the
            // successor is 0.
            const auto next = item.id == 0 ? order.begin() : std::next(at);
            expected = expected && item.nextAfter == (next == order.end() ? 0 : next->id);
        }
        std::vector<Singer> result;
        EXPECT_EQ(applySingerDelta(order, moves, Direction::Undo, result), expected);
    } while (std::next_permutation(order.begin(), order.end(),
                                   [](const Singer& x, const Singer& y) { return x.id < y.id; }));

    // Order items that fit one by one but do not make a single list.
    OperatorHistoryDelta cycle;
    // Redo onto 1 2 3: each item's before successor matches, but the head then points to 2, which
    // leads to 3 and the end, while 1 points to itself, off the chain, so no single list results.
    cycle.singerOrder = {{0, 1, 2}, {1, 2, 1}};
    std::vector<Singer> result;
    EXPECT_FALSE(applySingerDelta(before, cycle, Direction::Redo, result));
}

TEST(OperatorHistorySnapshotTest, CurrentPerformanceMustBeTheExpectedSide) {
    OperatorHistorySnapshot source;
    source.current = SnapshotQueueItem{4, 1, 2};
    OperatorHistoryDelta delta;
    delta.currentChanged = true;
    delta.currentBefore = std::nullopt;
    delta.currentAfter = SnapshotQueueItem{4, 1, 2};

    // The source's current equals the delta's after side, so undo puts back the before side, no
    // current.
    const auto undone = applyDelta(source, delta, Direction::Undo);
    ASSERT_TRUE(undone);
    EXPECT_FALSE(undone->current);
    // Redo expects no current on the source, so an existing one is refused.
    EXPECT_FALSE(applyDelta(source, delta, Direction::Redo));
    source.current->songId = 3;
    // The same entry id with another song no longer equals the after side, so undo refuses as
    // well.
    EXPECT_FALSE(applyDelta(source, delta, Direction::Undo));
}

TEST(OperatorHistorySnapshotTest, RepeatedOrNonPositiveIdsThrow) {
    const auto throwsIdError = [](const std::function<void()>& run) {
        try {
            run();
        } catch (const std::invalid_argument& error) {
            // Only this exception type with this exact message counts; any other exception leaves
            // the lambda and fails the test, and no throw gives false.
            return std::string(error.what()) == "Operator history requires unique positive IDs";
        }
        return false;
    };
    // Id 0 and a repeated id are both rejected when indexing.
    EXPECT_TRUE(throwsIdError([] { indexUniqueIds(rotation("1:A 0:B")); }));
    EXPECT_TRUE(throwsIdError([] { indexUniqueIds(rotation("1:A 2:B 1:C")); }));
    // buildSingerDelta checks its after list too, not only its before list.
    EXPECT_TRUE(throwsIdError([] { buildSingerDelta(rotation("1:A 2:B"), rotation("2:B 2:C")); }));
    EXPECT_TRUE(throwsIdError([] {
        std::vector<Singer> result;
        // applySingerDelta checks its source for repeats even when the delta is empty.
        applySingerDelta(rotation("3:C 3:C"), OperatorHistoryDelta{}, Direction::Undo, result);
    }));
}

TEST(OperatorHistorySnapshotTest, EqualityIgnoresCountersButNotNamesOrCurrent) {
    OperatorHistorySnapshot a;
    a.singers = rotation("1:A 2:B");
    a.queue = {{1, 1, 1}};
    OperatorHistorySnapshot b = a;
    b.nextSingerId = 50;
    b.nextQueueEntryId = 60;
    // Snapshots that differ only in their id counters compare equal.
    EXPECT_TRUE(a == b);
    b.singers[1].name = "b";
    EXPECT_FALSE(a == b);
    b = a;
    b.current = SnapshotQueueItem{2, 1, 1};
    EXPECT_FALSE(a == b);
}

TEST(OperatorHistorySnapshotTest, EstimatesFollowReservedRoom) {
    OperatorHistorySnapshot snapshot;
    EXPECT_EQ(estimateSnapshotBytes(snapshot), 72u);
    snapshot.singers.reserve(10);
    snapshot.queue.reserve(100);
    // The estimate follows reserved capacity, not size: reserving room raises it with nothing
    // stored.
    EXPECT_EQ(estimateSnapshotBytes(snapshot), 72u + 40 * 10 + 12 * 100);
    snapshot.singers.push_back(Singer{1, std::string(100, 'n')});
    // Capacity is read back because std::string may reserve more than the 100 characters asked
    // for; the name adds its capacity plus one.
    const std::uint64_t name = snapshot.singers[0].name.capacity() + 1;
    EXPECT_EQ(estimateSnapshotBytes(snapshot), 72u + 40 * 10 + 12 * 100 + name);

    OperatorHistoryDelta delta;
    EXPECT_EQ(estimateDeltaBytes(delta), 136u + 48 + 48);
    delta.singerOrder.reserve(3);
    delta.queueOrder.reserve(5);
    delta.queueChanges.reserve(7);
    delta.singerChanges.push_back({1, snapshot.singers[0], std::nullopt});
    // singerChanges is counted by capacity after push_back, whose growth the library chooses; the
    // absent after side adds no name bytes, while the before name adds its capacity plus one.
    EXPECT_EQ(estimateDeltaBytes(delta), 136u + 48 + 20 * 3 + 104 * delta.singerChanges.capacity() +
                                             delta.singerChanges[0].before->name.capacity() + 1 +
                                             48 + 20 * 5 + 36 * 7);
}

class ApplyHistorySnapshotTest : public ::testing::Test {
  protected:
    // The queue A1 B2 A3 with C4 on stage, plus song 9 that nothing queues; a and c are the singer
    // ids the cases edit and install.
    EventModel model = ModelBuilder().songs("9").queue("A1 B2 A3").current("C4").build();
    std::uint32_t a = singerIdOf(model, "A");
    std::uint32_t c = singerIdOf(model, "C");
};

TEST_F(ApplyHistorySnapshotTest, RefusesSnapshotsThatBreakTheModel) {
    using Edit = std::function<void(OperatorHistorySnapshot&)>;
    struct Case {
        const char* name;
        Edit edit;
    };
    // Each edit breaks one rule on an otherwise valid capture of the fixture, and the install must
    // be refused with the model left as it was.
    const Case cases[] = {
        {"too many singers",
         [](auto& s) {
             // Adds singers until the rotation is one over kMaxSingers.
             for (std::uint32_t id = 100; s.singers.size() <= kMaxSingers; ++id) {
                 s.singers.push_back(Singer{id, "X"});
             }
             s.nextSingerId = 20000;
         }},
        {"too many queue items",
         [](auto& s) {
             // Copies entry 0's singer and song so that the new entries refer only to a singer and
             // song the model has.
             for (std::uint32_t id = 100; s.queue.size() <= kMaxQueueEntries; ++id) {
                 s.queue.push_back({id, s.queue[0].singerId, s.queue[0].songId});
             }
             s.nextQueueEntryId = 200000;
         }},
        {"singer id 0", [](auto& s) { s.singers[0].id = 0; }},
        {"blank name", [](auto& s) { s.singers[0].name = " \t "; }},
        {"state outside the three",
         [](auto& s) { s.singers[0].state = static_cast<SingerState>(7); }},
        {"repeated singer", [](auto& s) { s.singers[1].id = s.singers[0].id; }},
        {"entry of an absent singer", [](auto& s) { s.singers.erase(s.singers.begin()); }},
        {"unknown song", [](auto& s) { s.queue[1].songId = 77; }},
        {"entry id 0", [](auto& s) { s.queue[0].queueEntryId = 0; }},
        {"repeated entry", [](auto& s) { s.queue[2].queueEntryId = s.queue[0].queueEntryId; }},
        {"current shares an entry id",
         [](auto& s) { s.current->queueEntryId = s.queue[1].queueEntryId; }},
        {"current of unknown song", [](auto& s) { s.current->songId = 0; }},
        {"singer counter not above", [](auto& s) { s.nextSingerId = 3; }},
        {"entry counter not above current", [](auto& s) { s.nextQueueEntryId = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OperatorHistorySnapshot snapshot = model.captureHistorySnapshot();
        c.edit(snapshot);
        EXPECT_TRUE(refusedWithoutChange(
            model, [&](EventModel& m) { return m.applyHistorySnapshot(snapshot); }));
    }
}

TEST_F(ApplyHistorySnapshotTest, NeverTakesAwayAPlayingOrPausedPerformance) {
    for (const PlaybackStatus status : {PlaybackStatus::Playing, PlaybackStatus::Paused}) {
        // The status is set before capture, so the snapshot differs from the model only in the
        // cleared current.
        ASSERT_TRUE(model.setPlaybackStatus(status));
        OperatorHistorySnapshot snapshot = model.captureHistorySnapshot();
        snapshot.current.reset();
        EXPECT_TRUE(refusedWithoutChange(
            model, [&](EventModel& m) { return m.applyHistorySnapshot(snapshot); }));
    }
    // Another performance may be installed; the status is left alone.
    OperatorHistorySnapshot snapshot = model.captureHistorySnapshot();
    // The swap makes A1 the current and puts C4 at the front of the queue.
    std::swap(*snapshot.current, snapshot.queue[0]);
    ASSERT_TRUE(model.applyHistorySnapshot(snapshot));
    EXPECT_EQ(currentText(model), "A1");
    // Paused is left over from the loop's second pass.
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Paused);
}

TEST_F(ApplyHistorySnapshotTest, InstallsTrimmedNamesLibrarySongsAndNeverLowersCounters) {
    const std::uint32_t nextSinger = model.nextSingerId();
    const auto history = std::vector<HistoryEntry>(model.history().begin(), model.history().end());
    OperatorHistorySnapshot snapshot = model.captureHistorySnapshot();
    // c + 1 is no higher than the model's counter, which already lies above c, so the model keeps
    // its own value; the entry counter 100 is higher and is taken.
    snapshot.nextSingerId = 1 + static_cast<std::int32_t>(c);
    snapshot.nextQueueEntryId = 100;
    // C goes first under an untrimmed name and B is dropped, with B's entry gone too, since the
    // queue keeps only A3's entry id, now C's with song 9.
    snapshot.singers = {Singer{c, "  Cy\t"}, Singer{a, "A"}};
    snapshot.queue = {{snapshot.queue[2].queueEntryId, c, songIdOf(model, "9")}};

    ASSERT_TRUE(model.applyHistorySnapshot(snapshot));
    EXPECT_EQ(rotationText(model), "Cy A");
    EXPECT_EQ(queueText(model), "Cy9");
    // The entry's song is the library song found by its id.
    EXPECT_EQ(model.queue()[0].song, *model.findSong(songIdOf(model, "9")));
    EXPECT_EQ(currentText(model), "Cy4");
    EXPECT_EQ(model.nextSingerId(), nextSinger);
    EXPECT_EQ(model.nextQueueEntryId(), 100u);
    // Installing leaves the performance history as it was.
    EXPECT_EQ(std::vector<HistoryEntry>(model.history().begin(), model.history().end()), history);
    EXPECT_TRUE(invariantsHold(model));
}

// Entries the model holds already are kept; the result must be the event the
// snapshot was taken from, whichever way a step goes.
// A queue of many chunks: a capture reuses the items of the chunks the last
// capture saw, and an install takes the entries that stay in place, counted
// from the front or the back, without looking them up. Both must give what
// reading and rebuilding the whole queue gives, for changes at either end,
// far apart, and everywhere at once.
TEST(OperatorHistorySnapshotTest, LongQueueCapturesAndInstallsWhatChanged) {
    EventModel model;
    for (int song = 1; song <= 9; ++song) {
        model.insertSong(sampleSong(std::to_string(song)));
    }
    const std::uint32_t ann = model.addSinger("Ann");
    const std::uint32_t bo = model.addSinger("Bo");
    // 1000 entries cycling the nine songs, every third one Ann's.
    for (std::size_t i = 0; i < 1000; ++i) {
        model.enqueueForSinger(model.songs()[i % 9].id, i % 3 == 0 ? ann : bo);
    }
    const auto entry = [](const EventModel& m, std::size_t i) { return m.queue()[i].id; };
    using Change = std::function<bool(EventModel&)>;
    const std::pair<const char*, Change> changes[] = {
        {"nothing", [](EventModel&) { return true; }},
        {"move far", [&](EventModel& m) { return m.moveQueuedEntryToTop(entry(m, 900)); }},
        {"move up", [&](EventModel& m) { return m.moveQueuedEntry(entry(m, 999), -1); }},
        {"remove the first", [&](EventModel& m) { return m.removeQueuedEntry(entry(m, 0)); }},
        {"remove the last", [&](EventModel& m) { return m.removeQueuedEntry(entry(m, 999)); }},
        {"enqueue", [&](EventModel& m) { return m.enqueueForSinger(m.songs()[2].id, ann) != 0; }},
        {"rename", [&](EventModel& m) { return m.renameSinger(bo, "Bea"); }},
        {"delete a singer", [&](EventModel& m) { return m.deleteSinger(ann); }},
        {"activate", [&](EventModel& m) { return m.activateQueuedEntry(entry(m, 500)); }},
    };
    const auto itemsOf = [](const EventModel& m) {
        std::vector<SnapshotQueueItem> items;
        for (const QueueEntry& queued : m.queue()) {
            items.push_back(SnapshotQueueItem{queued.id, queued.singerId, queued.song.id});
        }
        return items;
    };
    const OperatorHistorySnapshot before = model.captureHistorySnapshot();
    for (const auto& [name, change] : changes) {
        EventModel changed = model;
        // Capturing before the change lets the next capture reuse what this one saw.
        changed.captureHistorySnapshot();
        ASSERT_TRUE(change(changed)) << name;
        const OperatorHistorySnapshot after = changed.captureHistorySnapshot();
        // Reused items must equal the items read afresh from the queue.
        EXPECT_EQ(after.queue, itemsOf(changed)) << name;

        EventModel forward = model;
        ASSERT_TRUE(forward.applyHistorySnapshot(after)) << name;
        // Installing the after snapshot on the original must give a model equal to the changed
        // one.
        EXPECT_TRUE(forward == changed) << name;
        EventModel back = changed;
        ASSERT_TRUE(back.applyHistorySnapshot(before)) << name;
        // Counters never go down, so only the queue and the rotation compare.
        EXPECT_EQ(back.queue(), model.queue()) << name;
        EXPECT_TRUE(std::ranges::equal(back.singers(), model.singers())) << name;
        EXPECT_EQ(back.captureHistorySnapshot().queue, before.queue) << name;
        EXPECT_TRUE(invariantsHold(back)) << name;

        // A change made since the last capture, which the captured items do
        // not know.
        EventModel stale = model;
        stale.captureHistorySnapshot();
        ASSERT_TRUE(change(stale)) << name;
        ASSERT_TRUE(stale.applyHistorySnapshot(before)) << name;
        EXPECT_EQ(stale.queue(), model.queue()) << name;

        // An id twice, once where the model holds it.
        for (const bool atBack : {false, true}) {
            // With atBack the back item's id is written over the front; otherwise the front's is
            // written over the back, and queues under two items are skipped.
            OperatorHistorySnapshot twice = after;
            if (twice.queue.size() < 2) continue;
            if (atBack) {
                twice.queue.front() = twice.queue.back();
            } else {
                twice.queue.back() = twice.queue.front();
            }
            EXPECT_FALSE(EventModel(model).applyHistorySnapshot(twice)) << name;
        }
        // An id twice where the runs matching from the front and from the
        // back would both take its place.
        OperatorHistorySnapshot longer = after;
        if (!longer.queue.empty()) {
            // The changed model's queue matches all but the appended copy, so the duplicate is the
            // only fault; an empty after queue has nothing to repeat.
            longer.queue.push_back(longer.queue.back());
            EXPECT_FALSE(EventModel(changed).applyHistorySnapshot(longer)) << name;
        }
    }
}

TEST_F(ApplyHistorySnapshotTest, GivesTheEventTheSnapshotWasTakenFrom) {
    const auto entry = [](const EventModel& m, std::size_t i) { return m.queue()[i].id; };
    using Change = std::function<bool(EventModel&)>;
    const std::pair<const char*, Change> changes[] = {
        {"rename", [&](EventModel& m) { return m.renameSinger(a, "Ann"); }},
        {"move to top", [&](EventModel& m) { return m.moveQueuedEntryToTop(entry(m, 2)); }},
        {"give to another singer",
         [&](EventModel& m) { return m.moveQueuedEntryToSingerBefore(entry(m, 0), c, 0); }},
        {"activate", [&](EventModel& m) { return m.activateQueuedEntry(entry(m, 1)); }},
        {"delete the current singer", [&](EventModel& m) { return m.deleteSinger(c); }},
        {"enqueue", [](EventModel& m) { return m.enqueue(m.songs()[0].id, "D") != 0; }},
    };
    for (const auto& [name, change] : changes) {
        EventModel changed = model;
        ASSERT_TRUE(change(changed)) << name;
        EventModel forward = model;
        // The changed model's capture, installed on a copy of the original, must give the changed
        // model.
        ASSERT_TRUE(forward.applyHistorySnapshot(changed.captureHistorySnapshot())) << name;
        EXPECT_TRUE(forward == changed) << name;
        EventModel back = changed;
        // Back is compared by queue, current and entries rather than as a whole model, because its
        // counters stay at the changed model's values.
        ASSERT_TRUE(back.applyHistorySnapshot(model.captureHistorySnapshot())) << name;
        EXPECT_EQ(queueText(back), queueText(model)) << name;
        EXPECT_EQ(currentText(back), currentText(model)) << name;
        EXPECT_EQ(std::vector<QueueEntry>(back.queue().begin(), back.queue().end()),
                  std::vector<QueueEntry>(model.queue().begin(), model.queue().end()))
            << name;
        EXPECT_TRUE(invariantsHold(back)) << name;
    }
}

}  // namespace
}  // namespace jexo::core
