#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/base/PosixFile.h"
#include "core/testing/TempTree.h"

namespace jexo::core {
namespace {

using testing::TempTree;

// Real calls that are logged, with every first read and write interrupted and
// every write cut to at most three bytes, as a slow pipe or a signal would.
class RecordingCalls : public PosixFileCalls {
  public:
    std::vector<std::string> calls;
    bool interruptFirst = false;
    bool shortWrites = false;

    ssize_t read(int fd, void* buffer, std::size_t size) override {
        calls.push_back("read");
        if (interrupt()) return -1;
        return PosixFileCalls::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* buffer, std::size_t size) override {
        calls.push_back("write");
        if (interrupt()) return -1;
        return PosixFileCalls::write(fd, buffer, shortWrites && size > 3 ? 3 : size);
    }
    int close(int fd) override {
        calls.push_back("close");
        return PosixFileCalls::close(fd);
    }

  private:
    bool interrupt() {
        if (!interruptFirst || interrupted_) return false;
        interrupted_ = true;
        errno = EINTR;
        return true;
    }
    bool interrupted_ = false;
};

TEST(PosixFileTest, WriteAndReadGoOnAfterInterruptsAndShortCounts) {
    TempTree tree;
    const std::string path = tree.path("bytes");
    const std::string bytes(kFileChunkBytes + 100, 'x');
    RecordingCalls calls;
    calls.interruptFirst = true;
    calls.shortWrites = true;
    {
        const ScopedFileCalls scope(calls);
        FileDescriptor file = openFile(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        ASSERT_TRUE(file.isOpen());
        EXPECT_TRUE(writeAll(file.get(), "abcdefg", 7));
        EXPECT_TRUE(writeAll(file.get(), bytes.data(), bytes.size()));
        EXPECT_TRUE(file.close());
        EXPECT_TRUE(file.close());
    }
    EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), "close"), 1);

    RecordingCalls reads;
    reads.interruptFirst = true;
    const ScopedFileCalls scope(reads);
    EXPECT_EQ(readWholeFileCapped(path, 1 << 20), "abcdefg" + bytes);
    EXPECT_EQ(readWholeFileCapped(path, 7 + bytes.size() - 1), std::nullopt);
}

TEST(PosixFileTest, CappedReadTakesOnlyARegularFileAndNeverBlocks) {
    TempTree tree;
    const std::string file = tree.file("file", "text");
    tree.link(file, "link");
    ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
    tree.folder("folder");
    tree.file("empty");
    EXPECT_EQ(readWholeFileCapped(file, 4), "text");
    for (const char* refused : {"link", "fifo", "folder", "empty", "missing"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(readWholeFileCapped(tree.path(refused), 1024), std::nullopt);
    }
}

TEST(PosixFileTest, FailedReplaceNamesTheStepAndThePath) {
    TempTree tree;
    const FileResult missing = replaceByRename(tree.path("missing"), tree.path("target"));
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.failure, FileFailure::Rename);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.path, tree.path("target"));
    EXPECT_TRUE(replaceByRename(tree.file("new", "n"), tree.path("target")));
}

}  // namespace
}  // namespace jexo::core
