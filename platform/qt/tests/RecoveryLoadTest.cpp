#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <system_error>

#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/store/recovery/RecoveryLoad.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/system/VerifiedFile.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using jexo::core::Song;
using testing::readFileBytes;
using testing::writeFileBytes;

constexpr std::int64_t kTicks = 17000000000005678;

// What a recovery file holds in the load matrix.
enum class Kind { Missing, Damaged, Newer, Valid, MediaMissing };
const char* const kKindNames[] = {"missing", "damaged", "newer", "valid", "media missing"};

// The live event of the operator window, starting recognisable, and a load
// taken into it as the window takes one: only an answer that holds an event
// replaces it, and any other answer must carry no event at all.
struct Outputs {
    EventModel model;
    std::string folder = "/before";
    std::uint64_t position = 7;

    Outputs() { model.setSingerState(model.addSinger("Before"), jexo::core::SingerState::Away); }
    RecoveryLoadResult load(const std::string& mediaFolderOverride) {
        RecoveredEvent loaded = loadEventRecovery(mediaFolderOverride);
        if (loaded.holdsEvent()) {
            model = std::move(loaded.model);
            folder = std::move(loaded.mediaFolder);
            position = loaded.playbackPositionMs;
        } else {
            EXPECT_TRUE(loaded.model.singers().empty() && loaded.mediaFolder.empty() &&
                        loaded.playbackPositionMs == 0);
        }
        return loaded.result;
    }
    std::string firstSinger() const {
        return model.singers().empty() ? "" : model.singers()[0].name;
    }
    bool untouched() const {
        return firstSinger() == "Before" && model.singers().size() == 1 &&
               model.singers()[0].state == jexo::core::SingerState::Away && folder == "/before" &&
               position == 7;
    }
};

class RecoveryLoadTest : public testing::StoreTest {
  protected:
    RecoveryLoadTest() { overrideRecoveryNameTicks(kTicks); }
    ~RecoveryLoadTest() override { overrideRecoveryNameTicks(std::nullopt); }

    std::string primary() const { return dataFile("event-recovery.json"); }
    std::string backup() const { return dataFile("event-recovery.json.bak"); }
    std::string corrupt() const {
        return dataFile("event-recovery.corrupt-" + std::to_string(kTicks) + ".json");
    }
    std::string media() const { return folder_.file("media"); }

    // The bytes of a file of each kind; a valid file's event has one singer
    // named `singer`, who has a song queued.
    std::string bytesOf(Kind kind, const std::string& singer) {
        switch (kind) {
            case Kind::Damaged:
                return "{\"version\":4,";
            case Kind::Newer:
                return R"({"version":5})";
            case Kind::Valid:
                return savedEvent(singer, "song.mp3");
            case Kind::MediaMissing:
                return savedEvent(singer, "gone.mp3");
            case Kind::Missing:
                break;
        }
        return {};
    }

    std::string savedEvent(const std::string& singer, const std::string& song) {
        // Written once, so that files saved earlier keep matching its stamp.
        if (!std::filesystem::exists(media() + "/" + song)) {
            writeFileBytes(media() + "/" + song, "bytes of " + song);
        }
        EventModel model;
        // Built as the library load builds it, so the song matches.
        const std::uint32_t songId = model.addSong(media() + "/" + song, "", "", "");
        model.enqueueForSinger(songId, model.addSinger(singer));
        testing::ScopedEnvironment local("LOCALAPPDATA", folder_.file("scratch"));
        EXPECT_TRUE(saveEventRecovery(model, media(), 0));
        const std::string bytes =
            readFileBytes(folder_.file("scratch/Orvelle/Jexo/event-recovery.json"));
        std::filesystem::remove_all(folder_.file("scratch"));
        if (song == "gone.mp3") std::filesystem::remove(media() + "/" + song);
        return bytes;
    }

    void place(const std::string& path, const std::string& bytes) {
        std::filesystem::remove(path);
        if (!bytes.empty()) writeFileBytes(path, bytes);
    }
};

