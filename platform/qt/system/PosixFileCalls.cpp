#include "platform/qt/system/PosixFileCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

namespace JexoWindows {
namespace {

PosixFileCalls systemCalls;
std::atomic<PosixFileCalls*> callsInForce{&systemCalls};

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

PosixFileCalls& fileCalls() { return *callsInForce.load(); }

ScopedFileCalls::ScopedFileCalls(PosixFileCalls& calls)
    : previous_(callsInForce.exchange(&calls)) {}

ScopedFileCalls::~ScopedFileCalls() { callsInForce.store(previous_); }

}  // namespace JexoWindows
