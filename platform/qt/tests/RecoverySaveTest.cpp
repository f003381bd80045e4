#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/qt/store/JsonCursor.h"
#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/store/recovery/RecoveryItems.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/VerifiedFile.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using jexo::core::EventModelRecords;
using jexo::core::PlaybackStatus;
using jexo::core::Song;
using testing::readFileBytes;
using testing::writeFileBytes;

// 2020-09-13 12:26:40.1234567 UTC as a file time.
constexpr time_t kStampSeconds = 1600000000;
constexpr long kStampNanoseconds = 123456700;
constexpr const char* kStampTicks = "132444736001234567";

// A saved item as the file's reader reads it; nothing when it is not well
// formed for `version`. The texts that its views name are kept for the rest
// of the run.
std::optional<RecoveryItem> readItem(const QJsonObject& object, std::int32_t version,
                                     bool requireStamp) {
    static std::deque<std::string> texts;
    static RecoveryTexts decoded;
    const std::string& text =
        texts.emplace_back(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
    JsonCursor cursor(text);
    RecoveryItemMembers members;
    RecoveryItem item;
    if (!readRecoveryItemMembers(cursor, members, decoded) ||
        !parseRecoveryQueueItem(members, version, requireStamp, item)) {
        return std::nullopt;
    }
    return item;
}

// The file's bytes, or a marker for a folder.
std::string contentOf(const std::string& path) {
    return std::filesystem::is_directory(path) ? "<folder>" : readFileBytes(path);
}

class FakeHost : public RecoverySaveHost {
  public:
    EventModel model;
    std::string mediaFolder;
    std::uint64_t positionMs = 0;

    const EventModel& eventModel() const override { return model; }
    std::string currentMediaFolder() const override { return mediaFolder; }
    std::uint64_t rememberedPlaybackPositionMs() const override { return positionMs; }
};

class RecoverySaveTest : public testing::LocaleStoreTest {
  protected:
    std::string primary() const { return dataFile("event-recovery.json"); }
    std::string backup() const { return dataFile("event-recovery.json.bak"); }
    std::string mediaFolder() const { return folder_.file("media"); }

    // A song file of `bytes` with the fixed modification time.
    std::string songFile(const std::string& relative, const std::string& bytes) {
        const std::string path = mediaFolder() + "/" + relative;
        writeFileBytes(path, bytes);
        const timespec times[2] = {{kStampSeconds, kStampNanoseconds},
                                   {kStampSeconds, kStampNanoseconds}};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    // Ann and Bob; Ann is away, Bob ready; Bob has "Pop/a.mp3" queued and "b.mp3" current;
    // Ann sang a song from outside the media folder, and a singer who has
    // since left sang "a.mp3".
    FakeHost typicalEvent() {
        FakeHost host;
        EventModel& model = host.model;
        const std::string a = songFile("Pop/a.mp3", "12345");
        const std::string b = songFile("b.mp3", "");
        const std::uint32_t songA = model.insertSong(Song{0, a, "Song \"A\"", "Art", "mp3", ""});
        const std::uint32_t songB = model.insertSong(Song{0, b, "B", "", "mp4", ""});
        const std::uint32_t outside =
            model.insertSong(Song{0, "/elsewhere/c.mp3", "C", "Cee", "mp3", "/elsewhere/c.cdg"});
        const std::uint32_t ann = model.addSinger("Ann");
        const std::uint32_t bob = model.addSinger("Bob");
        EXPECT_TRUE(
            model.restoreHistoryEntry(outside, static_cast<std::int32_t>(ann), "Ann", 1000.25));
        EXPECT_TRUE(model.restoreHistoryEntry(songA, 77, "Gone", 2000));
        EXPECT_NE(model.enqueueForSinger(songA, bob), 0u);
        EXPECT_TRUE(model.restoreCurrent(songB, bob));
        EXPECT_TRUE(model.setPlaybackStatus(PlaybackStatus::Paused));
        model.setMusicVolume(0.5);
        host.mediaFolder = mediaFolder();
        EXPECT_TRUE(model.setSingerState(ann, jexo::core::SingerState::Away));
        host.positionMs = 61000;
        return host;
    }

    // What a refused or failed save must leave: both files as they were and
    // nothing else in the data folder.
    void expectUntouched(const std::string& primaryBytes, const std::string& backupBytes) {
        EXPECT_EQ(readFileBytes(primary()), primaryBytes);
        EXPECT_EQ(contentOf(backup()), backupBytes);
        EXPECT_EQ(folder_.entries("Orvelle/Jexo"),
                  (std::vector<std::string>{"event-recovery.json", "event-recovery.json.bak"}));
    }
};

INSTANTIATE_TEST_SUITE_P(Locales, RecoverySaveTest,
                         ::testing::Values("C", testing::kCommaDecimalLocale));

TEST_P(RecoverySaveTest, WritesTheWholeEventInTheFormatsOrder) {
    const FakeHost host = typicalEvent();
    ASSERT_TRUE(saveEventRecovery(host));

    const std::string m = mediaFolder();
    const std::string ticks = kStampTicks;
    const std::string expected =
        R"({"version":4,"mediaFolder":")" + m +
        R"(","musicVolume":0.5,"playbackPositionMs":61000,"playbackStatus":"paused",)"
        R"("singers":[{"id":1,"name":"Ann"},{"id":2,"name":"Bob"}],)"
        R"("singerStates":[{"singerId":1,"state":"Away"}],)"
        R"("queue":[{"singerId":2,"songPath":")" +
        m +
        R"(/Pop/a.mp3","title":"Song \"A\"","artist":"Art","format":"mp3",)"
        R"("mediaSize":"5","mediaModified":")" +
        ticks +
        R"(","relativePath":"Pop/a.mp3"}],)"
        R"("current":{"singerId":2,"songPath":")" +
        m +
        R"(/b.mp3","title":"B","artist":"","format":"mp4","mediaSize":"0",)"
        R"("mediaModified":")" +
        ticks +
        R"(","relativePath":"b.mp3"},)"
        R"("history":[{"singerId":1,"songPath":"/elsewhere/c.mp3","title":"C",)"
        R"("artist":"Cee","format":"mp3","singer":"Ann","playedAt":1000.25,)"
        R"("cdgPath":"/elsewhere/c.cdg"},)"
        R"({"singerId":77,"songPath":")" +
        m +
        R"(/Pop/a.mp3","title":"Song \"A\"","artist":"Art","format":"mp3",)"
        R"("relativePath":"Pop/a.mp3","singer":"Gone","playedAt":2000,"cdgPath":""}]})";
    EXPECT_EQ(readFileBytes(primary()), expected);

    // The platform parser takes it, and every item passes the item checks the
    // reader applies.
    QJsonParseError error{};
    const QJsonObject root =
        QJsonDocument::fromJson(QByteArray::fromStdString(expected), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    const std::optional<RecoveryItem> queuedItem =
        readItem(root.value(u"queue")[0].toObject(), 4, true);
    ASSERT_TRUE(queuedItem);
    EXPECT_TRUE(readItem(root.value(u"current").toObject(), 4, true));
    for (const QJsonValue item : root.value(u"history").toArray()) {
        EXPECT_TRUE(readItem(item.toObject(), 4, false));
    }
    const Song& queued = host.model.queue()[0].song;
    EXPECT_TRUE(matchesRecoveredSong(*queuedItem, 4, queued, readMediaStamp(queued.path)));
}

