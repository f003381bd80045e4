#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "platform/qt/system/VerifiedFile.h"
#include "platform/qt/tests/FaultyFileCalls.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using testing::Fault;
using testing::FaultyFileCalls;
using testing::patternBytes;
using testing::readFileBytes;
using testing::sweepFaults;
using testing::TempFolder;
using testing::writeFileBytes;

// True when the folder was flushed after the last rename.
bool flushedAfterRename(const std::vector<std::string>& calls) {
    const auto rename = std::find(calls.rbegin(), calls.rend(), "rename");
    return rename != calls.rend() && std::find(calls.rbegin(), rename, "fsync") != rename;
}

// Calls whose failure must turn a write or copy into false: data or its
// durability would otherwise be lost unnoticed.
bool mustFail(const std::string& call, Fault fault) {
    if (fault == Fault::FlipReadByte) return call == "read";
    return fault == Fault::Fail && (call == "write" || call == "fsync" || call == "rename");
}

// The target after one disturbed write or copy: the new bytes, or the old ones
// with false; and false whenever the disturbance could have cost data.
void expectOldOrNew(bool ok, const std::string& call, Fault fault, const std::string& now,
                    const std::string& oldBytes, const std::string& newBytes) {
    EXPECT_TRUE(now == newBytes || (!ok && now == oldBytes));
    if (mustFail(call, fault)) {
        EXPECT_FALSE(ok);
    }
    if (fault == Fault::ShortWrite || fault == Fault::Interrupt) {
        EXPECT_TRUE(ok);
    }
}

TEST(VerifiedFileTest, WriteLeavesOldOrNewBytesUnderEveryFault) {
    TempFolder folder;
    const std::string target = folder.file("event-recovery.json");
    const std::string oldBytes = patternBytes(1000, 'a');
    // More than one piece of the write (four of kFileChunkBytes), so every
    // loop runs more than once.
    const std::string newBytes = patternBytes(4 * kFileChunkBytes + 123, 'b');
    const std::vector<std::string> calls = sweepFaults(
        [&] { writeFileBytes(target, oldBytes); },
        [&] { return writeFileReplaceVerified(target, newBytes); },
        [&](bool ok, const std::string& call, Fault fault) {
            expectOldOrNew(ok, call, fault, readFileBytes(target), oldBytes, newBytes);
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"event-recovery.json"});
        });
    EXPECT_TRUE(flushedAfterRename(calls));
}

TEST(VerifiedFileTest, CopyLeavesOldOrNewBytesUnderEveryFault) {
    TempFolder folder;
    const std::string source = folder.file("event-recovery.json");
    const std::string target = folder.file("event-recovery.json.bak");
    const std::string oldBytes = patternBytes(500, 'x');
    const std::string newBytes = patternBytes(kFileChunkBytes + 1, 'y');
    const std::vector<std::string> calls = sweepFaults(
        [&] {
            writeFileBytes(source, newBytes);
            writeFileBytes(target, oldBytes);
        },
        [&] { return static_cast<bool>(copyFileReplaceVerified(source, target)); },
        [&](bool ok, const std::string& call, Fault fault) {
            expectOldOrNew(ok, call, fault, readFileBytes(target), oldBytes, newBytes);
            EXPECT_EQ(readFileBytes(source), newBytes);
            EXPECT_EQ(folder.entries(),
                      (std::vector<std::string>{"event-recovery.json", "event-recovery.json.bak"}));
        });
    EXPECT_TRUE(flushedAfterRename(calls));
}

