#include "platform/qt/system/VerifiedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/qt/system/BackgroundPool.h"

namespace jexo::desktop {
namespace {

using jexo::core::atEndOfFile;
using jexo::core::isRegularFileDescriptor;
using jexo::core::openFile;
using jexo::core::readAll;
using jexo::core::writeAll;

std::atomic<std::uint64_t> nameCounter{0};

constexpr std::size_t kWritePieceBytes = 4 * kFileChunkBytes;
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

bool rewind(int fd) { return fileCalls().lseek(fd, 0, SEEK_SET) == 0; }

std::uint64_t tickCountMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// Creates a fresh sibling of `target` exclusively, trying up to
// kTempNameAttempts names; answers the open descriptor (or a closed one) and
// the name.
FileDescriptor createUniqueSibling(const std::string& target, std::string_view suffix,
                                   std::string& created) {
    created.clear();
    for (unsigned attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string candidate = makeUniqueSiblingName(target, suffix, attempt);
        FileDescriptor file = openFile(candidate, kCreateFlags, 0666);
        if (file.isOpen()) {
            created = std::move(candidate);
            return file;
        }
        // Only a taken name is worth another attempt; anything else (a missing
        // folder, no permission, a full disk) would fail again.
        if (errno != EEXIST) return {};
    }
    return {};
}

// True when the file behind `fd` holds exactly `expected`, no more, no less.
// Moves the file position.
bool verifyFileContent(int fd, std::string_view expected) {
    if (!rewind(fd)) return false;
    const auto buffer = std::make_unique<char[]>(kFileChunkBytes);
    GivingWay way(1);
    std::size_t done = 0;
    while (done < expected.size()) {
        const std::size_t want = std::min(expected.size() - done, kFileChunkBytes);
        const ssize_t n = readAll(fd, buffer.get(), want);
        if (n != static_cast<ssize_t>(want) ||
            expected.compare(done, want, std::string_view(buffer.get(), want)) != 0) {
            return false;
        }
        done += want;
        way.step();
    }
    return atEndOfFile(fd);
}

// Copies the regular file behind `source` (at most kCopyMaxBytes) into
// `target` from its start, flushes `target` and compares the two. Both
// descriptors must be open for reading; `target` also for writing.
bool copyHandleVerified(int source, int target) {
    struct stat status {};
    if (!rewind(source) || !rewind(target) || fileCalls().fstat(source, &status) != 0 ||
        status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > kCopyMaxBytes) {
        return false;
    }
    const auto buffer = std::make_unique<char[]>(kFileChunkBytes);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = readAll(source, buffer.get(), kFileChunkBytes);
        if (n < 0) return false;
        if (n == 0) break;
        if (total + static_cast<std::uint64_t>(n) > kCopyMaxBytes) return false;
        if (!writeAll(target, buffer.get(), static_cast<std::size_t>(n))) return false;
        total += static_cast<std::uint64_t>(n);
    }
    // A source that grew or shrank while it was copied is not a faithful copy.
    if (total != static_cast<std::uint64_t>(status.st_size)) return false;
    if (fileCalls().fsync(target) != 0) return false;

    if (!rewind(source) || !rewind(target)) return false;
    const auto other = std::make_unique<char[]>(kFileChunkBytes);
    std::uint64_t compared = 0;
    for (;;) {
        const ssize_t a = readAll(source, buffer.get(), kFileChunkBytes);
        const ssize_t b = readAll(target, other.get(), kFileChunkBytes);
        if (a < 0 || b < 0 || a != b) return false;
        if (a == 0) return true;
        if (std::string_view(buffer.get(), static_cast<std::size_t>(a)) !=
            std::string_view(other.get(), static_cast<std::size_t>(b))) {
            return false;
        }
        compared += static_cast<std::uint64_t>(a);
        if (compared > kCopyMaxBytes) return false;
    }
}

}  // namespace

void TempFileGuard::deleteTempFileIfSet() {
    if (armed_ && !path_.empty()) fileCalls().unlink(path_.c_str());
}

PathKind classifyPathKind(const std::string& path) {
    struct stat status {};
    if (fileCalls().lstat(path.c_str(), &status) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unreadable;
    }
    return S_ISREG(status.st_mode) ? PathKind::RegularFile : PathKind::NotRegularFile;
}

bool isMissingOrRegularFile(const std::string& path) {
    const PathKind kind = classifyPathKind(path);
    return kind == PathKind::Missing || kind == PathKind::RegularFile;
}

std::string makeUniqueSiblingName(const std::string& target, std::string_view suffix,
                                  unsigned attempt) {
    // The name is the target's own last element with the suffix and numbers
    // appended, so it always lands in the target's folder.
    std::string name = target;
    name += suffix;
    name += std::to_string(static_cast<unsigned long>(getpid()));
    name += '.';
    name += std::to_string(static_cast<unsigned long>(gettid()));
    name += '.';
    name += std::to_string(tickCountMilliseconds());
    name += '.';
    name += std::to_string(nameCounter.fetch_add(1));
    name += '.';
    name += std::to_string(attempt);
    return name;
}