TEST_P(RecoverySaveTest, EmptyEventWithoutFolder) {
    ASSERT_TRUE(saveEventRecovery(EventModel(), "", 0));
    EXPECT_EQ(readFileBytes(primary()),
              R"({"version":4,"mediaFolder":"","musicVolume":0.85,"playbackPositionMs":0,)"
              R"("playbackStatus":"stopped","singers":[],"singerStates":[],"queue":[],)"
              R"("history":[]})");
}

// Only singers who are not ready have an entry, in rotation order.
TEST_P(RecoverySaveTest, SingerStatesFollowTheRotation) {
    EventModel model;
    for (const char* name : {"Ann", "Bob", "Cy", "Dee"}) model.addSinger(name);
    ASSERT_TRUE(model.setSingerState(3, jexo::core::SingerState::Skipped));
    ASSERT_TRUE(model.setSingerState(1, jexo::core::SingerState::Away));
    ASSERT_TRUE(model.moveSingerBefore(3, 1));
    ASSERT_TRUE(saveEventRecovery(model, "", 0));
    EXPECT_NE(readFileBytes(primary()).find(R"("singerStates":[{"singerId":3,"state":"Skipped"},)"
                                            R"({"singerId":1,"state":"Away"}],"queue")"),
              std::string::npos);
}