TEST(VerifiedFileTest, MoveAsideNeverLosesOrDoublesTheFile) {
    for (bool unsupported : {false, true}) {
        SCOPED_TRACE(unsupported ? "link fallback" : "renameat2");
        TempFolder folder;
        const std::string path = folder.file("event-recovery.json");
        const std::string bytes = patternBytes(300, 'r');
        std::string newPath;
        sweepFaults(
            [&] {
                std::filesystem::remove_all(folder.path());
                writeFileBytes(path, bytes);
            },
            [&] { return renameAsideArchived(path, newPath); },
            [&](bool ok, const std::string&, Fault) {
                const std::vector<std::string> entries = folder.entries();
                ASSERT_EQ(entries.size(), 1u);
                if (ok) {
                    EXPECT_EQ(newPath.substr(0, path.size() + 10), path + ".archived.");
                    EXPECT_EQ(readFileBytes(newPath), bytes);
                } else {
                    EXPECT_EQ(entries[0], "event-recovery.json");
                    EXPECT_EQ(readFileBytes(path), bytes);
                }
            },
            unsupported);
    }
}

TEST(VerifiedFileTest, TakenNamesAreSkippedUpToTheLimit) {
    TempFolder folder;
    const std::string target = folder.file("jexo.json");
    writeFileBytes(target, "old");
    for (int taken : {63, 64}) {
        SCOPED_TRACE(taken);
        FaultyFileCalls calls;
        calls.takenNames = taken;
        std::string temporary;
        bool written;
        {
            ScopedFileCalls scope(calls);
            written = static_cast<bool>(writeVerifiedTempFile(target, "new", temporary));
        }
        EXPECT_EQ(calls.createAttempts, 64);
        EXPECT_EQ(written, taken == 63);
        if (written) {
            EXPECT_TRUE(temporary.ends_with(".63")) << temporary;
            EXPECT_EQ(readFileBytes(temporary), "new");
            std::filesystem::remove(temporary);
        } else {
            EXPECT_TRUE(temporary.empty());
        }
        EXPECT_EQ(readFileBytes(target), "old");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"jexo.json"});

        FaultyFileCalls moves;
        moves.takenNames = taken;
        std::string archived;
        bool moved;
        {
            ScopedFileCalls scope(moves);
            moved = renameAsideArchived(target, archived);
        }
        EXPECT_EQ(moved, taken == 63);
        if (moved) {
            EXPECT_TRUE(archived.ends_with(".63"));
            std::filesystem::rename(archived, target);
        }
        EXPECT_EQ(readFileBytes(target), "old");
    }
}

TEST(VerifiedFileTest, CreationErrorOtherThanATakenNameStopsAtOnce) {
    TempFolder folder;
    FaultyFileCalls calls;
    calls.faultAt = 0;
    std::string temporary;
    {
        ScopedFileCalls scope(calls);
        EXPECT_FALSE(writeVerifiedTempFile(folder.file("jexo.json"), "x", temporary));
    }
    EXPECT_EQ(calls.createAttempts, 1);
    EXPECT_TRUE(folder.entries().empty());
}

TEST(VerifiedFileTest, ReadRefusesEmptyOversizedAndSpecialFiles) {
    TempFolder folder;
    struct Case {
        std::size_t size;
        std::uint64_t cap;
        bool read;
    };
    const Case cases[] = {
        {0, 1024, false},    {1, 1024, true},        {1024, 1024, true},
        {1025, 1024, false}, {262144, 262144, true}, {262145, 262144, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, cap " + std::to_string(c.cap));
        const std::string path = folder.file("f");
        const std::string bytes = patternBytes(c.size, 'q');
        writeFileBytes(path, bytes);
        const std::optional<std::string> read = readWholeFileCapped(path, c.cap);
        ASSERT_EQ(read.has_value(), c.read);
        if (read) {
            EXPECT_EQ(*read, bytes);
        }
    }

    writeFileBytes(folder.file("real"), "content");
    std::filesystem::create_symlink(folder.file("real"), folder.file("link"));
    std::filesystem::create_directory(folder.file("dir"));
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    for (const char* name : {"link", "dir", "fifo", "missing"}) {
        SCOPED_TRACE(name);
        // A FIFO without a writer would block a plain open forever.
        EXPECT_FALSE(readWholeFileCapped(folder.file(name), 1024));
    }
    EXPECT_EQ(classifyPathKind(folder.file("real")), PathKind::RegularFile);
    EXPECT_EQ(classifyPathKind(folder.file("link")), PathKind::NotRegularFile);
    EXPECT_EQ(classifyPathKind(folder.file("fifo")), PathKind::NotRegularFile);
    EXPECT_EQ(classifyPathKind(folder.file("missing/deeper")), PathKind::Missing);
    EXPECT_EQ(classifyPathKind(folder.file("real/deeper")), PathKind::Missing);
}

// Appends to the file being read after its first read, as a writer racing
// with the reader would.
class GrowingFileCalls : public PosixFileCalls {
  public:
    explicit GrowingFileCalls(std::string path) : path_(std::move(path)) {}
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        const ssize_t n = PosixFileCalls::read(fd, buffer, size);
        if (!grown_) {
            grown_ = true;
            std::ofstream(path_, std::ios::app) << "more";
        }
        return n;
    }

  private:
    std::string path_;
    bool grown_ = false;
};

