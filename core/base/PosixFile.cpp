/*
 * Implements the file layer over a process-wide pointer to a PosixFileCalls object, which the
 * helpers here reach through fileCalls(). FileDescriptor closes its descriptor once, and openFile,
 * readAll and writeAll retry EINTR and move data in chunks of kFileChunkBytes. A whole-file read
 * goes openRegularFileForReading, then readAll, then an atEndOfFile probe. A durable replace needs
 * syncAndClose on the new file before replaceByRename.
 */
#include "core/base/PosixFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace jexo::core {
namespace {

PosixFileCalls systemCalls;
// Atomic so that a swap by ScopedFileCalls is seen whole by any thread; it starts at the real
// system calls.
std::atomic<PosixFileCalls*> callsInForce{&systemCalls};

// Retries only interrupted calls; a short count goes back to the caller as it is.
ssize_t readRetrying(int fd, char* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = fileCalls().read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "a.mp3" gives ".", "/a" gives "/" and "x/y/z" gives "x/y".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

int PosixFileCalls::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

ssize_t PosixFileCalls::read(int fd, void* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}

ssize_t PosixFileCalls::write(int fd, const void* buffer, std::size_t size) {
    return ::write(fd, buffer, size);
}

off_t PosixFileCalls::lseek(int fd, off_t offset, int whence) {
    return ::lseek(fd, offset, whence);
}

int PosixFileCalls::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }

int PosixFileCalls::lstat(const char* path, struct stat* status) { return ::lstat(path, status); }

int PosixFileCalls::fsync(int fd) { return ::fsync(fd); }

int PosixFileCalls::close(int fd) { return ::close(fd); }

int PosixFileCalls::rename(const char* from, const char* to) { return ::rename(from, to); }

int PosixFileCalls::renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int PosixFileCalls::link(const char* from, const char* to) { return ::link(from, to); }

int PosixFileCalls::unlink(const char* path) { return ::unlink(path); }

// Loaded on every call, so a replacement takes effect at the next system call.
PosixFileCalls& fileCalls() { return *callsInForce.load(); }

ScopedFileCalls::ScopedFileCalls(PosixFileCalls& calls)
    : previous_(callsInForce.exchange(&calls)) {}

ScopedFileCalls::~ScopedFileCalls() { callsInForce.store(previous_); }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool FileDescriptor::close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    // Cleared before the call, so the object never keeps a descriptor the kernel may already have
    // released.
    fd_ = -1;
    // Never retried: Linux releases the descriptor even when close fails, and
    // a second close could hit a descriptor another thread just opened.
    return fileCalls().close(fd) == 0;
}

FileDescriptor openFile(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = fileCalls().open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

ssize_t readAll(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // Requests are capped at 65536 bytes: 150000 bytes are read as 65536, 65536 and 18928.
        const std::size_t want = std::min(size - done, kFileChunkBytes);
        const ssize_t n = readRetrying(fd, buffer + done, want);
        if (n < 0 || static_cast<std::size_t>(n) > want) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool writeAll(int fd, const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = std::min(size - done, kFileChunkBytes);
        ssize_t n;
        do {
            n = fileCalls().write(fd, bytes + done, want);
        } while (n < 0 && errno == EINTR);
        // A zero-byte write counts as failure, since retrying it could loop forever.
        if (n <= 0 || static_cast<std::size_t>(n) > want) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool atEndOfFile(int fd) {
    char probe;
    // Consumes one byte when the file goes on, so call it only after the wanted content has been
    // read.
    return readRetrying(fd, &probe, 1) == 0;
}

bool isRegularFileDescriptor(int fd) {
    struct stat status {};
    return fd >= 0 && fileCalls().fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

FileDescriptor openRegularFileForReading(const std::string& path, std::uint64_t& size) {
    size = 0;
    // O_NOFOLLOW refuses a link in the file's place; O_NONBLOCK keeps a FIFO
    // from hanging the opening thread until fstat turns it away.
    FileDescriptor file = openFile(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (!file.isOpen() || fileCalls().fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < 0) {
        return {};
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

std::optional<std::string> readWholeFileCapped(const std::string& path, std::uint64_t capBytes) {
    std::uint64_t size = 0;
    const FileDescriptor file = openRegularFileForReading(path, size);
    if (!file.isOpen() || size < 1 || size > capBytes) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (readAll(file.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        !atEndOfFile(file.get())) {
        return std::nullopt;
    }
    return bytes;
}

bool syncFolderOf(const std::string& path) {
    const FileDescriptor folder = openFile(folderOf(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder.isOpen() && fileCalls().fsync(folder.get()) == 0;
}

FileResult syncAndClose(FileDescriptor& file, const std::string& path) {
    if (fileCalls().fsync(file.get()) != 0) {
        // errno is saved before close() can overwrite it.
        const int error = errno;
        file.close();
        return FileResult::failed(FileFailure::Sync, path, error);
    }
    if (!file.close()) return FileResult::failed(FileFailure::Close, path, errno);
    return FileResult::success();
}

FileResult replaceByRename(const std::string& from, const std::string& to) {
    if (fileCalls().rename(from.c_str(), to.c_str()) != 0) {
        return FileResult::failed(FileFailure::Rename, to, errno);
    }
    // Sync the folder after the rename; otherwise a power cut can undo a
    // replace that was already reported.
    if (!syncFolderOf(to)) return FileResult::failed(FileFailure::Sync, folderOf(to), errno);
    return FileResult::success();
}

}  // namespace jexo::core