TEST_P(RecoverySaveTest, BackupLagsOneSaveBehind) {
    FakeHost host = typicalEvent();
    ASSERT_TRUE(saveEventRecovery(host));
    EXPECT_EQ(folder_.entries("Orvelle/Jexo"), std::vector<std::string>{"event-recovery.json"});
    const std::string first = readFileBytes(primary());

    host.positionMs = 62000;
    ASSERT_TRUE(saveEventRecovery(host));
    const std::string second = readFileBytes(primary());
    EXPECT_NE(second, first);
    EXPECT_EQ(readFileBytes(backup()), first);

    host.model.clearCurrent();
    ASSERT_TRUE(saveEventRecovery(host));
    EXPECT_EQ(readFileBytes(backup()), second);
    // A shorter document, written into the memory the last save kept.
    EXPECT_EQ(readFileBytes(primary()),
              recoveryDocumentText(host.model, host.mediaFolder, host.positionMs));
    EXPECT_EQ(readFileBytes(primary()).find("\"current\""), std::string::npos);
}

// A save never goes back to an older event: written in the background in
// the order handed over, and a save on the caller's thread waits for them.
TEST_P(RecoverySaveTest, BackgroundWritesKeepTheOrderOfTheSaves) {
    FakeHost host = typicalEvent();
    std::promise<void> held;
    std::shared_future<void> release = held.get_future().share();
    std::vector<FileResult> written;
    std::mutex writtenMutex;
    const auto note = [&](const FileResult& result) {
        const std::lock_guard<std::mutex> lock(writtenMutex);
        written.push_back(result);
    };
    const auto snapshotAt = [&](std::uint64_t positionMs) {
        WriteJob job;
        job.path = primary();
        job.write = [snapshot = RecoverySnapshot{host.model.shareRecords(), host.mediaFolder,
                                                 positionMs, std::nullopt}] {
            return writeRecoverySnapshot(snapshot);
        };
        job.written = note;
        return job;
    };
    // The first write's hand-over holds the writer until released, so that
    // the second waits behind it while the caller's own save begins.
    WriteJob first = snapshotAt(1000);
    first.written = [&](const FileResult& result) {
        note(result);
        release.wait();
    };
    fileWriter().submit(std::move(first));
    fileWriter().submit(snapshotAt(2000));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held.set_value();
    });
    host.positionMs = 3000;
    EXPECT_TRUE(saveEventRecovery(host));
    releaser.join();

    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0] && written[1]);
    EXPECT_NE(readFileBytes(primary()).find("\"playbackPositionMs\":3000"), std::string::npos);
    EXPECT_NE(readFileBytes(backup()).find("\"playbackPositionMs\":2000"), std::string::npos);
}

