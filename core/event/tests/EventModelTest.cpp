/*
 * Tests for the event model's own bookkeeping: the separate id counters and their limit, the song
 * library and its path indexes, and the rotation of singers. They also cover singer names and
 * states and the reordering of queued entries. Cases are built with ModelBuilder tokens and
 * compared through the text helpers. refusedWithoutChange checks the calls that must fail, and
 * invariantsHold follows most successful changes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/event/EventModel.h"
#include "core/testing/ModelBuilder.h"

namespace jexo::core {
namespace {

using namespace testsupport;
using Operation = std::function<bool(EventModel&)>;

// The model's own records, with the three restorable counters replaced, so that a test can move a
// counter to any value through restoreRecords.
EventModelRecords withCounters(const EventModel& model, std::uint32_t singer, std::uint32_t entry,
                               std::uint32_t history) {
    EventModelRecords records = model.captureRecords();
    records.nextSingerId = singer;
    records.nextQueueEntryId = entry;
    records.nextHistoryEntryId = history;
    return records;
}

// Singers, songs, queue entries and history entries are each numbered from 1, separately: the
// first song is 1 even after two singers.
TEST(EventModelTest, NewModelNumbersEachKindFromOneIndependently) {
    EventModel model;
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);
    EXPECT_EQ(model.musicVolume(), kDefaultMusicVolume);
    EXPECT_EQ(model.addSinger("A"), 1u);
    EXPECT_EQ(model.addSinger("B"), 2u);
    EXPECT_EQ(model.insertSong(sampleSong("1")), 1u);
    EXPECT_EQ(model.enqueueForSinger(1, 2), 1u);
    // A history entry given with id 0 receives the next history id, here 1.
    EXPECT_TRUE(model.pushHistory(HistoryEntry{0, 2, sampleSong("1"), "B", 5.0}));
    EXPECT_EQ(model.history().back().id, 1u);
    EXPECT_TRUE(invariantsHold(model));
}

// Each counter set to kMaxModelId hands out that last id, then stands at kMaxModelId + 1, and
// every later create is refused.
TEST(EventModelTest, EachCounterGivesOutItsLastIdThenRefuses) {
    struct Case {
        const char* name;
        std::function<void(EventModel&)> setLastId;
        std::function<std::uint32_t(EventModel&)> create;
        std::function<std::uint32_t(const EventModel&)> counter;
    };
    // Each song gets a new label so that every insert has a new path. Inserting an existing path
    // would return the old id instead of using the counter.
    int label = 100;
    const Case cases[] = {
        {"song", [](EventModel& m) { EventModelTestAccess::setNextSongId(m, kMaxModelId); },
         [&label](EventModel& m) { return m.insertSong(sampleSong(std::to_string(++label))); },
         [](const EventModel& m) { return m.nextSongId(); }},
        {"singer",
         [](EventModel& m) { ASSERT_TRUE(m.restoreRecords(withCounters(m, kMaxModelId, 9, 9))); },
         [](EventModel& m) { return m.addSinger("Z"); },
         [](const EventModel& m) { return m.nextSingerId(); }},
        {"queue entry",
         [](EventModel& m) { ASSERT_TRUE(m.restoreRecords(withCounters(m, 9, kMaxModelId, 9))); },
         [](EventModel& m) { return m.enqueueForSinger(songIdOf(m, "1"), singerIdOf(m, "A")); },
         [](const EventModel& m) { return m.nextQueueEntryId(); }},
        {"history entry",
         [](EventModel& m) { ASSERT_TRUE(m.restoreRecords(withCounters(m, 9, 9, kMaxModelId))); },
         [](EventModel& m) {
             // The history case returns the new entry's id, or 0 when the push fails, so that it
             // can be compared like the other create calls.
             return m.pushHistory(HistoryEntry{0, 1, sampleSong("1"), "A", 1.0})
                        ? m.history().back().id
                        : 0u;
         },
         [](const EventModel& m) { return m.nextHistoryEntryId(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventModel model = ModelBuilder().queue("A1").build();
        c.setLastId(model);
        EXPECT_EQ(c.create(model), kMaxModelId);
        // The counter stays past the last id instead of wrapping to 0.
        EXPECT_EQ(c.counter(model), kMaxModelId + 1);
        EXPECT_TRUE(refusedWithoutChange(model, c.create));
    }
}

TEST(EventModelTest, SongLookupsUseExactBytes) {
    EventModel model;
    // Inserted out of order, with a prefix, upper-case and high bytes, so the
    // path index has to place each one.
    for (const char* path :
         {"/m/b.mp3", "/m/B.mp3", "/m/\xC3\xA9.mp3", "/m/a.mp3", "/m/a.mp3x", "/m/a"}) {
        EXPECT_NE(model.insertSong(Song{0, path, "t", "", "mp3", ""}), 0u) << path;
    }
    EXPECT_TRUE(invariantsHold(model));
    // Six songs were inserted, with ids 1 to 6, so 7 is not found, and neither is 0.
    EXPECT_EQ(model.findSong(0), nullptr);
    EXPECT_EQ(model.findSong(7), nullptr);
    // Path lookups compare exact bytes: a change of case or a missing last byte finds nothing.
    EXPECT_EQ(model.findSongByPath("/M/b.mp3"), nullptr);
    EXPECT_EQ(model.findSongByPath("/m/b.mp"), nullptr);
    EXPECT_EQ(model.findSongByPath(""), nullptr);

    EXPECT_EQ(model.insertSong(Song{0, "", "t", "", "", ""}), 0u);
    const Song* before = model.findSongByPath("/m/a.mp3");
    ASSERT_NE(before, nullptr);
    const std::uint32_t id = before->id;
    // Inserting a known path updates that song in place with the new fields and returns its
    // existing id. The given id 99 is ignored and the counter stays at 7.
    EXPECT_EQ(model.insertSong(Song{99, "/m/a.mp3", "New", "Art", "", "/m/a.cdg"}), id);
    EXPECT_EQ(model.nextSongId(), 7u);
    EXPECT_EQ(*model.findSong(id), (Song{id, "/m/a.mp3", "New", "Art", "", "/m/a.cdg"}));

    EventModel rebuilt = model;
    // Rebuilding the indexes from scratch must give a model equal to the one built by single
    // inserts.
    rebuilt.rebuildSongIndexes();
    EXPECT_TRUE(rebuilt == model);
    EXPECT_TRUE(invariantsHold(rebuilt));
}

TEST(EventModelTest, RebuiltIndexesMatchThoseBuiltOneSongAtATime) {
    using namespace std::string_literals;
    EventModel model;
    // A long shared folder, paths told apart only past eight more bytes, a
    // path that ends where another holds a zero byte, high bytes, and ids
    // out of path order.
    for (const std::string& path :
         {"/media/Artist 1/Song 2.mp3"s, "/media/Artist 1/Song 10.mp3"s,
          "/media/Artist 1/Song 1\0\0x"s, "/media/Artist 1/Song 1\0"s, "/media/Artist 1/Song 1"s,
          "/media/Artist 1/\xC3"s, "/media/Artist 10/Song 1.mp3"s, "/media/Artist 1"s}) {
        ASSERT_NE(model.insertSong(Song{0, path, "t", "", "mp3", ""}), 0u);
    }
    EventModel rebuilt = model;
    rebuilt.rebuildSongIndexes();
    EXPECT_TRUE(rebuilt == model);
    EXPECT_TRUE(invariantsHold(rebuilt));
}

TEST(EventModelTest, MoveAssignmentTakesOverTheWholeEvent) {
    EventModel source = ModelBuilder()
                            .history("C5")
                            .queue("A1 B2")
                            .current("B3")
                            .status(PlaybackStatus::Paused)
                            .build();
    source.setMusicVolume(0.25);
    const EventModel copy = source;
    EventModel target = ModelBuilder().queue("Z9").build();
    // After the move, the target holds the source's songs, queue, current, history, status and
    // volume, replacing its own Z9 queue.
    target = std::move(source);
    EXPECT_TRUE(target == copy);
    EXPECT_EQ(queueText(target), "A1 B2");
    // The path index moved with the songs, so lookups on the target still find the source's song
    // 3.
    EXPECT_EQ(target.findSongByPath(sampleSong("3").path)->id, songIdOf(copy, "3"));
}

TEST(EventModelTest, SingerNamesAreTrimmedAndDefaulted) {
    struct Case {
        const char* name;
        std::string given;
        std::string stored;
    };
    const Case cases[] = {
        {"outer white space dropped, inner kept", "  Ann  Lee\t", "Ann  Lee"},
        {"only white space", " \t\r\n ", "Singer"},
        {"non-breaking space kept",
         "\xC2\xA0"
         "Bo",
         "\xC2\xA0"
         "Bo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventModel model;
        const std::uint32_t id = model.addSinger(c.given);
        ASSERT_NE(model.findSinger(id), nullptr);
        EXPECT_EQ(model.findSinger(id)->name, c.stored);
    }
}

TEST(EventModelTest, DeletedSingerIdIsNotReused) {
    EventModel model = ModelBuilder().singers("A B").build();
    ASSERT_TRUE(model.deleteSinger(singerIdOf(model, "B")));
    // Singers 1 and 2 were given out, so after deleting 2 the next id is 3 and 2 is not reused.
    EXPECT_EQ(model.addSinger("C"), 3u);
}

TEST(EventModelTest, RotationIsLimitedToTenThousandSingers) {
    EventModel model;
    for (std::size_t i = 0; i < kMaxSingers; ++i) {
        ASSERT_NE(model.addSinger("S"), 0u);
    }
    // With a song in the library, enqueue below can only fail on the singer limit, since it needs
    // a new singer.
    ASSERT_TRUE(model.insertSong(sampleSong("1")));
    EXPECT_TRUE(refusedWithoutChange(model, [](EventModel& m) { return m.addSinger("One more"); }));
    EXPECT_TRUE(
        refusedWithoutChange(model, [](EventModel& m) { return m.enqueue(1, "One more"); }));
}

TEST(EventModelTest, QueueIsLimitedToOneHundredThousandEntries) {
    EventModel model = ModelBuilder().singers("A B C D E F G").songs("1").build();
    for (std::size_t i = 0; i < kMaxQueueEntries; ++i) {
        ASSERT_NE(model.enqueueForSinger(1, 1), 0u);
    }
    EXPECT_TRUE(
        refusedWithoutChange(model, [](EventModel& m) { return m.enqueueForSinger(1, 7); }));
    // Both calls are refused: enqueue adds a singer but not the entry once the queue is full.
    EXPECT_TRUE(refusedWithoutChange(model, [](EventModel& m) { return m.enqueue(1, "H"); }));
}

TEST(EventModelTest, EnqueueAlwaysAddsANewSinger) {
    EventModel model = ModelBuilder().queue("A1").build();
    const std::uint32_t entry = model.enqueue(songIdOf(model, "1"), "  A ");
    ASSERT_NE(entry, 0u);
    // A second singer named "A", with id 2, is added even though the name matches the first singer
    // after trimming.
    EXPECT_EQ(rotationText(model), "A A");
    EXPECT_EQ(model.queue().back().singerId, 2u);
    EXPECT_EQ(queueText(model), "A1 A1");
    EXPECT_TRUE(invariantsHold(model));

    // An unknown song adds no singer and moves no counter.
    EXPECT_TRUE(refusedWithoutChange(model, [](EventModel& m) { return m.enqueue(77, "B"); }));
}

TEST(EventModelTest, EnqueueForSingerRefusesUnknownSongOrSinger) {
    EventModel model = ModelBuilder().queue("A1").build();
    EXPECT_TRUE(
        refusedWithoutChange(model, [](EventModel& m) { return m.enqueueForSinger(0, 1); }));
    EXPECT_TRUE(
        refusedWithoutChange(model, [](EventModel& m) { return m.enqueueForSinger(1, 9); }));
}

TEST(EventModelTest, RenameReachesQueueAndCurrentButNotHistory) {
    // The history entry A7 keeps the name it was recorded with.
    EventModel model = ModelBuilder().history("A7").queue("A1 B2 A3").current("A4").build();
    const std::uint32_t a = singerIdOf(model, "A");
    // A blank new name and an unknown singer id are both refused.
    EXPECT_TRUE(
        refusedWithoutChange(model, [a](EventModel& m) { return m.renameSinger(a, "   "); }));
    EXPECT_TRUE(refusedWithoutChange(model, [](EventModel& m) { return m.renameSinger(99, "X"); }));

    ASSERT_TRUE(model.renameSinger(a, "  Cy \t"));
    EXPECT_EQ(rotationText(model), "Cy B");
    EXPECT_EQ(queueText(model), "Cy1 B2 Cy3");
    EXPECT_EQ(currentText(model), "Cy4");
    EXPECT_EQ(historyText(model), "A7");
    EXPECT_TRUE(invariantsHold(model));
}

TEST(EventModelTest, DeleteSingerTakesTheirEntriesAndCurrentPerformance) {
    EventModel model = ModelBuilder()
                           .history("A7")
                           .queue("A1 B2 A3 C4")
                           .current("A5")
                           .status(PlaybackStatus::Playing)
                           .build();
    // Deleting A removes A1, A3 and the current A5, which stops playback. The history A7 stays.
    ASSERT_TRUE(model.deleteSinger(singerIdOf(model, "A")));
    EXPECT_EQ(rotationText(model), "B C");
    EXPECT_EQ(queueText(model), "B2 C4");
    EXPECT_EQ(currentText(model), "");
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);
    EXPECT_EQ(historyText(model), "A7");
    EXPECT_TRUE(invariantsHold(model));

    // Singer 1 was A and is already gone, so deleting it again is refused.
    EXPECT_TRUE(refusedWithoutChange(model, [](EventModel& m) { return m.deleteSinger(1); }));
}

// A state belongs to its singer: set and kept through renames and moves,
// gone with the singer, and part of what makes two events the same.
TEST(EventModelTest, SingerStateStaysWithTheSinger) {
    EventModel model = ModelBuilder().queue("A1 B2").singers("C").build();
    const std::uint32_t a = singerIdOf(model, "A");
    EXPECT_EQ(model.findSinger(a)->state, SingerState::Ready);
    const EventModel ready = model;

    ASSERT_TRUE(model.setSingerState(a, SingerState::Away));
    EXPECT_FALSE(model == ready);
    // Setting the state the singer already has is still accepted.
    ASSERT_TRUE(model.setSingerState(a, SingerState::Away));
    ASSERT_TRUE(model.renameSinger(a, "Ann"));
    ASSERT_TRUE(model.moveSingerBefore(a, 0));
    EXPECT_EQ(model.findSinger(a)->state, SingerState::Away);
    EXPECT_TRUE(refusedWithoutChange(
        model, [](EventModel& m) { return m.setSingerState(99, SingerState::Skipped); }));
    // The value 3 lies outside the SingerState values, so it is refused.
    EXPECT_TRUE(refusedWithoutChange(
        model, [a](EventModel& m) { return m.setSingerState(a, static_cast<SingerState>(3)); }));

    ASSERT_TRUE(model.deleteSinger(a));
    EXPECT_EQ(model.findSinger(a), nullptr);
    ASSERT_TRUE(model.setSingerState(singerIdOf(model, "C"), SingerState::Skipped));
    model.resetEvent();
    // The reset removed every singer, and a newly added singer starts Ready.
    EXPECT_EQ(model.findSinger(model.addSinger("C"))->state, SingerState::Ready);
    EXPECT_TRUE(invariantsHold(model));
}

TEST(EventModelTest, MoveSingerBefore) {
    struct Case {
        const char* name;
        std::string singer;
        std::string before;
        std::string after;
        bool ok;
    };
    // The rotation starts as "A B C D". An empty before-singer means 0, which moves the singer to
    // the end. The name X stands for the unknown id 99.
    const Case cases[] = {
        {"up before the first", "C", "A", "C A B D", true},
        {"down before a later one", "A", "C", "B A C D", true},
        {"to the end", "B", "", "A C D B", true},
        {"already before it", "A", "B", "A B C D", true},
        {"unknown singer", "X", "A", "", false},
        {"unknown before-singer", "A", "X", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventModel model = ModelBuilder().singers("A B C D").build();
        const auto id = [&model](const std::string& name) {
            return name.empty() ? 0u : name == "X" ? 99u : singerIdOf(model, name);
        };
        const Operation move = [&](EventModel& m) {
            return m.moveSingerBefore(id(c.singer), id(c.before));
        };
        if (!c.ok) {
            EXPECT_TRUE(refusedWithoutChange(model, move));
            continue;
        }
        EXPECT_TRUE(move(model));
        EXPECT_EQ(rotationText(model), c.after);
    }
    EventModel model = ModelBuilder().singers("A").build();
    // Both ids are the unknown 99, yet the call succeeds, as the message says.
    EXPECT_TRUE(model.moveSingerBefore(99, 99)) << "equal ids succeed before any lookup";
}

// Operations on entries named by their tokens, looked up when they run.
Operation moveBy(std::string token, std::int32_t direction) {
    return [=](EventModel& m) { return m.moveQueuedEntry(entryIdOf(m, token), direction); };
}
Operation toTop(std::string token) {
    return [=](EventModel& m) { return m.moveQueuedEntryToTop(entryIdOf(m, token)); };
}
Operation toSinger(std::string token, std::string singer, std::string before) {
    return [=](EventModel& m) {
        const std::uint32_t singerId = singer == "X" ? 99 : singerIdOf(m, singer);
        return m.moveQueuedEntryToSingerBefore(entryIdOf(m, token), singerId,
                                               before.empty() ? 0 : entryIdOf(m, before));
    };
}
Operation removeEntry(std::string token) {
    return [=](EventModel& m) { return m.removeQueuedEntry(entryIdOf(m, token)); };
}
Operation activate(std::string token) {
    return [=](EventModel& m) { return m.activateQueuedEntry(entryIdOf(m, token)); };
}

// The cases build a model with rotation "A B C" and an optional current performance. They cover
// moving an entry by one place, moving it to the top, giving it to a singer, removing it and
// activating it. In each case, entries not involved must keep their places.
TEST(EventModelTest, QueueOperationsReorderOnlyWhatTheyShould) {
    struct Case {
        const char* name;
        std::string queue;
        std::string current;
        Operation op;
        std::string queueAfter;
        std::string currentAfter;
        bool ok;
    };
    // With "A1 B1 A2 B2 A3", moving an entry swaps it with the next entry of the same singer: A1
    // down gives "A2 B1 A1 B2 A3", and B's entries do not move.
    const std::string five = "A1 B1 A2 B2 A3";
    const std::string four = "A1 B2 A3 B4";
    const Case cases[] = {
        {"A3 up swaps with A2", five, "", moveBy("A3", -1), "A1 B1 A3 B2 A2", "", true},
        {"first entry cannot go up", five, "", moveBy("A1", -1), "", "", false},
        {"any size moves one place", five, "", moveBy("A1", 5), "A2 B1 A1 B2 A3", "", true},
        {"last entry cannot go down", five, "", moveBy("A3", 1), "", "", false},
        {"B1 down past A entries", five, "", moveBy("B1", 1), "A1 B2 A2 B1 A3", "", true},
        {"direction 0", five, "", moveBy("A2", 0), "", "", false},
        {"unknown entry", five, "", moveBy("Z9", 1), "", "", false},

        {"A3 to the top", five, "", toTop("A3"), "A3 B1 A1 B2 A2", "", true},
        {"A2 to the top", five, "", toTop("A2"), "A2 B1 A1 B2 A3", "", true},
        {"first entry is already on top", five, "", toTop("A1"), "", "", false},
        {"top of an unknown entry", five, "", toTop("Z9"), "", "", false},

        {"after own last remaining entry", "A1 B1 A2", "", toSinger("A2", "A", ""), "A1 A2 B1", "",
         true},
        {"before an entry of the target", four, "", toSinger("B4", "A", "A3"), "A1 B2 A4 A3", "",
         true},
        {"to the end for a singer without entries", four, "C9", toSinger("B2", "C", ""),
         "A1 A3 B4 C2", "C9", true},
        {"after the target's last entry", four, "", toSinger("B2", "A", ""), "A1 A3 A2 B4", "",
         true},
        {"before another singer's entry", four, "", toSinger("B4", "A", "B2"), "", "", false},
        {"same entry twice", four, "", toSinger("B4", "A", "B4"), four, "", true},
        {"unknown target singer even for the same entry", four, "", toSinger("B4", "X", "B4"), "",
         "", false},
        {"unknown entry to a singer", four, "", toSinger("Z9", "A", "A1"), "", "", false},
        {"current entry is not in the queue", four, "C9", toSinger("C9", "A", ""), "", "", false},

        {"remove keeps the others in order", four, "C9", removeEntry("B2"), "A1 A3 B4", "C9", true},
        {"remove an unknown entry", four, "", removeEntry("Z9"), "", "", false},

        {"activate without a current performance", four, "", activate("A3"), "A1 B2 B4", "A3",
         true},
        {"activate returns the current one to the head", four, "C9", activate("A3"), "C9 A1 B2 B4",
         "A3", true},
        {"activate an unknown entry", four, "C9", activate("Z9"), "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelBuilder builder;
        builder.singers("A B C").queue(c.queue);
        if (!c.current.empty()) {
            builder.current(c.current).status(PlaybackStatus::Playing);
        }
        EventModel model = builder.build();
        if (!c.ok) {
            EXPECT_TRUE(refusedWithoutChange(model, c.op));
            continue;
        }
        EXPECT_TRUE(c.op(model));
        EXPECT_EQ(queueText(model), c.queueAfter);
        EXPECT_EQ(currentText(model), c.currentAfter);
        EXPECT_TRUE(invariantsHold(model));
    }
}

TEST(EventModelTest, MovedEntriesKeepTheirIdsAndSongs) {
    EventModel model = ModelBuilder().queue("A1 B2 A3 B4").build();
    const std::uint32_t moved = entryIdOf(model, "B4");
    ASSERT_TRUE(
        model.moveQueuedEntryToSingerBefore(moved, singerIdOf(model, "A"), entryIdOf(model, "A3")));
    const QueueEntry& entry = model.queue()[2];
    EXPECT_EQ(entry.id, moved);
    EXPECT_EQ(entry.singerId, singerIdOf(model, "A"));
    // The entry given to A keeps its id and its song: it shows as A4 rather than a new entry.
    EXPECT_EQ(entry.song, *model.findSong(songIdOf(model, "4")));

    const std::uint32_t top = entryIdOf(model, "A3");
    ASSERT_TRUE(model.moveQueuedEntryToTop(top));
    EXPECT_EQ(model.queue().front().id, top);
}

// Activating B2 sends C3 to the head of the queue, and activating C3 again sends B2 there. Either
// activation leaves playback Stopped.
TEST(EventModelTest, ActivatingTwiceSwapsTheTwoPerformancesBack) {
    EventModel model =
        ModelBuilder().queue("A1 B2").current("C3").status(PlaybackStatus::Paused).build();
    const std::uint32_t first = model.current()->id;
    ASSERT_TRUE(model.activateQueuedEntry(entryIdOf(model, "B2")));
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);
    ASSERT_TRUE(model.activateQueuedEntry(first));
    // B2 is now ahead of A1, because the performance that was current always goes to the head.
    EXPECT_EQ(queueText(model), "B2 A1");
    EXPECT_EQ(currentText(model), "C3");
    EXPECT_EQ(model.current()->id, first);
}

}  // namespace
}  // namespace jexo::core
