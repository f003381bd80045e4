/*
 * Tests for how the event model moves performances between the queue, the current slot and the
 * history, and how it saves and restores its whole state. Each test builds a model with
 * ModelBuilder from short tokens such as "A1", where the letter is the singer and the digit is the
 * song. The test then calls one EventModel operation and compares the text helpers' output with
 * the expected tokens. Refusals go through refusedWithoutChange. Most successful changes end with
 * invariantsHold, so every path is checked against the same model rules.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "core/event/EventModel.h"
#include "core/testing/ModelBuilder.h"

namespace jexo::core {
namespace {

using namespace testsupport;

// Wall-clock seconds since the epoch as a double, taken on the same clock the test compares
// playedAt against.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The queue head becomes current and any current performance goes to history. The status ends
// Stopped either way. With an empty queue, advance returns false but still finishes the current
// performance.
TEST(EventModelRotationTest, AdvanceFinishesTheCurrentPerformanceAndLoadsTheNext) {
    struct Case {
        const char* name;
        std::string queue;
        std::string current;
        bool ok;
        std::string queueAfter;
        std::string currentAfter;
        std::string historyAfter;
    };
    const Case cases[] = {
        {"first entry becomes current", "B2 A3", "A1", true, "A3", "B2", "A1"},
        {"without a current performance", "B2 A3", "", true, "A3", "B2", ""},
        {"empty queue still finishes", "", "A1", false, "", "", "A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelBuilder builder;
        builder.singers("A B").queue(c.queue);
        // Only a model with a current performance can be Playing, so the status is set only in
        // that case.
        if (!c.current.empty()) {
            builder.current(c.current).status(PlaybackStatus::Playing);
        }
        EventModel model = builder.build();
        const double before = nowSeconds();
        EXPECT_EQ(model.advance(), c.ok);
        EXPECT_EQ(queueText(model), c.queueAfter);
        EXPECT_EQ(currentText(model), c.currentAfter);
        EXPECT_EQ(historyText(model), c.historyAfter);
        EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);
        // The rotation "A B" comes from singers("A B"). Advancing moves entries, never singers.
        EXPECT_EQ(rotationText(model), "A B") << "advancing never reorders the rotation";
        if (!model.history().empty()) {
            // The lower bound is floored, so a playedAt kept at whole-second precision still
            // passes. The upper bound allows one second for the calls in between.
            EXPECT_GE(model.history().back().playedAt, std::floor(before));
            EXPECT_LE(model.history().back().playedAt, nowSeconds() + 1.0);
        }
        EXPECT_TRUE(invariantsHold(model));
    }

    // With no current performance and an empty queue, there is nothing to finish or load.
    EventModel empty = ModelBuilder().singers("A").build();
    EXPECT_TRUE(refusedWithoutChange(empty, [](EventModel& m) { return m.advance(); }));
}

// Finishing A1 needs a new history id. When that counter is past kMaxModelId, the whole advance is
// refused, even though loading B2 alone would need no id.
TEST(EventModelRotationTest, AdvanceKeepsEntryIdsAndRefusesWhenHistoryIsUsedUp) {
    EventModel model =
        ModelBuilder().queue("B2").current("A1").status(PlaybackStatus::Playing).build();
    const std::uint32_t next = entryIdOf(model, "B2");
    EventModelRecords records = model.captureRecords();
    // Setting the counter through restoreRecords is the only way this test reaches the used-up
    // state without adding kMaxModelId entries.
    records.nextHistoryEntryId = kMaxModelId + 1;
    ASSERT_TRUE(model.restoreRecords(records));
    EXPECT_TRUE(refusedWithoutChange(model, [](EventModel& m) { return m.advance(); }));

    records.nextHistoryEntryId = 1;
    ASSERT_TRUE(model.restoreRecords(records));
    ASSERT_TRUE(model.advance());
    // The loaded performance keeps the id it had in the queue rather than getting a new one.
    EXPECT_EQ(model.current()->id, next);
}

TEST(EventModelRotationTest, AdvanceForSingerTakesThatSingersFirstEntry) {
    // Queue "A1 B2 A3 B4": B's first entry is B2, so it becomes current, and the other three keep
    // their order.
    EventModel model = ModelBuilder().singers("A B C").queue("A1 B2 A3 B4").current("C5").build();
    ASSERT_TRUE(model.advanceForSinger(singerIdOf(model, "B")));
    EXPECT_EQ(queueText(model), "A1 A3 B4");
    EXPECT_EQ(currentText(model), "B2");
    EXPECT_EQ(historyText(model), "C5");
    EXPECT_TRUE(invariantsHold(model));

    // Singer 99 does not exist. C exists but has no queued entry, so both calls are expected to be
    // refused.
    EXPECT_TRUE(refusedWithoutChange(model, [](EventModel& m) { return m.advanceForSinger(99); }));
    EXPECT_TRUE(refusedWithoutChange(
        model, [](EventModel& m) { return m.advanceForSinger(singerIdOf(m, "C")); }));
}

// A performance already sung goes to the history at the time it ended, not
// back to the queue and not at the time of the next load.
TEST(EventModelRotationTest, FinishCurrentAtKeepsTheTimeTheSongEnded) {
    // Paused also counts as a current performance that can be finished.
    EventModel model = ModelBuilder()
                           .queue("B2")
                           .current("A1")
                           .history("B1")
                           .status(PlaybackStatus::Paused)
                           .build();
    ASSERT_TRUE(model.finishCurrentAt(1234.5));
    EXPECT_EQ(historyText(model), "B1 A1");
    EXPECT_EQ(model.history().back().playedAt, 1234.5);
    EXPECT_EQ(currentText(model), "");
    EXPECT_EQ(queueText(model), "B2");
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);
    EXPECT_TRUE(invariantsHold(model));
    // With nothing current, the call succeeds but adds nothing, as the unchanged history shows.
    EXPECT_TRUE(model.finishCurrentAt(1.0)) << "nothing current";
    EXPECT_EQ(historyText(model), "B1 A1");

    // Negative, NaN and infinite times are each refused before anything moves.
    for (const double playedAt : {-1.0, std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity()}) {
        EventModel refused = ModelBuilder().current("A1").build();
        EXPECT_TRUE(refusedWithoutChange(
            refused, [playedAt](EventModel& m) { return m.finishCurrentAt(playedAt); }));
    }
    EventModel usedUp = ModelBuilder().current("A1").build();
    EventModelRecords records = usedUp.captureRecords();
    records.nextHistoryEntryId = kMaxModelId + 1;
    ASSERT_TRUE(usedUp.restoreRecords(records));
    EXPECT_TRUE(refusedWithoutChange(usedUp, [](EventModel& m) { return m.finishCurrentAt(1.0); }));
}

// Play now after a song was sung: the sung song goes to the history only when
// the chosen entry really starts.
TEST(EventModelRotationTest, FinishCurrentAndActivateDoesBothOrNothing) {
    EventModel model = ModelBuilder().queue("B2 A3").current("A1").history("B1").build();
    ASSERT_TRUE(model.finishCurrentAndActivate(entryIdOf(model, "A3"), 1234.5));
    EXPECT_EQ(currentText(model), "A3");
    EXPECT_EQ(queueText(model), "B2");
    EXPECT_EQ(historyText(model), "B1 A1");
    EXPECT_EQ(model.history().back().playedAt, 1234.5);
    EXPECT_TRUE(invariantsHold(model));

    // A model whose history-id counter is past kMaxModelId, so that finishing the current
    // performance cannot get an id.
    const auto usedUp = [] {
        EventModel m = ModelBuilder().queue("B2").current("A1").build();
        EventModelRecords records = m.captureRecords();
        records.nextHistoryEntryId = kMaxModelId + 1;
        EXPECT_TRUE(m.restoreRecords(records));
        return m;
    };
    const struct {
        const char* name;
        EventModel model;
        std::uint32_t entry;
        double playedAt;
    } refusals[] = {
        {"entry not queued", ModelBuilder().queue("B2").current("A1").build(), 99, 1.0},
        {"time not finite", ModelBuilder().queue("B2").current("A1").build(), 0,
         std::numeric_limits<double>::quiet_NaN()},
        {"history counter used up", usedUp(), 0, 1.0},
    };
    // The refusal cases are copied by value so each call works on its own model. An entry of 0
    // stands for "look up B2 in this case's model".
    for (auto r : refusals) {
        SCOPED_TRACE(r.name);
        const std::uint32_t entry = r.entry != 0 ? r.entry : entryIdOf(r.model, "B2");
        EXPECT_TRUE(refusedWithoutChange(
            r.model, [&](EventModel& m) { return m.finishCurrentAndActivate(entry, r.playedAt); }));
    }
}

// The history is filled to kMaxHistoryEntries with ids 1 to N, and the counter is N + 1. One more
// finished performance drops id 1, so the front becomes 2 and the back becomes N + 1, and the size
// stays N.
TEST(EventModelRotationTest, FullHistoryDropsItsOldestEntry) {
    EventModel model = ModelBuilder().queue("B2").current("A1").build();
    EventModelRecords records = model.captureRecords();
    for (std::uint32_t i = 1; i <= kMaxHistoryEntries; ++i) {
        records.history.push_back(HistoryEntry{i, 1, sampleSong("1"), "A", 10.0});
    }
    records.nextHistoryEntryId = kMaxHistoryEntries + 1;
    ASSERT_TRUE(model.restoreRecords(std::move(records)));

    ASSERT_TRUE(model.advance());
    ASSERT_EQ(model.history().size(), kMaxHistoryEntries);
    EXPECT_EQ(model.history().front().id, 2u);
    EXPECT_EQ(model.history().back().id, kMaxHistoryEntries + 1);
    // The new entry is stamped with the current time, which is well above the 10.0 given to the
    // filled entries.
    EXPECT_GT(model.history().back().playedAt, 10.0);
}

// History "A1 B2 C3". C is deleted, so C3 cannot be played and is skipped, and B2 is taken back.
// It leaves the history, and the current B5 returns to the head of the queue.
TEST(EventModelRotationTest, PreviousTakesBackTheNewestPlayableEntry) {
    EventModel model =
        ModelBuilder().singers("A B C").history("A1 B2 C3").queue("A4").current("B5").build();
    // Read before renaming and deleting, to show that neither of them uses a queue-entry id.
    const std::uint32_t counter = model.nextQueueEntryId();
    ASSERT_TRUE(model.renameSinger(singerIdOf(model, "B"), "Bo"));
    ASSERT_TRUE(model.deleteSinger(singerIdOf(model, "C")));
    model.setPlaybackStatus(PlaybackStatus::Playing);

    ASSERT_TRUE(model.previous());
    EXPECT_EQ(historyText(model), "A1 C3");
    // The history recorded B, but the entry now shows the singer's current name, Bo.
    EXPECT_EQ(currentText(model), "Bo2") << "takes the singer's current name";
    EXPECT_EQ(model.current()->id, counter) << "a new queue-entry id, not the history id";
    EXPECT_EQ(queueText(model), "Bo5 A4");
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);
    EXPECT_TRUE(invariantsHold(model));
}

TEST(EventModelRotationTest, PreviousRefusals) {
    struct Case {
        const char* name;
        std::function<EventModel()> make;
    };
    // Each case builds its own model, so the refusal is checked on a fresh state.
    const Case cases[] = {
        {"empty history", [] { return ModelBuilder().queue("A1").build(); }},
        {"every history song left the library",
         [] {
             // A model with only singers has no songs, so the history record keeps a song the
             // library does not hold.
             EventModel m = ModelBuilder().singers("A").build();
             EXPECT_TRUE(m.appendHistoryRecord(sampleSong("1"), 1, "", 1.0));
             return m;
         }},
        {"queue full with a current performance",
         [] {
             EventModel m = ModelBuilder().history("A1").current("A2").build();
             for (std::size_t i = 0; i < kMaxQueueEntries; ++i) {
                 m.enqueueForSinger(1, 1);
             }
             return m;
         }},
        {"queue-entry ids used up",
         [] {
             EventModel m = ModelBuilder().history("A1").build();
             EventModelRecords records = m.captureRecords();
             records.nextQueueEntryId = kMaxModelId + 1;
             EXPECT_TRUE(m.restoreRecords(records));
             return m;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventModel model = c.make();
        EXPECT_TRUE(refusedWithoutChange(model, [](EventModel& m) { return m.previous(); }));
    }
}

// The current performance is A1, the same singer and song as the history entry played.
TEST(EventModelRotationTest, ReplayHistoryEntry) {
    EventModel model =
        ModelBuilder().singers("A B").history("A1").queue("B3").current("A1").build();
    const std::uint32_t played = historyIdOf(model, "A1");
    const std::uint32_t a = singerIdOf(model, "A");
    const std::uint32_t b = singerIdOf(model, "B");
    const std::uint32_t currentId = model.current()->id;

    model.setPlaybackStatus(PlaybackStatus::Playing);
    // Replaying what is already current by the same singer only stops playback. The current id and
    // the queue stay as they were.
    ASSERT_TRUE(model.replayHistoryEntry(played, a));
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped) << "same singer, same song";
    EXPECT_EQ(model.current()->id, currentId);
    EXPECT_EQ(queueText(model), "B3");

    // For singer B, a new current B1 is made and the old A1 goes back to the head of the queue.
    // The history keeps its entry.
    ASSERT_TRUE(model.replayHistoryEntry(played, b));
    EXPECT_EQ(currentText(model), "B1");
    EXPECT_EQ(queueText(model), "A1 B3");
    EXPECT_EQ(historyText(model), "A1");
    EXPECT_TRUE(invariantsHold(model));

    EXPECT_TRUE(
        refusedWithoutChange(model, [&](EventModel& m) { return m.replayHistoryEntry(99, a); }));
    EXPECT_TRUE(refusedWithoutChange(
        model, [&](EventModel& m) { return m.replayHistoryEntry(played, 99); }));
    // Song "8" was never put in the library, so this record has no playable song and replaying it
    // is expected to be refused.
    ASSERT_TRUE(model.appendHistoryRecord(sampleSong("8"), 1, "", 1.0));
    const std::uint32_t gone = model.history().back().id;
    EXPECT_TRUE(
        refusedWithoutChange(model, [&](EventModel& m) { return m.replayHistoryEntry(gone, a); }));
}

TEST(EventModelRotationTest, RestoreCurrentDiscardsThePreviousPerformance) {
    EventModel model =
        ModelBuilder().songs("7").queue("B2").current("A1").status(PlaybackStatus::Playing).build();
    // The old current A1 is dropped: it appears neither in the queue nor in the history.
    ASSERT_TRUE(model.restoreCurrent(songIdOf(model, "7"), singerIdOf(model, "B")));
    EXPECT_EQ(currentText(model), "B7");
    EXPECT_EQ(queueText(model), "B2");
    EXPECT_EQ(historyText(model), "");
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);
    EXPECT_TRUE(invariantsHold(model));

    EXPECT_TRUE(refusedWithoutChange(model, [](EventModel& m) { return m.restoreCurrent(99, 1); }));
    EXPECT_TRUE(refusedWithoutChange(model, [](EventModel& m) { return m.restoreCurrent(1, 99); }));
}

// The test covers how a history record is stored: a song found by path is replaced by the
// library's copy, and an unknown song keeps its path with id 0. A known singer with an empty name
// gets that singer's name. An unknown singer id or id 0 with a blank name gets "Singer".
TEST(EventModelRotationTest, AppendHistoryRecordMatchesOrKeepsTheSong) {
    struct Case {
        const char* name;
        Song song;
        std::int32_t singerId;
        std::string singerName;
        Song stored;
        std::string storedName;
    };
    // The library copy that sampleSong("1") yields in a model built from "A1". Its path matches
    // the first case, so that record's id 42 and title "Old" are replaced by this song.
    const Song known{1, "/media/1.mp3", "1", "Artist 1", "mp3", ""};
    const Case cases[] = {
        {"library song by path gets the library copy", Song{42, "/media/1.mp3", "Old", "", "", ""},
         1, " Ann ", known, "Ann"},
        {"unknown song without title takes the stem",
         Song{5, "/gone/Take On Me.mp3", "", "", "mp3", ""}, 1, "",
         Song{0, "/gone/Take On Me.mp3", "Take On Me", "", "mp3", ""}, "A"},
        {"no stem either", Song{0, "/gone/", "", "", "", ""}, 1, "",
         Song{0, "/gone/", "Unknown song", "", "", ""}, "A"},
        {"blank name of an unknown singer", Song{0, "/x.mp3", "X", "", "", ""}, 7, "  ",
         Song{0, "/x.mp3", "X", "", "", ""}, "Singer"},
        {"singer id 0", Song{0, "/x.mp3", "X", "", "", ""}, 0, "",
         Song{0, "/x.mp3", "X", "", "", ""}, "Singer"},
    };
    // Each case uses a fresh model whose only singer is A with id 1, which is why an empty name
    // for singer 1 is stored as "A".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventModel model = ModelBuilder().queue("A1").build();
        ASSERT_TRUE(model.appendHistoryRecord(c.song, c.singerId, c.singerName, 12.5));
        const HistoryEntry& entry = model.history().back();
        EXPECT_EQ(entry.song, c.stored);
        EXPECT_EQ(entry.singer, c.storedName);
        // The singer id is stored unchanged, including 7 for a singer the model does not know.
        EXPECT_EQ(entry.singerId, static_cast<std::uint32_t>(c.singerId));
        EXPECT_EQ(entry.playedAt, 12.5);
        EXPECT_TRUE(invariantsHold(model));
    }
}

// Each operation breaks one rule: the song has no path, the singer id is negative, the time is
// non-finite or negative, or a song id is not in the library.
TEST(EventModelRotationTest, HistoryRecordRefusals) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<bool(EventModel&)> op;
    };
    const Case cases[] = {
        {"empty path", [](EventModel& m) { return m.appendHistoryRecord(Song{}, 1, "A", 1.0); }},
        {"negative singer id",
         [](EventModel& m) { return m.appendHistoryRecord(sampleSong("1"), -1, "A", 1.0); }},
        {"infinite time",
         [inf](EventModel& m) { return m.appendHistoryRecord(sampleSong("1"), 1, "A", inf); }},
        {"NaN time",
         [nan](EventModel& m) { return m.appendHistoryRecord(sampleSong("1"), 1, "A", nan); }},
        {"negative time",
         [](EventModel& m) { return m.appendHistoryRecord(sampleSong("1"), 1, "A", -0.5); }},
        {"restore of a song not in the library",
         [](EventModel& m) { return m.restoreHistoryEntry(99, 1, "A", 1.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventModel model = ModelBuilder().queue("A1").build();
        EXPECT_TRUE(refusedWithoutChange(model, c.op));
    }
}

// Volumes are clamped into 0 to 1. NaN and infinity leave the stored value alone. The 0.4 case
// comes before them on purpose, so they are shown to keep 0.4.
TEST(EventModelRotationTest, SmallStateChanges) {
    EventModel model = ModelBuilder().queue("A1").build();
    struct Volume {
        double given;
        double stored;
    };
    for (const Volume v : {Volume{1.5, 1.0}, Volume{-0.2, 0.0}, Volume{0.4, 0.4},
                           Volume{std::numeric_limits<double>::quiet_NaN(), 0.4},
                           Volume{std::numeric_limits<double>::infinity(), 0.4}}) {
        model.setMusicVolume(v.given);
        EXPECT_EQ(model.musicVolume(), v.stored) << v.given;
    }

    // No current performance yet, so Playing is refused. The value 3 lies outside the
    // PlaybackStatus values and is refused as well.
    EXPECT_TRUE(refusedWithoutChange(
        model, [](EventModel& m) { return m.setPlaybackStatus(PlaybackStatus::Playing); }));
    EXPECT_TRUE(refusedWithoutChange(
        model, [](EventModel& m) { return m.setPlaybackStatus(static_cast<PlaybackStatus>(3)); }));
    ASSERT_TRUE(model.activateQueuedEntry(entryIdOf(model, "A1")));
    ASSERT_TRUE(model.setPlaybackStatus(PlaybackStatus::Playing));
    model.pausePlayback();
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Paused);
    // Pausing an already paused performance is accepted and keeps Paused.
    model.pausePlayback();
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Paused);
    model.clearCurrent();
    EXPECT_EQ(currentText(model), "");
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);
}

// A reset empties the rotation, queue, current slot and history. The songs, the volume and the id
// counters stay as they were.
TEST(EventModelRotationTest, ResetEventKeepsLibraryCountersAndVolume) {
    EventModel model = ModelBuilder()
                           .history("A1")
                           .queue("A2 B3")
                           .current("B4")
                           .status(PlaybackStatus::Playing)
                           .build();
    model.setMusicVolume(0.3);
    const std::uint32_t singers = model.nextSingerId();
    const std::uint32_t entries = model.nextQueueEntryId();
    model.resetEvent();
    EXPECT_EQ(rotationText(model) + queueText(model) + currentText(model) + historyText(model), "");
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);
    // Four songs, 1 to 4, come from the builder's tokens and survive the reset.
    EXPECT_EQ(model.songs().size(), 4u);
    EXPECT_EQ(model.musicVolume(), 0.3);
    // The counters continue from before the reset, so the first new singer and entry get the ids
    // read beforehand.
    EXPECT_EQ(model.addSinger("C"), singers);
    EXPECT_EQ(model.enqueueForSinger(1, singers), entries);
    EXPECT_TRUE(invariantsHold(model));
}

TEST(EventModelRotationTest, RestoreRecordsInstallsCheckedCopies) {
    const EventModel source = ModelBuilder()
                                  .history("A1 B9")
                                  .queue("A2 B3")
                                  .current("B4")
                                  .status(PlaybackStatus::Paused)
                                  .build();
    // The target has its own library, songs 1 to 4, so restored entries are matched against it
    // rather than against the source.
    EventModel model = ModelBuilder().songs("1 2 3 4").build();
    EventModelRecords records = source.captureRecords();
    records.singers[0].name = "  Ann ";
    records.queue[0].song.title = "stale";
    // A wrong song id is ignored: the entry is matched by its path, so it stays song 2 and the
    // stale title is not kept.
    records.queue[0].song.id = songIdOf(model, "4");  // another song's id: matched by path
    records.queue[1].song.id = 77;                    // matched again by path
    records.history[1].song.path = "/elsewhere/9.mp3";
    records.history[1].singer = " ";
    records.musicVolume = 7.0;

    ASSERT_TRUE(model.restoreRecords(records));
    EXPECT_EQ(rotationText(model), "Ann B");
    EXPECT_EQ(queueText(model), "Ann2 B3");
    // Both queue songs end up with the target library's ids for songs 2 and 3, whatever id the
    // records carried.
    EXPECT_EQ(model.queue()[0].song.id, songIdOf(model, "2"));
    EXPECT_EQ(model.queue()[1].song.id, songIdOf(model, "3"));
    EXPECT_EQ(currentText(model), "B4");
    EXPECT_EQ(historyText(model), "A1 B9") << "history names stay as recorded";
    // Moved to a path the library does not hold, the history song keeps its record with id 0.
    EXPECT_EQ(model.history()[1].song.id, 0u);
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Paused);
    // The recorded volume of 7.0 is clamped to 1.0.
    EXPECT_EQ(model.musicVolume(), 1.0);
    EXPECT_EQ(model.nextSingerId(), source.nextSingerId());
    // The song counter stays the target's own, 5 after songs 1 to 4, because the library is not
    // part of the records.
    EXPECT_EQ(model.nextSongId(), 5u);
    EXPECT_TRUE(invariantsHold(model));

    EventModel copy = source;
    ASSERT_TRUE(copy.restoreRecords(source.captureRecords()));
    EXPECT_TRUE(copy == source) << "a capture restores to the same event";
}

// The records taken by shareRecords must keep showing the state from when they were taken, while
// the model goes on changing. Each change is applied to a model that shares and to one that does
// not, and the two must end up equal.
TEST(EventModelRotationTest, SharedRecordsStayAsTakenWhileTheModelChanges) {
    const auto make = [] {
        return ModelBuilder().history("A1 B2").queue("A3 B4 A5 C6").current("B7").build();
    };
    // The id of the queue entry at position i, read when the change runs so that it matches the
    // model being changed.
    const auto entry = [](const EventModel& m, std::size_t i) { return m.queue()[i].id; };
    struct Case {
        const char* name;
        std::function<bool(EventModel&)> change;
    };
    const Case cases[] = {
        {"rename", [](EventModel& m) { return m.renameSinger(singerIdOf(m, "A"), "Ann"); }},
        {"delete a singer", [](EventModel& m) { return m.deleteSinger(singerIdOf(m, "A")); }},
        {"enqueue", [](EventModel& m) { return m.enqueue(m.songs()[0].id, "D") != 0; }},
        {"move", [&](EventModel& m) { return m.moveQueuedEntry(entry(m, 0), 1); }},
        {"move to top", [&](EventModel& m) { return m.moveQueuedEntryToTop(entry(m, 2)); }},
        {"give to a singer",
         [&](EventModel& m) {
             return m.moveQueuedEntryToSingerBefore(entry(m, 3), singerIdOf(m, "A"), 0);
         }},
        {"remove", [&](EventModel& m) { return m.removeQueuedEntry(entry(m, 1)); }},
        {"activate", [&](EventModel& m) { return m.activateQueuedEntry(entry(m, 2)); }},
        {"clear the queue",
         [](EventModel& m) {
             m.clearQueue();
             return true;
         }},
        {"previous", [](EventModel& m) { return m.previous(); }},
        {"push history",
         [](EventModel& m) {
             return m.pushHistory(HistoryEntry{0, 1, m.songs()[0], "Z", 5.0});
         }},
        {"reset",
         [](EventModel& m) {
             m.resetEvent();
             return true;
         }},
    };
    for (const Case& c : cases) {
        EventModel alone = make();
        EventModel sharing = make();
        // The records as a plain copy, to compare the shared view against after the change.
        const EventModelRecords before = sharing.captureRecords();
        const SharedEventRecords shared = sharing.shareRecords();
        ASSERT_TRUE(c.change(alone)) << c.name;
        ASSERT_TRUE(c.change(sharing)) << c.name;
        EXPECT_TRUE(sharing == alone) << c.name << ": the change is the same";
        EXPECT_EQ(shared.queue.toVector(), before.queue) << c.name;
        EXPECT_EQ(shared.history.toVector(), before.history) << c.name;
        EXPECT_EQ(shared.current, before.current) << c.name;
        EXPECT_EQ(shared.singers, before.singers) << c.name;
    }
}

// The source model is valid and Playing with a current performance. Each case breaks one field of
// its captured records, and the whole restore must then be refused, leaving the model as it was.
TEST(EventModelRotationTest, RestoreRecordsRefusesOneBrokenRecord) {
    const EventModel source = ModelBuilder()
                                  .history("A1 B2")
                                  .queue("A2 B3")
                                  .current("B4")
                                  .status(PlaybackStatus::Playing)
                                  .build();
    using Break = std::function<void(EventModelRecords&)>;
    struct Case {
        const char* name;
        Break breakIt;
    };
    const Case cases[] = {
        {"too many singers",
         [](EventModelRecords& r) { r.singers.resize(kMaxSingers + 1, r.singers[0]); }},
        {"too many queue entries",
         [](EventModelRecords& r) { r.queue.resize(kMaxQueueEntries + 1); }},
        {"too many history entries",
         [](EventModelRecords& r) { r.history.resize(kMaxHistoryEntries + 1); }},
        {"singer id 0", [](EventModelRecords& r) { r.singers[0].id = 0; }},
        {"blank singer name", [](EventModelRecords& r) { r.singers[1].name = " \t"; }},
        {"singer state outside the three",
         [](EventModelRecords& r) { r.singers[1].state = static_cast<SingerState>(3); }},
        {"two singers with one id",
         [](EventModelRecords& r) { r.singers[1].id = r.singers[0].id; }},
        {"singer counter not above its ids",
         [](EventModelRecords& r) { r.nextSingerId = r.singers[1].id; }},
        {"queue entry of an unknown singer",
         [](EventModelRecords& r) { r.queue[0].singerId = 99; }},
        {"queue entry id 0", [](EventModelRecords& r) { r.queue[0].id = 0; }},
        {"repeated queue entry id", [](EventModelRecords& r) { r.queue[1].id = r.queue[0].id; }},
        {"queue song not in the library",
         [](EventModelRecords& r) { r.queue[1].song.path = "/x.mp3"; }},
        {"current of an unknown singer", [](EventModelRecords& r) { r.current->singerId = 99; }},
        {"current id 0", [](EventModelRecords& r) { r.current->id = 0; }},
        {"current id also queued", [](EventModelRecords& r) { r.current->id = r.queue[0].id; }},
        {"current id also queued, queue out of order",
         [](EventModelRecords& r) {
             // Swapping the first two entries shows that finding the repeated id does not depend
             // on the queue being ordered by id.
             std::swap(r.queue[0], r.queue[1]);
             r.current->id = r.queue[1].id;
         }},
        {"current song not in the library",
         [](EventModelRecords& r) { r.current->song.path = "/x"; }},
        {"entry counter not above the current id",
         [](EventModelRecords& r) { r.nextQueueEntryId = r.current->id; }},
        {"history id 0", [](EventModelRecords& r) { r.history[0].id = 0; }},
        {"repeated history id", [](EventModelRecords& r) { r.history[1].id = r.history[0].id; }},
        {"history singer id too large",
         [](EventModelRecords& r) { r.history[0].singerId = 2147483648u; }},
        {"infinite playedAt",
         [](EventModelRecords& r) {
             r.history[0].playedAt = std::numeric_limits<double>::infinity();
         }},
        {"negative playedAt", [](EventModelRecords& r) { r.history[0].playedAt = -1.0; }},
        {"unknown history song without title",
         [](EventModelRecords& r) { r.history[0].song = Song{0, "/x.mp3", "", "", "", ""}; }},
        {"unknown history song without path",
         [](EventModelRecords& r) { r.history[0].song = Song{0, "", "T", "", "", ""}; }},
        {"history counter not above its ids",
         [](EventModelRecords& r) { r.nextHistoryEntryId = r.history[1].id; }},
        {"NaN volume",
         [](EventModelRecords& r) { r.musicVolume = std::numeric_limits<double>::quiet_NaN(); }},
        {"playing without a current performance", [](EventModelRecords& r) { r.current.reset(); }},
        {"status outside the three",
         [](EventModelRecords& r) { r.playbackStatus = static_cast<PlaybackStatus>(9); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventModel model = source;
        EventModelRecords records = model.captureRecords();
        c.breakIt(records);
        EXPECT_TRUE(refusedWithoutChange(
            model, [&records](EventModel& m) { return m.restoreRecords(records); }));
    }
}

}  // namespace
}  // namespace jexo::core