TEST_P(RecoverySaveTest, MissingMediaIsSavedAsUnavailable) {
    FakeHost host = typicalEvent();
    const Song song = host.model.queue()[0].song;
    std::filesystem::remove(song.path);
    ASSERT_TRUE(saveEventRecovery(host));

    const std::string text = readFileBytes(primary());
    const QJsonObject item = QJsonDocument::fromJson(QByteArray::fromStdString(text))
                                 .object()
                                 .value(u"queue")[0]
                                 .toObject();
    EXPECT_EQ(item.value(u"mediaSize").toString(), u"unavailable");
    EXPECT_EQ(item.value(u"mediaModified").toString(), u"unavailable");
    // The reader accepts the item but never matches it, even once the file is
    // back: the song is unavailable, the file not damaged.
    const std::optional<RecoveryItem> read = readItem(item, 4, true);
    ASSERT_TRUE(read);
    songFile("Pop/a.mp3", "12345");
    EXPECT_FALSE(matchesRecoveredSong(*read, 4, song, readMediaStamp(song.path)));
    // The current song, still present, keeps its real stamp.
    EXPECT_NE(text.find(std::string(R"("mediaSize":"0","mediaModified":")") + kStampTicks),
              std::string::npos);
}

// A song's stamp and relative path are kept from one save to the next; any
// change to its file or to a folder on its path must show in the next save.
TEST_P(RecoverySaveTest, ASongFileChangedBetweenSavesIsReadAgain) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const std::string& song)> change;
        const char* size;
        bool newTime;
        const char* relative;
    };
    const std::vector<Case> cases = {
        {"rewritten in place", [](const std::string& song) { writeFileBytes(song, "123456789"); },
         "9", true, "Pop/a.mp3"},
        {"only its time changed",
         [](const std::string& song) {
             const timespec times[2] = {{kStampSeconds, 0}, {kStampSeconds, 0}};
             EXPECT_EQ(utimensat(AT_FDCWD, song.c_str(), times, 0), 0);
         },
         "5", true, "Pop/a.mp3"},
        {"replaced by a rename",
         [](const std::string& song) {
             writeFileBytes(song + ".new", "1234567");
             fs::rename(song + ".new", song);
         },
         "7", true, "Pop/a.mp3"},
        {"removed", [](const std::string& song) { fs::remove(song); }, "unavailable", true,
         "Pop/a.mp3"},
        {"its folder moved away",
         [this](const std::string&) {
             fs::rename(mediaFolder() + "/Pop", mediaFolder() + "/Rock");
         },
         "unavailable", true, "Pop/a.mp3"},
        {"its folder now a link out of the media folder",
         [this](const std::string&) {
             const std::string outside = folder_.file("outside");
             writeFileBytes(outside + "/a.mp3", "12");
             fs::rename(mediaFolder() + "/Pop", mediaFolder() + "/Rock");
             fs::create_directory_symlink(outside, mediaFolder() + "/Pop");
         },
         "2", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mediaFolder());
        fs::remove_all(folder_.file("outside"));
        FakeHost host = typicalEvent();
        const std::string song = host.model.queue()[0].song.path;
        const auto queued = [&] {
            EXPECT_TRUE(saveEventRecovery(host));
            return QJsonDocument::fromJson(QByteArray::fromStdString(readFileBytes(primary())))
                .object()
                .value(u"queue")[0]
                .toObject();
        };
        ASSERT_EQ(queued().value(u"mediaSize").toString(), u"5");

        c.change(song);
        const QJsonObject item = queued();
        EXPECT_EQ(item.value(u"mediaSize").toString(), QString::fromUtf8(c.size));
        EXPECT_EQ(item.value(u"mediaModified").toString() != QLatin1String(kStampTicks), c.newTime);
        EXPECT_EQ(item.value(u"relativePath").toString(),
                  c.relative != nullptr ? QString::fromUtf8(c.relative) : QString());
    }
}

