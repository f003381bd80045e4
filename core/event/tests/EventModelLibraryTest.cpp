/*
 * Tests how the event model takes in a new song library: reconciling against a list, plain and
 * prepared replacement, numbering on several threads, single adds, folder scans and index loads.
 * Lists are written as labels that songList turns into songs, and results are read back as text by
 * libraryText, queueText, currentText and linkedHistoryText. identitiesFollow states the identity
 * rule that every replacement must keep. Refused changes, whether reported by a false result, an
 * overflow_error or a FileSystemError, are checked to leave the model equal to a copy taken before
 * the call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ranges>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/FileSystem.h"
#include "core/event/EventModel.h"
#include "core/testing/ModelBuilder.h"
#include "core/testing/TempTree.h"

namespace jexo::core {
namespace {

using namespace testsupport;
using testing::TempTree;

// A song list written as labels: "1" is sampleSong("1"), "1=x" the same path
// with title "x", and "-" a song without a path.
std::vector<Song> songList(std::string_view labels) {
    // Every song with a path carries id 99 and the pathless one 7, so the ids a replacement ends
    // up with can only come from its own numbering, which identitiesFollow checks.
    std::vector<Song> songs;
    for (const std::string& word : words(labels)) {
        // The reconcile cases expect this pathless song to be left out of the library: "4 - 3 5 1"
        // yields "4 3 5 1".
        if (word == "-") {
            songs.push_back(Song{7, "", "no path", "", "mp3", ""});
            continue;
        }
        const std::size_t equals = word.find('=');
        // For "1=x" the path comes from sampleSong("1") and only the title is replaced, so two
        // labels can share one path in the duplicate-path cases.
        Song song = sampleSong(word.substr(0, equals));
        if (equals != std::string::npos) {
            song.title = word.substr(equals + 1);
        }
        song.id = 99;
        songs.push_back(song);
    }
    return songs;
}

std::string libraryText(const EventModel& model) {
    std::string text;
    for (const Song& song : model.songs()) {
        text += (text.empty() ? "" : " ") + song.title;
    }
    return text;
}

// History tokens, "?" marking an entry whose song is no longer in the library.
std::string linkedHistoryText(const EventModel& model) {
    std::string text;
    for (const HistoryEntry& entry : model.history()) {
        text += (text.empty() ? "" : " ") + tokenOf(entry) + (entry.song.id == 0 ? "?" : "");
    }
    return text;
}

// Checks the identity rule of a library replacement that took `after` from
// `before`: a path that stayed keeps its id, every other path takes the next
// id in library order, and history entries are linked exactly when their path
// is in the library.
::testing::AssertionResult identitiesFollow(const EventModel& before, const EventModel& after) {
    // New paths take ids from the old counter in the order of the new library. With a counter of
    // N, "4 - 3 5 1" against songs 1 2 3 gives 4 the id N and 5 the id N+1, and leaves the counter
    // at N+2.
    std::uint32_t next = before.nextSongId();
    for (const Song& song : after.songs()) {
        const Song* old = before.findSongByPath(song.path);
        const std::uint32_t expected = old != nullptr ? old->id : next++;
        if (song.id != expected) {
            return ::testing::AssertionFailure()
                   << song.path << " has id " << song.id << ", expected " << expected;
        }
    }
    // The counter must have moved by exactly the number of new paths.
    if (after.nextSongId() != next) {
        return ::testing::AssertionFailure() << "song counter " << after.nextSongId();
    }
    for (const HistoryEntry& entry : after.history()) {
        const Song* song = after.findSongByPath(entry.song.path);
        // A history entry whose path is still in the library must carry that song's current id,
        // and one whose path has left must carry 0.
        if (entry.song.id != (song != nullptr ? song->id : 0)) {
            return ::testing::AssertionFailure() << "history entry " << tokenOf(entry);
        }
    }
    return invariantsHold(after);
}

// The message of the std::overflow_error that `operation` throws.
template <class Operation>
std::string overflowMessage(Operation operation) {
    // Any other exception passes through. Without an exception the result is a text that no
    // expected message equals.
    try {
        operation();
    } catch (const std::overflow_error& error) {
        return error.what();
    }
    return "no overflow error";
}

TEST(EventModelLibraryTest, ReconcileKeepsTheEventConsistentWithTheNewLibrary) {
    using enum PlaybackStatus;
    struct Case {
        const char* name;
        ModelBuilder before;
        std::vector<std::string> lists;  // installed in turn
        std::string library;
        std::string queue;
        std::string current;
        PlaybackStatus status;
        std::string history;
    };
    // The cases show what reconcile keeps. Queue entries and a current performance whose song has
    // left are dropped, and playback stops. History entries stay but lose their link, shown as
    // "?". A path given twice keeps its first place and takes the later fields, so "1 2 1=x" gives
    // "x 2". A pathless song is left out, and an empty list empties the library, the queue and the
    // current performance.
    const Case cases[] = {
        {"the same list again",
         ModelBuilder()
             .songs("1 2 3")
             .queue("A1 B2 A3")
             .current("B1")
             .status(Playing)
             .history("A2 B3"),
         {"1 2 3"},
         "1 2 3",
         "A1 B2 A3",
         "B1",
         Playing,
         "A2 B3"},
        {"a queued song gone",
         ModelBuilder().songs("1 2 3").queue("A1 B2 A1 B3").history("A2 B1"),
         {"1 3"},
         "1 3",
         "A1 A1 B3",
         "",
         Stopped,
         "A2? B1"},
        {"the current song gone while playing",
         ModelBuilder().songs("1 2").queue("A1").current("B2").status(Playing),
         {"1"},
         "1",
         "A1",
         "",
         Stopped,
         ""},
        {"a duplicate path",
         ModelBuilder().songs("1 2").queue("A1 B2").current("B1"),
         {"1 2 1=x"},
         "x 2",
         "Ax B2",
         "Bx",
         Stopped,
         ""},
        {"new paths, an empty path and a new order",
         ModelBuilder().songs("1 2 3").queue("A3"),
         {"4 - 3 5 1"},
         "4 3 5 1",
         "A3",
         "",
         Stopped,
         ""},
        {"a song gone and back",
         ModelBuilder().songs("1 2").queue("B2").history("A1 A2 B2"),
         {"1", "1 2"},
         "1 2",
         "",
         "",
         Stopped,
         "A1 A2 B2"},
        {"an empty list",
         ModelBuilder().songs("1 2").queue("A1").current("B2").status(Paused).history("A1 B2"),
         {""},
         "",
         "",
         "",
         Stopped,
         "A1? B2?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EventModel start = c.before.build();
        EventModel model = start;
        // Each list is installed on the result of the one before it, so in "a song gone and back"
        // the second list relinks the history entries that the first one unlinked.
        for (const std::string& list : c.lists) {
            const EventModel before = model;
            // Relinking by song id must give what looking every path up gives.
            EventModel lookedUp = model;
            EventModelTestAccess::lookPathsUpNextTime(lookedUp);
            ASSERT_TRUE(lookedUp.reconcileLibrary(songList(list)));
            ASSERT_TRUE(model.reconcileLibrary(songList(list)));
            EXPECT_TRUE(model == lookedUp);
            EXPECT_TRUE(identitiesFollow(before, model));
            // Reconciling must leave the rotation, the queue-entry counter and the history-entry
            // counter as they were.
            EXPECT_EQ(rotationText(model), rotationText(before));
            EXPECT_EQ(model.nextQueueEntryId(), before.nextQueueEntryId());
            EXPECT_EQ(model.nextHistoryEntryId(), before.nextHistoryEntryId());
        }
        EXPECT_EQ(libraryText(model), c.library);
        EXPECT_EQ(queueText(model), c.queue);
        EXPECT_EQ(currentText(model), c.current);
        EXPECT_EQ(model.playbackStatus(), c.status);
        EXPECT_EQ(linkedHistoryText(model), c.history);
        // This holds only for a case whose single list repeats the starting library; the whole
        // model, not just its texts, must then be unchanged.
        if (c.lists == std::vector<std::string>{libraryText(start)}) {
            EXPECT_TRUE(model == start) << "the same songs changed the event";
        }
    }
}

// Changes after which the event's copies of songs are no longer what their
// song ids name; the next replacement still refreshes every copy by its path.
// Each starts from songs 1 and 2, queue "A1 B2" and history "A1 B3?".
TEST(EventModelLibraryTest, ReplacementRefreshesCopiesTheEventLeftBehind) {
    struct Case {
        const char* name;
        std::function<void(EventModel&)> change;
        std::string list;
        std::string queue;
        std::string history;
    };
    // Each final list keeps or restores the paths, and the expected texts show the copies
    // refreshed from the library: Ax after the in-place update, B3 linked again once its path is
    // back, and the entry pushed with the title "old" read as song 2.
    const Case cases[] = {
        {"a song's fields updated in place",
         [](EventModel& m) { m.insertSong(songList("1=x")[0]); }, "1=x 2 3", "Ax B2", "Ax B3"},
        {"the path of an unlinked history entry inserted",
         [](EventModel& m) { m.insertSong(sampleSong("3")); }, "1 2 3", "A1 B2", "A1 B3"},
        {"a history entry pushed with an old copy",
         [](EventModel& m) {
             HistoryEntry entry{0, 1, *m.findSongByPath(sampleSong("2").path), "C", 1.0};
             entry.song.title = "old";
             m.pushHistory(entry);
         },
         "1 2", "A1 B2", "A1 B3? C2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventModel model = ModelBuilder().songs("1 2 3").queue("A1 B2").history("A1 B3").build();
        // Song 3 leaves here, so its history entry keeps a copy that the later changes can leave
        // out of date.
        ASSERT_TRUE(model.reconcileLibrary(songList("1 2")));
        c.change(model);
        ASSERT_TRUE(model.reconcileLibrary(songList(c.list)));
        EXPECT_EQ(queueText(model), c.queue);
        EXPECT_EQ(linkedHistoryText(model), c.history);
        EXPECT_TRUE(invariantsHold(model));
    }
}

TEST(EventModelLibraryTest, PreparedLibraryInstallsAsReconcileWould) {
    using enum LibraryInstall;
    struct Case {
        const char* name;
        // Applied between the preparation and the install.
        std::function<void(EventModel&)> meanwhile;
        LibraryInstall how;
        // When false, the install gets a prepared library that indexPreparedLibrary was never run
        // on.
        bool indexed = true;
    };
    const auto songId = [](const EventModel& m, const char* label) {
        return m.findSongByPath(sampleSong(label).path)->id;
    };
    // AsPrepared is expected only where the library itself stayed the same between preparation and
    // install. Changes to the singers and the queue still allow it. Any library change, even
    // inserting a song whose path is already present, or a whole new model, forces Renumbered.
    const Case cases[] = {
        {"nothing changed", [](EventModel&) {}, AsPrepared},
        {"nothing changed, not yet indexed", [](EventModel&) {}, AsPrepared, false},
        {"the event changed around the library",
         [&](EventModel& m) {
             m.enqueueForSinger(songId(m, "1"), m.addSinger("C"));
             m.enqueueForSinger(songId(m, "3"), m.singers()[0].id);
         },
         AsPrepared},
        {"a path left and came back", [](EventModel& m) { m.replaceLibrary(songList("1 3")); },
         Renumbered},
        {"a song added", [](EventModel& m) { m.insertSong(sampleSong("5")); }, Renumbered},
        {"a song's fields refreshed", [](EventModel& m) { m.insertSong(sampleSong("3")); },
         Renumbered},
        {"another model in its place",
         [](EventModel& m) { m = ModelBuilder().songs("3 2 1").queue("A2").build(); }, Renumbered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventModel model = ModelBuilder().songs("1 2 3").queue("A1 B2").current("B3").build();
        const std::vector<Song> basis(model.songs().begin(), model.songs().end());
        // The list is numbered against a copy of the current library with its counter and
        // revision. It holds a new path, a pathless song and path 2 twice.
        PreparedLibrary prepared = EventModel::numberLibrary(
            songList("4 2 - 3 2=x"),
            LibraryBasis(basis, model.nextSongId(), model.libraryRevision()));
        if (c.indexed) {
            EventModel::indexPreparedLibrary(prepared);
        }
        c.meanwhile(model);
        // The expected model comes from reconciling the same list directly on the changed model,
        // so either install outcome must match it.
        EventModel expected = model;
        ASSERT_TRUE(expected.reconcileLibrary(songList("4 2 - 3 2=x")));

        EXPECT_EQ(model.installPreparedLibrary(prepared), c.how);
        EXPECT_TRUE(model == expected);
        EXPECT_TRUE(invariantsHold(model));
        if (c.how == AsPrepared) {
            EXPECT_EQ(*prepared.songs, basis) << "the replaced library is handed back";
        }
    }
}

// Songs handed out to a reader stay as they were through every change of the
// library, while the model takes the change.
TEST(EventModelLibraryTest, SharedSongsNeverChangeUnderTheirHolder) {
    struct Case {
        const char* name;
        std::function<void(EventModel&)> change;
    };
    const Case cases[] = {
        {"a song's fields refreshed",
         [](EventModel& m) {
             Song song = sampleSong("2");
             song.title = "refreshed";
             m.insertSong(song);
         }},
        {"a song added", [](EventModel& m) { m.insertSong(sampleSong("4")); }},
        {"a replacement", [](EventModel& m) { m.replaceLibrary(songList("3 5")); }},
        {"a prepared install",
         [](EventModel& m) {
             PreparedLibrary prepared = EventModel::prepareLibrary(
                 songList("6"), LibraryBasis(m.songs(), m.nextSongId(), m.libraryRevision()));
             m.installPreparedLibrary(prepared);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventModel model = ModelBuilder().songs("1 2 3").build();
        const std::vector<Song> before(model.songs().begin(), model.songs().end());
        const SongStorage held = model.sharedSongs();
        const EventModel copy = model;
        c.change(model);
        // Neither the held storage nor the copied model may see the change, though the model
        // itself must.
        EXPECT_EQ(*held, before);
        EXPECT_TRUE(std::ranges::equal(copy.songs(), before));
        EXPECT_FALSE(std::ranges::equal(model.songs(), before));
        EXPECT_TRUE(invariantsHold(model));
    }

    // Prepared songs a reader shares are numbered again on a copy when the
    // library changed before their install.
    EventModel model = ModelBuilder().songs("1 2").build();
    PreparedLibrary prepared = EventModel::prepareLibrary(
        songList("2 3"), LibraryBasis(model.songs(), model.nextSongId(), model.libraryRevision()));
    const SongStorage held = prepared.songs;
    const std::vector<Song> numbered = *held;
    // Inserting song 4 changes the library after the preparation, so the install renumbers. Path 3
    // ends up with id 4 in the model, while the held songs keep the numbering made earlier.
    model.insertSong(sampleSong("4"));
    EXPECT_EQ(model.installPreparedLibrary(prepared), LibraryInstall::Renumbered);
    EXPECT_EQ(*held, numbered);
    EXPECT_EQ(model.findSongByPath(sampleSong("3").path)->id, 4u);
}

TEST(EventModelLibraryTest, NumberingOnSeveralThreadsGivesWhatOneGives) {
    // Large enough for the numbering to split the lookups across threads.
    constexpr std::size_t kSongs = 12000;
    // Six zero-padded digits make the order of the paths match the order of their indexes, so the
    // unshaped list is in path order.
    const auto pathOf = [](std::size_t i) {
        char name[32];
        std::snprintf(name, sizeof name, "/media/%06zu.mp3", i);
        return std::string(name);
    };
    // The old library holds every third path of the new one, plus some gone.
    std::vector<Song> old;
    // The old paths are indexes 0, 3, 6 and so on up to 14997. Those from 12000 on are gone from
    // the new list, so 4000 of the 12000 new paths are known and 8000 need new ids. Old ids count
    // down from 50000, against path order.
    for (std::size_t i = 0; i < kSongs + 3000; i += 3) {
        old.push_back(Song{static_cast<std::uint32_t>(50000 - i), pathOf(i), "old", "", "mp3", ""});
    }
    struct Case {
        const char* name;
        std::function<void(std::vector<Song>&)> shape;
        std::uint32_t nextSongId;
        bool ordered;
    };
    // In "ids running out" the counter leaves room for only about a hundred new ids against 8000
    // new paths.
    const Case cases[] = {
        {"in path order", [](std::vector<Song>&) {}, 60000, true},
        {"two songs swapped", [](std::vector<Song>& songs) { std::swap(songs[100], songs[9000]); },
         60000, false},
        {"a path met twice", [&](std::vector<Song>& songs) { songs[7001].path = songs[7000].path; },
         60000, false},
        {"a song without a path", [](std::vector<Song>& songs) { songs[5].path.clear(); }, 60000,
         false},
        {"ids running out", [](std::vector<Song>&) {}, kMaxModelId - 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Song> songs;
        for (std::size_t i = 0; i < kSongs; ++i) {
            songs.push_back(Song{0, pathOf(i), "new " + std::to_string(i), "", "mp3", ""});
        }
        c.shape(songs);
        const LibraryBasis basis(old, c.nextSongId, 1);
        // One thread and four over the same list and basis must agree in everything compared
        // below.
        PreparedLibrary one = EventModel::numberLibrary(songs, basis, 1);
        PreparedLibrary several = EventModel::numberLibrary(songs, basis, 4);
        // pathOrdered is expected only for the untouched list. A swap, a repeated path, an empty
        // path and the id-shortage case each expect it false.
        EXPECT_EQ(several.pathOrdered, c.ordered);
        ASSERT_EQ(several.numbered, one.numbered);
        if (!one.numbered) {
            continue;
        }
        // Both results are indexed before their songs, next ids, id indexes and path indexes are
        // compared.
        EventModel::indexPreparedLibrary(one);
        EventModel::indexPreparedLibrary(several);
        EXPECT_EQ(*several.songs, *one.songs);
        EXPECT_EQ(several.nextSongId, one.nextSongId);
        EXPECT_EQ(several.idIndex, one.idIndex);
        EXPECT_EQ(several.pathIndex, one.pathIndex);
    }
}

TEST(EventModelLibraryTest, RunningOutOfSongIdsChangesNothing) {
    EventModel model = ModelBuilder()
                           .songs("1 2")
                           .queue("A1 B2")
                           .current("B1")
                           .status(PlaybackStatus::Playing)
                           .history("A2")
                           .build();
    EventModelTestAccess::setNextSongId(model, kMaxModelId);
    // Song 3 takes the last id; song 4 finds none, after song 2 is gone and
    // song 1 has moved.
    EXPECT_TRUE(refusedWithoutChange(
        model, [](EventModel& m) { return m.reconcileLibrary(songList("1=x 3 4")); }));

    const EventModel before = model;
    // replaceLibrary reports the shortage as an overflow_error, and so does the prepared install.
    // Both leave the model equal to its copy.
    EXPECT_EQ(overflowMessage([&] { model.replaceLibrary(songList("3 4")); }),
              "Song identity space is exhausted");
    EXPECT_TRUE(model == before);
    PreparedLibrary prepared = EventModel::prepareLibrary(
        songList("3 4"), LibraryBasis(model.songs(), model.nextSongId(), model.libraryRevision()));
    EXPECT_EQ(overflowMessage([&] { model.installPreparedLibrary(prepared); }),
              "Song identity space is exhausted");
    EXPECT_TRUE(model == before);

    // Only path 3 is new here, so the one remaining id suffices, and kMaxModelId itself is a
    // usable id.
    model.replaceLibrary(songList("2 3"));
    EXPECT_EQ(libraryText(model), "2 3");
    EXPECT_EQ(model.findSongByPath(sampleSong("3").path)->id, kMaxModelId);
}

TEST(EventModelLibraryTest, HistorySongWithoutTitleDoesNotBlockAReplacement) {
    EventModel model;
    // The song is inserted with an empty title; one enqueue and two advances leave it as the only
    // history entry.
    const std::uint32_t songId = model.insertSong(Song{0, "/media/Lost Song.mp3", "", "", "", ""});
    ASSERT_NE(model.enqueue(songId, "A"), 0u);
    ASSERT_TRUE(model.advance());
    ASSERT_FALSE(model.advance());
    ASSERT_EQ(model.history().size(), 1u);

    // After the replacement the entry is unlinked and shows the title "Lost Song", the name of its
    // file.
    model.replaceLibrary(songList("1"));
    EXPECT_EQ(model.history()[0].song.id, 0u);
    EXPECT_EQ(model.history()[0].song.title, "Lost Song");
    EXPECT_TRUE(invariantsHold(model));
}

TEST(EventModelLibraryTest, AddSongBuildsFromTheFileOrFromTheGivenTexts) {
    TempTree tree;
    const std::string media = tree.file("Queen - Bohemian Rhapsody.mp3");
    const std::string lyrics = tree.file("Queen - Bohemian Rhapsody.cdg");
    const std::string video = tree.file("clip.mp4");

    EventModel model;
    // A blank title makes both the title and the artist come from the file name, overriding the
    // given artist. The format is trimmed, and the .cdg file beside the media file becomes the
    // lyrics path.
    const std::uint32_t fromFile = model.addSong(media, "  ", "Ignored", " MP3\t");
    ASSERT_EQ(fromFile, 1u);
    EXPECT_EQ(model.songs()[0], (Song{1, media, "Bohemian Rhapsody", "Queen", "MP3", lyrics}));
    // The "/./" path is normalized to the file's own path, and with no texts given the format
    // comes from the extension.
    EXPECT_EQ(model.addSong(tree.root() + "/./clip.mp4", "", "", ""), 2u);
    EXPECT_EQ(model.songs()[1], (Song{2, video, "clip", "", "mp4", ""}));

    // Given texts are trimmed and kept; the same path keeps its id.
    EXPECT_EQ(model.addSong(media, " Title ", " Artist ", ""), fromFile);
    EXPECT_EQ(model.songs()[0], (Song{1, media, "Title", "Artist", "", lyrics}));
    // Updating a known path took no new id.
    EXPECT_EQ(model.nextSongId(), 3u);

    // An absolute path with no file behind it is still added under the given title, with no lyrics
    // path.
    EXPECT_EQ(model.addSong("/not/there.mp3", "T", "", "mp3"), 3u);
    EXPECT_EQ(model.findSongByPath("/not/there.mp3")->cdgPath, "");

    // What the recovery file could not hold is refused.
    const std::string nul("/not/a\0.mp3", 12);
    const std::string over(kMaxTitleBytes + 1, 't');
    // Each of these is refused in turn: an empty path, a relative path with or without texts, a
    // path holding a NUL, a title or artist one byte over kMaxTitleBytes, and a 1025-byte format.
    for (const auto& refused : std::vector<std::function<std::uint32_t(EventModel&)>>{
             [](EventModel& m) { return m.addSong("", "T", "", ""); },
             [](EventModel& m) { return m.addSong("not/there.mp3", "T", "", "mp3"); },
             [](EventModel& m) { return m.addSong("not/there.mp3", "", "", ""); },
             [&](EventModel& m) { return m.addSong(nul, "T", "", "mp3"); },
             [&](EventModel& m) { return m.addSong("/b.mp3", over, "", "mp3"); },
             [&](EventModel& m) { return m.addSong("/b.mp3", "T", over, "mp3"); },
             [](EventModel& m) { return m.addSong("/b.mp3", "T", "", std::string(1025, 'f')); },
         }) {
        EXPECT_TRUE(refusedWithoutChange(model, refused));
    }
    // One past kMaxModelId leaves no id at all, so a new path is refused.
    EventModelTestAccess::setNextSongId(model, kMaxModelId + 1);
    EXPECT_TRUE(refusedWithoutChange(
        model, [&](EventModel& m) { return m.addSong(tree.root() + "/new.mp3", "T", "", ""); }));
}

TEST(EventModelLibraryTest, ScanFolderAddsNewPathsAndRefreshesKnownOnes) {
    TempTree tree;
    const std::string first = tree.file("b/Artist - One.mp3");
    tree.file("b/Artist - One.cdg");
    const std::string second = tree.file("a/two.mp4");

    EventModel model;
    // Before the scan, the model holds the known song and a song outside the scanned folder, and a
    // queue entry holds a copy of the known one.
    const std::uint32_t known = model.addSong(first, "Old title", "", "");
    const std::uint32_t elsewhere = model.addSong("/elsewhere/x.mp3", "X", "", "mp3");
    ASSERT_EQ(model.enqueue(known, "A"), 1u);

    // The scan returns 2 for a tree holding two media files and a .cdg. The known path keeps its
    // id and place but takes its title from the file name, and the queue copy follows. The outside
    // song stays, and the new file is appended with id 3.
    EXPECT_EQ(model.scanFolderIntoLibrary(tree.root()), 2u);
    ASSERT_EQ(model.songs().size(), 3u);
    EXPECT_EQ(model.songs()[0].id, known);
    EXPECT_EQ(model.songs()[0].title, "One");
    EXPECT_EQ(model.songs()[1].id, elsewhere);
    EXPECT_EQ(model.songs()[2].path, second);
    EXPECT_EQ(model.songs()[2].id, 3u);
    EXPECT_EQ(model.queue()[0].song.title, "One");
    EXPECT_TRUE(invariantsHold(model));

    const EventModel before = model;
    EXPECT_EQ(model.scanFolderIntoLibrary(tree.root()), 2u);
    EXPECT_TRUE(model == before);

    tree.folder("empty");
    EXPECT_EQ(model.scanFolderIntoLibrary(tree.path("empty")), 0u);
    EXPECT_TRUE(model == before);
    EXPECT_THROW(model.scanFolderIntoLibrary(tree.path("missing")), FileSystemError);
    EXPECT_TRUE(model == before);

    tree.file("c/three.webm");
    // With no id left for three.webm the scan throws. The expected model is `before` with the same
    // counter set, so the comparison checks that the scan itself changed nothing.
    EventModelTestAccess::setNextSongId(model, kMaxModelId + 1);
    EXPECT_EQ(overflowMessage([&] { model.scanFolderIntoLibrary(tree.root()); }),
              "Song identity space is exhausted");
    EventModel unchanged = before;
    EventModelTestAccess::setNextSongId(unchanged, kMaxModelId + 1);
    EXPECT_TRUE(model == unchanged);
}

TEST(EventModelLibraryTest, ReplaceFromIndexInstallsTheFolderAndKeepsIds) {
    TempTree tree;
    const std::string kept = tree.file("media/b/Artist - Kept.mp3");
    const std::string added = tree.file("media/a/new.mp4");
    const std::string cache = tree.path("data/media-index-cache.tsv");
    tree.folder("data");

    EventModel model;
    // The kept file lies inside the media folder and the other song lies outside it; the singer's
    // queue holds one entry for each.
    const std::uint32_t keptId = model.addSong(kept, "", "", "");
    const std::uint32_t goneId = model.addSong(tree.path("elsewhere/x.mp3"), "X", "", "mp3");
    const std::uint32_t singer = model.addSinger("A");
    model.enqueueForSinger(goneId, singer);
    model.enqueueForSinger(keptId, singer);

    std::uint64_t reports = 0;
    const auto progress = [&reports](std::uint64_t, std::uint64_t) { ++reports; };
    // The load installs the folder's two files. new.mp4 under a/ comes first with the next id, 3,
    // and the kept path keeps its id. The queue entry for the outside song is dropped, and
    // progress is reported at least once.
    EXPECT_EQ(model.replaceLibraryFromIndex(tree.path("media"), cache, progress), 2u);
    ASSERT_EQ(model.songs().size(), 2u);
    EXPECT_EQ(model.songs()[0], (Song{3, added, "new", "", "mp4", ""}));
    EXPECT_EQ(model.songs()[1].id, keptId);
    EXPECT_EQ(model.songs()[1].path, kept);
    ASSERT_EQ(model.queue().size(), 1u);
    EXPECT_EQ(model.queue()[0].song.id, keptId);
    EXPECT_GT(reports, 0u);
    EXPECT_TRUE(invariantsHold(model));

    // The second load comes from the cache written by the first.
    ASSERT_EQ(ownStatus(cache).kind, FileKind::Regular);
    const EventModel before = model;
    // No progress callback is given this time, and the model must come out equal.
    EXPECT_EQ(model.replaceLibraryFromIndex(tree.path("media"), cache, {}), 2u);
    EXPECT_TRUE(model == before);
    // A missing media folder throws FileSystemError and leaves the model as it was.
    EXPECT_THROW(model.replaceLibraryFromIndex(tree.path("missing"), cache, {}), FileSystemError);
    EXPECT_TRUE(model == before);
}

}  // namespace
}  // namespace jexo::core