TEST(VerifiedFileTest, FileThatGrowsWhileReadOrCopiedIsRefused) {
    TempFolder folder;
    const std::string path = folder.file("jexo.json");
    writeFileBytes(path, "{}");
    {
        GrowingFileCalls calls(path);
        ScopedFileCalls scope(calls);
        EXPECT_FALSE(readWholeFileCapped(path, 1024));
    }
    writeFileBytes(path, "{}");
    writeFileBytes(folder.file("copy"), "old");
    {
        GrowingFileCalls calls(path);
        ScopedFileCalls scope(calls);
        EXPECT_FALSE(copyFileReplaceVerified(path, folder.file("copy")));
    }
    EXPECT_EQ(readFileBytes(folder.file("copy")), "old");
}

TEST(VerifiedFileTest, CopyCreatesMissingTargetAndRefusesLinksAndFolders) {
    TempFolder folder;
    const std::string source = folder.file("source");
    writeFileBytes(source, "");
    EXPECT_TRUE(copyFileReplaceVerified(source, folder.file("new")));
    EXPECT_EQ(readFileBytes(folder.file("new")), "");

    writeFileBytes(source, "abc");
    writeFileBytes(folder.file("elsewhere"), "keep");
    std::filesystem::create_symlink(folder.file("elsewhere"), folder.file("link"));
    std::filesystem::create_directory(folder.file("dir"));
    EXPECT_FALSE(copyFileReplaceVerified(source, folder.file("link")));
    EXPECT_FALSE(copyFileReplaceVerified(source, folder.file("dir")));
    EXPECT_FALSE(copyFileReplaceVerified(folder.file("link"), folder.file("new")));
    EXPECT_EQ(readFileBytes(folder.file("elsewhere")), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link")));
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("dir")));
    EXPECT_FALSE(writeFileReplaceVerified(folder.file("link"), "x"));
    EXPECT_FALSE(writeFileReplaceVerified(folder.file("dir"), "x"));
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"dir", "elsewhere", "link", "new", "source"}));
}

TEST(VerifiedFileTest, SiblingNamesCarryProcessThreadTicksCounterAndAttempt) {
    const std::string first = makeUniqueSiblingName("/data/jexo.json", kWriteTempSuffix, 7);
    const std::string second = makeUniqueSiblingName("/data/jexo.json", kWriteTempSuffix, 7);
    const std::regex pattern(R"(/data/jexo\.json\.write-tmp\.(\d+)\.(\d+)\.(\d+)\.(\d+)\.7)");
    std::smatch a;
    std::smatch b;
    ASSERT_TRUE(std::regex_match(first, a, pattern)) << first;
    ASSERT_TRUE(std::regex_match(second, b, pattern)) << second;
    EXPECT_EQ(a[1], std::to_string(getpid()));
    EXPECT_EQ(std::stoull(b[4]), std::stoull(a[4]) + 1);
}

}  // namespace
}  // namespace jexo::desktop