TEST_P(RecoverySaveTest, RefusalsLeaveBothFilesAsTheyWere) {
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> change;
        FileFailure failure = FileFailure::Refused;
    };
    const auto recordsWith = [](FakeHost& host, const std::function<void(EventModelRecords&)>& f) {
        EventModelRecords records = host.model.captureRecords();
        f(records);
        ASSERT_TRUE(host.model.restoreRecords(records));
    };
    const Case cases[] = {
        {"position past seven days", [](FakeHost& h) { h.positionMs = 604800001; }},
        {"relative media folder", [](FakeHost& h) { h.mediaFolder = "media"; }},
        {"media folder with a NUL byte",
         [](FakeHost& h) { h.mediaFolder = std::string("/media\0x", 8); }},
        {"singer id past the file's range",
         [&](FakeHost& h) {
             recordsWith(h, [](EventModelRecords& r) {
                 r.singers.push_back({1000000001, "Zed"});
                 r.nextSingerId = 1000000002;
             });
         }},
        {"relative song path queued",
         [](FakeHost& h) {
             const std::uint32_t id = h.model.insertSong(Song{0, "rel/a.mp3", "", "", "", ""});
             ASSERT_NE(h.model.enqueueForSinger(id, 1), 0u);
         }},
        {"history singer name too long",
         [&](FakeHost& h) {
             recordsWith(h, [](EventModelRecords& r) { r.history[0].singer.assign(1025, 'n'); });
         }},
        {"size bound over the cap",
         [](FakeHost& h) {
             const std::uint32_t id =
                 h.model.insertSong(Song{0, "/big.mp3", std::string(32768, '\x01'), "", "", ""});
             // Every control byte is written as six.
             for (std::uint64_t i = 0; i <= kRecoveryFileMaxBytes / (6 * 32768); ++i) {
                 ASSERT_TRUE(h.model.restoreHistoryEntry(id, 1, "", 5));
             }
         },
         FileFailure::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host = typicalEvent();
        ASSERT_TRUE(saveEventRecovery(host));
        host.positionMs = 1;
        ASSERT_TRUE(saveEventRecovery(host));
        c.change(host);
        const std::string primaryBytes = readFileBytes(primary());
        const std::string backupBytes = contentOf(backup());

        const FileResult result = saveEventRecovery(host);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.path, "");
        expectUntouched(primaryBytes, backupBytes);
        std::filesystem::remove_all(dataFolder());
    }
}

// The backup is the program's own copy: a folder, link or FIFO in its place
// is set aside as it stands and the save goes on; when it cannot be set
// aside, the save fails naming it and changes nothing.
TEST_P(RecoverySaveTest, SomethingElseInTheBackupsPlaceIsSetAside) {
    constexpr std::int64_t kTicks = 17000000000004321;
    overrideRecoveryNameTicks(kTicks);
    const std::string aside =
        dataFile("event-recovery.corrupt-" + std::to_string(kTicks) + ".json.bak");
    const std::string elsewhere = folder_.file("elsewhere");
    const std::pair<const char*, std::function<void()>> plantings[] = {
        {"folder", [&] { std::filesystem::create_directory(backup()); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(backup().c_str(), 0600), 0); }},
        {"link", [&] { std::filesystem::create_symlink(elsewhere, backup()); }},
    };
    for (const auto& [name, plant] : plantings) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(dataFolder());
        writeFileBytes(elsewhere, "not the program's");
        FakeHost host = typicalEvent();
        ASSERT_TRUE(saveEventRecovery(host));
        const std::string first = readFileBytes(primary());
        std::filesystem::remove(backup());
        plant();
        const auto planted = std::filesystem::symlink_status(backup()).type();

        host.positionMs = 62000;
        ASSERT_TRUE(saveEventRecovery(host));
        EXPECT_NE(readFileBytes(primary()).find("\"playbackPositionMs\":62000"), std::string::npos);
        EXPECT_EQ(readFileBytes(backup()), first);
        EXPECT_EQ(std::filesystem::symlink_status(aside).type(), planted);
        EXPECT_EQ(readFileBytes(elsewhere), "not the program's");

        // The same again, with the name it would take already taken.
        const std::string second = readFileBytes(primary());
        std::filesystem::remove(backup());
        plant();
        host.positionMs = 63000;
        const FileResult result = saveEventRecovery(host);
        EXPECT_EQ(result.failure, FileFailure::NotRegularFile);
        EXPECT_EQ(result.path, backup());
        EXPECT_EQ(readFileBytes(primary()), second);
        EXPECT_EQ(std::filesystem::symlink_status(backup()).type(), planted);
    }
    overrideRecoveryNameTicks(std::nullopt);
}