// Every pair of primary and backup: the answer, the event taken (from the
// primary "P" or the backup "B", or none), and what is on disk afterwards.
TEST_F(RecoveryLoadTest, PrimaryAndBackupMatrix) {
    using R = RecoveryLoadResult;
    const std::map<Kind, R> readAlone = {{Kind::Missing, R::NotFound},
                                         {Kind::Damaged, R::Damaged},
                                         {Kind::Newer, R::NewerVersion},
                                         {Kind::Valid, R::Loaded},
                                         {Kind::MediaMissing, R::MediaUnavailable}};
    const auto holdsEvent = [](R r) { return r == R::Loaded || r == R::MediaUnavailable; };
    const Kind kinds[] = {Kind::Missing, Kind::Damaged, Kind::Newer, Kind::Valid,
                          Kind::MediaMissing};
    for (Kind p : kinds) {
        for (Kind b : kinds) {
            SCOPED_TRACE(std::string("primary ") + kKindNames[static_cast<int>(p)] + ", backup " +
                         kKindNames[static_cast<int>(b)]);
            std::filesystem::remove_all(dataFolder());
            const std::string primaryBytes = bytesOf(p, "P");
            const std::string backupBytes = bytesOf(b, "B");
            place(primary(), primaryBytes);
            place(backup(), backupBytes);

            Outputs out;
            const R result = out.load("");

            // What the load must do, stated from the two files' own answers.
            const R fromPrimary = readAlone.at(p);
            const R fromBackup = readAlone.at(b);
            const bool primaryWins = fromPrimary != R::NotFound && fromPrimary != R::Damaged;
            const bool backupWins = !primaryWins && holdsEvent(fromBackup);
            const R expected = primaryWins                     ? fromPrimary
                               : backupWins                    ? fromBackup
                               : fromBackup == R::NewerVersion ? R::NewerVersion
                                                               : fromPrimary;
            EXPECT_EQ(result, expected);

            if (primaryWins && holdsEvent(fromPrimary)) {
                EXPECT_EQ(out.firstSinger(), "P");
            } else if (backupWins) {
                EXPECT_EQ(out.firstSinger(), "B");
            } else {
                EXPECT_TRUE(out.untouched());
            }
            // The primary is repaired from the backup only when the backup was
            // taken; a damaged primary is kept under its own name first.
            EXPECT_EQ(readFileBytes(primary()), backupWins ? backupBytes : primaryBytes);
            EXPECT_EQ(readFileBytes(backup()), backupBytes);
            EXPECT_EQ(readFileBytes(corrupt()),
                      backupWins && p == Kind::Damaged ? primaryBytes : "");
        }
    }
}

TEST_F(RecoveryLoadTest, DamagedPrimaryThatCannotBeMovedAsideKeepsTheBackupUnused) {
    const std::string damaged = bytesOf(Kind::Damaged, "");
    const std::string good = bytesOf(Kind::Valid, "B");
    place(primary(), damaged);
    place(backup(), good);
    writeFileBytes(corrupt(), "an earlier damaged file of the same tick");

    Outputs out;
    EXPECT_EQ(out.load(""), RecoveryLoadResult::Damaged);
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(readFileBytes(primary()), damaged);
    EXPECT_EQ(readFileBytes(corrupt()), "an earlier damaged file of the same tick");
}

// A folder, FIFO or link in the primary's place is damage like any other: it
// is moved aside as it stands (a link is not followed) and the backup's event
// comes back.
TEST_F(RecoveryLoadTest, SomethingElseInThePrimarysPlaceGivesWayToTheBackup) {
    const std::string good = bytesOf(Kind::Valid, "B");
    const std::string elsewhere = folder_.file("elsewhere.json");
    const std::string elsewhereBytes = bytesOf(Kind::Valid, "Elsewhere");
    const std::pair<const char*, std::function<void()>> plantings[] = {
        {"folder", [&] { std::filesystem::create_directories(primary()); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(primary().c_str(), 0600), 0); }},
        {"link to a valid file",
         [&] {
             writeFileBytes(elsewhere, elsewhereBytes);
             std::filesystem::create_symlink(elsewhere, primary());
         }},
    };
    for (const auto& [name, plant] : plantings) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(dataFolder());
        std::filesystem::create_directories(dataFolder());
        plant();
        const auto planted = std::filesystem::symlink_status(primary()).type();
        place(backup(), good);

        Outputs out;
        EXPECT_EQ(out.load(""), RecoveryLoadResult::Loaded);
        EXPECT_EQ(out.firstSinger(), "B");
        EXPECT_EQ(readFileBytes(primary()), good);
        EXPECT_EQ(std::filesystem::symlink_status(corrupt()).type(), planted);
    }
    EXPECT_EQ(readFileBytes(elsewhere), elsewhereBytes);
}

// Real file calls, except that every rename with replace onto a recovery file
// fails.
class FailingReplace : public PosixFileCalls {
  public:
    int rename(const char* from, const char* to) override {
        if (std::string_view(to).find("event-recovery") != std::string_view::npos) {
            errno = ENOSPC;
            return -1;
        }
        return PosixFileCalls::rename(from, to);
    }
};

TEST_F(RecoveryLoadTest, FailedRepairStillGivesTheBackupsEvent) {
    const std::string good = bytesOf(Kind::Valid, "B");
    place(backup(), good);
    Outputs out;
    FailingReplace calls;
    {
        const ScopedFileCalls scope(calls);
        EXPECT_EQ(out.load(""), RecoveryLoadResult::BackupNotRepaired);
    }
    EXPECT_EQ(out.firstSinger(), "B");
    EXPECT_EQ(out.folder, media());
    EXPECT_FALSE(std::filesystem::exists(primary()));
    EXPECT_EQ(folder_.entries("Orvelle/Jexo"),
              (std::vector<std::string>{"event-recovery.json.bak", "media-index-cache.tsv"}));
}

