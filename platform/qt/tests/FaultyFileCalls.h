#pragma once

// A fault layer for the store's file calls: real POSIX calls, except that one
// chosen call fails, writes short, corrupts what it read or is interrupted,
// and a sweep that runs an operation once per call with exactly that call
// disturbed.

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop::testing {

enum class Fault { Fail, ShortWrite, FlipReadByte, Interrupt };

// Real file calls, except that call number `faultAt` (counting every call from
// 0) suffers `fault`, exclusive creations meet `takenNames` taken names first,
// and renames without replace can be made unsupported.
class FaultyFileCalls : public PosixFileCalls {
  public:
    int faultAt = -1;
    Fault fault = Fault::Fail;
    int takenNames = 0;
    bool noReplaceUnsupported = false;

    std::vector<std::string> calls;
    int createAttempts = 0;

    int open(const char* path, int flags, mode_t mode) override {
        const bool hit = next("open");
        if (flags & O_EXCL) {
            ++createAttempts;
            if (takenNames > 0) {
                --takenNames;
                return failWith(EEXIST);
            }
        }
        if (hit && (fault == Fault::Fail || fault == Fault::Interrupt)) {
            return failWith(fault == Fault::Fail ? EIO : EINTR);
        }
        return PosixFileCalls::open(path, flags, mode);
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        const bool hit = next("read");
        if (hit && (fault == Fault::Fail || fault == Fault::Interrupt)) {
            return failWith(fault == Fault::Fail ? EIO : EINTR);
        }
        const ssize_t n = PosixFileCalls::read(fd, buffer, size);
        if (n == 0) calls.back() = "read at end";
        if (hit && fault == Fault::FlipReadByte && n > 0) static_cast<char*>(buffer)[n / 2] ^= 0x20;
        return n;
    }
    ssize_t write(int fd, const void* buffer, std::size_t size) override {
        const bool hit = next("write");
        if (hit && (fault == Fault::Fail || fault == Fault::Interrupt)) {
            return failWith(fault == Fault::Fail ? EIO : EINTR);
        }
        if (hit && fault == Fault::ShortWrite && size > 1) size /= 2;
        return PosixFileCalls::write(fd, buffer, size);
    }
    off_t lseek(int fd, off_t offset, int whence) override {
        return failing("lseek") ? failWith(EIO) : PosixFileCalls::lseek(fd, offset, whence);
    }
    int fstat(int fd, struct stat* status) override {
        return failing("fstat") ? failWith(EIO) : PosixFileCalls::fstat(fd, status);
    }
    int lstat(const char* path, struct stat* status) override {
        return failing("lstat") ? failWith(EIO) : PosixFileCalls::lstat(path, status);
    }
    int fsync(int fd) override {
        return failing("fsync") ? failWith(EIO) : PosixFileCalls::fsync(fd);
    }
    int close(int fd) override {
        // A failed close still releases the descriptor, as on Linux.
        const bool fail = failing("close");
        const int result = PosixFileCalls::close(fd);
        return fail ? failWith(EIO) : result;
    }
    int rename(const char* from, const char* to) override {
        return failing("rename") ? failWith(EIO) : PosixFileCalls::rename(from, to);
    }
    int renameNoReplace(const char* from, const char* to) override {
        const bool fail = failing("renameNoReplace");
        if (noReplaceUnsupported) return failWith(EINVAL);
        if (takenNames > 0) {
            --takenNames;
            return failWith(EEXIST);
        }
        return fail ? failWith(EIO) : PosixFileCalls::renameNoReplace(from, to);
    }
    int link(const char* from, const char* to) override {
        return failing("link") ? failWith(EIO) : PosixFileCalls::link(from, to);
    }
    int unlink(const char* path) override {
        return failing("unlink") ? failWith(EIO) : PosixFileCalls::unlink(path);
    }

  private:
    bool next(const char* name) {
        calls.emplace_back(name);
        return static_cast<int>(calls.size()) - 1 == faultAt;
    }
    // Calls that only know how to fail.
    bool failing(const char* name) { return next(name) && fault == Fault::Fail; }
    static int failWith(int error) {
        errno = error;
        return -1;
    }
};

// Real file calls, except that while `full` is set every write finds the
// disk full, as a real full disk answers.
class FullDiskFileCalls : public PosixFileCalls {
  public:
    std::atomic<bool> full{true};

    ssize_t write(int fd, const void* buffer, std::size_t size) override {
        if (full) {
            errno = ENOSPC;
            return -1;
        }
        return PosixFileCalls::write(fd, buffer, size);
    }
};

// `size` bytes of a repeating pattern that starts at `seed`.
std::string patternBytes(std::size_t size, char seed);

// Runs `operation` once cleanly to learn its calls, then once per call and
// fault with exactly that call disturbed, checking the files after each run.
// Answers the calls of the clean run.
std::vector<std::string> sweepFaults(
    const std::function<void()>& reset, const std::function<bool()>& operation,
    const std::function<void(bool ok, const std::string& call, Fault fault)>& check,
    bool noReplaceUnsupported = false);

}  // namespace jexo::desktop::testing