// Real file calls, except that renaming onto `failTarget` fails.
class FailingRename : public PosixFileCalls {
  public:
    std::string failTarget;
    int rename(const char* from, const char* to) override {
        if (failTarget == to) {
            errno = EIO;
            return -1;
        }
        return PosixFileCalls::rename(from, to);
    }
};

// A file system that makes no links, as FAT.
class NoLinks : public PosixFileCalls {
  public:
    int link(const char*, const char*) override {
        errno = EPERM;
        return -1;
    }
};

// The backup holds the primary it replaces, by a link or, without links, a
// copy; a save cut short after the backup took the primary's name leaves no
// stray name behind at the next save.
TEST_P(RecoverySaveTest, TheBackupHoldsThePrimaryItReplaces) {
    enum class Setup { Links, NoLinks, BackupIsThePrimary };
    for (const Setup setup : {Setup::Links, Setup::NoLinks, Setup::BackupIsThePrimary}) {
        SCOPED_TRACE(static_cast<int>(setup));
        std::filesystem::remove(backup());
        FakeHost host = typicalEvent();
        host.positionMs = 1000 + static_cast<std::uint64_t>(setup);
        ASSERT_TRUE(saveEventRecovery(host));
        const std::string first = readFileBytes(primary());
        if (setup == Setup::BackupIsThePrimary) {
            std::filesystem::remove(backup());
            std::filesystem::create_hard_link(primary(), backup());
        }
        host.positionMs = 62000;
        NoLinks noLinks;
        PosixFileCalls links;
        {
            const ScopedFileCalls scope(
                setup == Setup::NoLinks ? static_cast<PosixFileCalls&>(noLinks) : links);
            ASSERT_TRUE(saveEventRecovery(host));
        }
        EXPECT_NE(readFileBytes(primary()).find("\"playbackPositionMs\":62000"), std::string::npos);
        expectUntouched(readFileBytes(primary()), first);
    }
}

TEST_P(RecoverySaveTest, FailedReplaceKeepsThePrimaryAndItsBackupConsistent) {
    FakeHost host = typicalEvent();
    ASSERT_TRUE(saveEventRecovery(host));
    const std::string first = readFileBytes(primary());
    host.positionMs = 5;

    FailingRename calls;
    for (const std::string& target : {primary(), backup()}) {
        SCOPED_TRACE(target);
        calls.failTarget = target;
        FileResult result;
        {
            const ScopedFileCalls scope(calls);
            result = saveEventRecovery(host);
        }
        EXPECT_EQ(result.failure, FileFailure::Rename);
        EXPECT_EQ(result.error, EIO);
        EXPECT_EQ(result.path, target);
        // After a failed replace of the primary the backup was already
        // refreshed to a copy of the unchanged primary.
        expectUntouched(first, first);
    }
}

TEST_P(RecoverySaveTest, DataFolderThatCannotBeMadeIsNamed) {
    std::filesystem::remove_all(folder_.path() + "/Orvelle");
    writeFileBytes(folder_.path() + "/Orvelle", "a file where the folder belongs");
    const FileResult result = saveEventRecovery(typicalEvent());
    EXPECT_EQ(result.failure, FileFailure::MakeFolder);
    EXPECT_EQ(result.path, dataFolder());
}