// Real file calls, except for the primary recovery file: its status cannot
// be read, or every read of it fails, or memory runs out while it is read.
class FailingPrimary : public PosixFileCalls {
  public:
    enum class Fault { Status, Read, Memory };
    FailingPrimary(std::string path, Fault fault) : path_(std::move(path)), fault_(fault) {}

    int lstat(const char* path, struct stat* status) override {
        if (fault_ == Fault::Status && path == path_) {
            errno = EACCES;
            return -1;
        }
        return PosixFileCalls::lstat(path, status);
    }
    int open(const char* path, int flags, mode_t mode) override {
        const int fd = PosixFileCalls::open(path, flags, mode);
        if (path == path_) primaryFd_ = fd;
        return fd;
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        if (fd == primaryFd_ && fault_ == Fault::Memory) throw std::bad_alloc();
        if (fd == primaryFd_ && fault_ == Fault::Read) {
            errno = EIO;
            return -1;
        }
        return PosixFileCalls::read(fd, buffer, size);
    }
    int close(int fd) override {
        if (fd == primaryFd_) primaryFd_ = -1;
        return PosixFileCalls::close(fd);
    }

  private:
    std::string path_;
    Fault fault_;
    int primaryFd_ = -1;
};

// A valid primary that cannot be read is not damaged: the load fails, and
// neither file nor the outputs change, so the next start finds them as they were.
TEST_F(RecoveryLoadTest, FailuresThatAreNotTheFilesLeaveBothFilesAlone) {
    const std::string primaryBytes = bytesOf(Kind::Valid, "P");
    const std::string backupBytes = bytesOf(Kind::Valid, "B");
    struct Case {
        const char* name;
        FailingPrimary::Fault fault;
        bool outOfMemory;
    };
    const Case cases[] = {
        {"status unreadable", FailingPrimary::Fault::Status, false},
        {"read error", FailingPrimary::Fault::Read, false},
        {"out of memory", FailingPrimary::Fault::Memory, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(primary(), primaryBytes);
        place(backup(), backupBytes);
        Outputs out;
        FailingPrimary calls(primary(), c.fault);
        {
            const ScopedFileCalls scope(calls);
            const auto load = [&] { out.load(""); };
            if (c.outOfMemory) {
                EXPECT_THROW(load(), std::bad_alloc);
            } else {
                EXPECT_THROW(load(), std::system_error);
            }
        }
        EXPECT_TRUE(out.untouched());
        EXPECT_EQ(readFileBytes(primary()), primaryBytes);
        EXPECT_EQ(readFileBytes(backup()), backupBytes);
        EXPECT_FALSE(std::filesystem::exists(corrupt()));

        Outputs later;
        EXPECT_EQ(later.load(""), RecoveryLoadResult::Loaded);
        EXPECT_EQ(later.firstSinger(), "P");
    }
}

TEST_F(RecoveryLoadTest, ReplacementFolderOnlyReadsTheFiles) {
    const std::string damaged = bytesOf(Kind::Damaged, "");
    const std::string good = bytesOf(Kind::Valid, "B");
    const std::string moved = folder_.file("moved");
    std::filesystem::rename(media(), moved);

    place(backup(), good);
    Outputs out;
    EXPECT_EQ(out.load(moved), RecoveryLoadResult::Loaded);
    EXPECT_EQ(out.firstSinger(), "B");
    EXPECT_EQ(out.folder, moved);
    EXPECT_EQ(out.model.queue()[0].song.path, moved + "/song.mp3");
    EXPECT_FALSE(std::filesystem::exists(primary()));

    place(primary(), damaged);
    Outputs untouched;
    EXPECT_EQ(untouched.load(moved), RecoveryLoadResult::Damaged);
    EXPECT_TRUE(untouched.untouched());
    EXPECT_EQ(readFileBytes(primary()), damaged);
    EXPECT_EQ(folder_.entries("Orvelle/Jexo"),
              (std::vector<std::string>{"event-recovery.json", "event-recovery.json.bak",
                                        "media-index-cache.tsv"}));
}

TEST_F(RecoveryLoadTest, NothingIsFoundAfterAnArchive) {
    place(primary(), bytesOf(Kind::Valid, "P"));
    place(backup(), bytesOf(Kind::Valid, "B"));
    ASSERT_TRUE(createRecoveryArchive());
    Outputs out;
    EXPECT_EQ(out.load(""), RecoveryLoadResult::NotFound);
    EXPECT_TRUE(out.untouched());
}

}  // namespace
}  // namespace jexo::desktop
