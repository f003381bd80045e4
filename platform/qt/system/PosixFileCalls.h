#pragma once

// The POSIX file calls that the store's file functions make, gathered in one
// replaceable object so that a test can fail, shorten or corrupt any single
// call. Production code always runs the plain system calls.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace JexoWindows {

// Each member behaves exactly like the system call of the same name: it
// returns -1 and sets errno on failure. `renameNoReplace` is
// renameat2(RENAME_NOREPLACE) on two paths relative to the working folder.
class PosixFileCalls {
  public:
    virtual ~PosixFileCalls() = default;

    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t read(int fd, void* buffer, std::size_t size);
    virtual ssize_t write(int fd, const void* buffer, std::size_t size);
    virtual off_t lseek(int fd, off_t offset, int whence);
    virtual int fstat(int fd, struct stat* status);
    virtual int lstat(const char* path, struct stat* status);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int renameNoReplace(const char* from, const char* to);
    virtual int link(const char* from, const char* to);
    virtual int unlink(const char* path);
};

// The calls in force for the whole process.
PosixFileCalls& fileCalls();

// Puts `calls` in force until this object is destroyed, then restores the
// calls that were in force before. For tests only; not thread-safe against
// file functions running at the same moment.
class ScopedFileCalls {
  public:
    explicit ScopedFileCalls(PosixFileCalls& calls);
    ~ScopedFileCalls();
    ScopedFileCalls(const ScopedFileCalls&) = delete;
    ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

  private:
    PosixFileCalls* previous_;
};

}  // namespace JexoWindows