TEST_P(RecoverySaveTest, SizeBoundHoldsForTheHardestTexts) {
    FakeHost host = typicalEvent();
    // Control bytes, characters the escaper doubles, and malformed UTF-8
    // that grows into U+FFFD.
    const std::string hard = std::string("\x01\x1f\"\\/\xFF\xC3", 7) + "\xE2\x82";
    const std::uint32_t id =
        host.model.insertSong(Song{0, "/x/" + hard, hard, hard, hard, "/c/" + hard});
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(host.model.restoreHistoryEntry(id, 1, hard, 1e15 + 0.5));
        ASSERT_NE(host.model.enqueueForSinger(id, 2), 0u);
    }
    ASSERT_NE(host.model.addSinger(hard + "x"), 0u);
    ASSERT_TRUE(saveEventRecovery(host));

    const std::optional<std::uint64_t> bound = recoveryFileSizeBound(host.model, host.mediaFolder);
    ASSERT_TRUE(bound);
    EXPECT_LE(readFileBytes(primary()).size(), *bound);
    QJsonParseError error{};
    QJsonDocument::fromJson(QByteArray::fromStdString(readFileBytes(primary())), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);

    // A completed current performance is written as history, with its lyrics
    // path and singer name as well.
    const std::uint32_t hardSinger = host.model.singers().back().id;
    ASSERT_TRUE(host.model.restoreCurrent(id, hardSinger));
    ASSERT_TRUE(saveEventRecovery(host.model, host.mediaFolder, 0, 1e15 + 0.5));
    const std::optional<std::uint64_t> completedBound =
        recoveryFileSizeBound(host.model, host.mediaFolder, 1e15 + 0.5);
    ASSERT_TRUE(completedBound);
    EXPECT_LE(readFileBytes(primary()).size(), *completedBound);
}

// A completed current performance written as the newest history entry takes
// the oldest entry's place when the history is full, as it will in the event
// once the next performance is loaded.
TEST_P(RecoverySaveTest, ACompletedPerformanceTakesTheOldestPlaceInAFullHistory) {
    FakeHost host = typicalEvent();
    const std::uint32_t outside = host.model.history()[0].song.id;
    while (host.model.history().size() < jexo::core::kMaxHistoryEntries) {
        const double playedAt = 3000.0 + static_cast<double>(host.model.history().size());
        ASSERT_TRUE(host.model.restoreHistoryEntry(outside, 1, "", playedAt));
    }
    // So long a history is past the file's size bound, which a save checks
    // first; the document shows what a save would write of it.
    const std::string text =
        recoveryDocumentText(host.model, host.mediaFolder, host.positionMs, 9000.5);

    // Read piecewise: parsing the whole document would take most of the test.
    EXPECT_EQ(text.find("\"current\""), std::string::npos);
    EXPECT_NE(text.find(R"("playbackPositionMs":0,"playbackStatus":"stopped")"), std::string::npos);
    std::size_t entries = 0;
    for (std::size_t at = text.find("\"playedAt\""); at != std::string::npos;
         at = text.find("\"playedAt\"", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, jexo::core::kMaxHistoryEntries);
    // The items hold no braces of their own.
    const auto itemAt = [&text](std::size_t open) {
        const std::size_t close = text.find('}', open);
        return QJsonDocument::fromJson(
                   QByteArray::fromStdString(text.substr(open, close - open + 1)))
            .object();
    };
    const QJsonObject oldest = itemAt(text.find("\"history\":[") + 11);
    EXPECT_EQ(oldest.value(u"playedAt").toDouble(), 2000.0);
    const QJsonObject newest = itemAt(text.rfind('{'));
    EXPECT_EQ(newest.value(u"songPath").toString().toStdString(), mediaFolder() + "/b.mp3");
    EXPECT_EQ(newest.value(u"singer").toString(), u"Bob");
    EXPECT_EQ(newest.value(u"playedAt").toDouble(), 9000.5);
    EXPECT_TRUE(readItem(newest, 4, false));
}

}  // namespace
}  // namespace jexo::desktop