FileResult writeVerifiedTempFile(const std::string& target, std::string_view bytes,
                                 std::string& temporaryPath) {
    temporaryPath.clear();
    // The guard is armed only on a name this call created: a name that was
    // already taken belongs to someone else and must not be deleted.
    std::string created;
    TempFileGuard guard(created);
    FileDescriptor file = createUniqueSibling(target, kWriteTempSuffix, created);
    if (!file.isOpen()) return FileResult::failed(FileFailure::Open, target, errno);
    if (!isRegularFileDescriptor(file.get())) {
        return FileResult::failed(FileFailure::NotRegularFile, created, errno);
    }
    // Written in pieces: a thread below the window gives way between them
    // rather than spending milliseconds in one call.
    GivingWay way(1);
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(bytes.size() - done, kWritePieceBytes);
        if (!writeAll(file.get(), bytes.data() + done, piece)) {
            return FileResult::failed(FileFailure::Write, created, errno);
        }
        done += piece;
        way.step();
    }
    if (fileCalls().fsync(file.get()) != 0) {
        return FileResult::failed(FileFailure::Sync, created, errno);
    }
    if (!verifyFileContent(file.get(), bytes)) {
        return FileResult::failed(FileFailure::Verify, created, errno);
    }
    if (!file.close()) return FileResult::failed(FileFailure::Close, created, errno);
    if (classifyPathKind(created) != PathKind::RegularFile) {
        return FileResult::failed(FileFailure::Changed, created, errno);
    }
    guard.disarm();
    temporaryPath = created;
    return FileResult::success();
}

FileResult copyFileReplaceVerified(const std::string& source, const std::string& target) {
    if (classifyPathKind(source) != PathKind::RegularFile) {
        return FileResult::failed(FileFailure::NotRegularFile, source, errno);
    }
    if (!isMissingOrRegularFile(target)) {
        return FileResult::failed(FileFailure::NotRegularFile, target, errno);
    }
    const FileDescriptor input = openFile(source, kReadFlags);
    if (!input.isOpen()) return FileResult::failed(FileFailure::Open, source, errno);
    if (!isRegularFileDescriptor(input.get())) {
        return FileResult::failed(FileFailure::NotRegularFile, source, errno);
    }

    std::string created;
    TempFileGuard guard(created);
    FileDescriptor copy = createUniqueSibling(target, kCopyTempSuffix, created);
    if (!copy.isOpen()) return FileResult::failed(FileFailure::Open, target, errno);
    if (!isRegularFileDescriptor(copy.get())) {
        return FileResult::failed(FileFailure::NotRegularFile, created, errno);
    }
    if (!copyHandleVerified(input.get(), copy.get())) {
        return FileResult::failed(FileFailure::Copy, created, errno);
    }
    if (!copy.close()) return FileResult::failed(FileFailure::Close, created, errno);
    if (classifyPathKind(created) != PathKind::RegularFile) {
        return FileResult::failed(FileFailure::Changed, created, errno);
    }
    if (!isMissingOrRegularFile(target)) {
        return FileResult::failed(FileFailure::Changed, target, errno);
    }
    FileResult moved = moveFileReplaceWriteThrough(created, target);
    // A failed sync of the folder comes after the move: the copy is in place.
    if (moved || moved.failure == FileFailure::Sync) guard.disarm();
    return moved;
}

bool moveFileNoReplace(const std::string& from, const std::string& to) {
    if (fileCalls().renameNoReplace(from.c_str(), to.c_str()) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
        // The file system cannot rename without replacing: a hard link gives
        // the same never-replace guarantee.
        if (fileCalls().link(from.c_str(), to.c_str()) != 0) return false;
        if (fileCalls().unlink(from.c_str()) != 0) {
            const int error = errno;
            fileCalls().unlink(to.c_str());
            errno = error;
            return false;
        }
    }
    // The file has moved whatever the sync says; the caller must know where
    // it is now.
    jexo::core::syncFolderOf(to);
    return true;
}

bool renameAsideArchived(const std::string& path, std::string& newPath) {
    newPath.clear();
    if (classifyPathKind(path) != PathKind::RegularFile) return false;
    for (unsigned attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string candidate = makeUniqueSiblingName(path, kArchivedSuffix, attempt);
        if (!moveFileNoReplace(path, candidate)) {
            if (errno == EEXIST) continue;
            return false;
        }
        newPath = std::move(candidate);
        return true;
    }
    return false;
}

FileResult moveFileReplaceWriteThrough(const std::string& from, const std::string& to) {
    return jexo::core::replaceByRename(from, to);
}

bool writeFileReplaceVerified(const std::string& target, std::string_view bytes) {
    const PathKind before = classifyPathKind(target);
    if (before != PathKind::Missing && before != PathKind::RegularFile) return false;
    std::string temporary;
    if (!writeVerifiedTempFile(target, bytes, temporary)) return false;
    TempFileGuard guard(temporary);
    // A file that appeared, vanished or became a folder meanwhile is not ours
    // to replace.
    if (classifyPathKind(target) != before) return false;
    if (classifyPathKind(temporary) != PathKind::RegularFile) return false;
    if (!moveFileReplaceWriteThrough(temporary, target)) return false;
    guard.disarm();
    return true;
}

bool createRealFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    struct stat status {};
    return fileCalls().lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace jexo::desktop
