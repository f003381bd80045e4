#pragma once

// The one POSIX file layer of the program: every file Jexo opens, reads, writes,
// syncs or renames goes through these functions. They own descriptors (closed
// once), retry interrupted calls and short counts, refuse to follow a link or to
// block on a FIFO when reading a file, and make a replace by rename durable by
// syncing the file before the move and its folder after it.
//
// Every call reaches the system through one replaceable PosixFileCalls object,
// so that a test can fail, shorten or corrupt any single call. Nothing here
// throws for a file-system failure: answers are FileResult values, false or an
// empty optional, with errno left as the failing call set it.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jexo::core {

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

// What went wrong in a file operation.
enum class FileFailure : std::uint8_t {
    None = 0,
    Refused,         // the content or a request broke a limit; nothing was touched
    NoPath,          // there is no path to work on (no data folder, for one)
    NotRegularFile,  // a path names a folder, link, FIFO or device
    Changed,         // a path changed kind while the operation ran
    TooLarge,        // a file or document is over its cap
    MakeFolder,      // a folder could not be made
    Open,
    Read,
    Write,
    Verify,  // what was read back differs from what was written
    Sync,
    Close,
    Rename,
    Copy,
    OutOfMemory,
};

// The outcome of an operation with several possible causes of failure: which
// step failed, the errno it met (0 when none applies) and the path concerned.
// Reads as true when nothing failed.
struct FileResult {
    FileFailure failure = FileFailure::None;
    int error = 0;
    std::string path;

    explicit operator bool() const { return failure == FileFailure::None; }

    static FileResult success() { return {}; }
    static FileResult failed(FileFailure failure, std::string path, int error = 0) {
        return {failure, error, std::move(path)};
    }
};

// Size of every single read and write request the layer makes.
inline constexpr std::size_t kFileChunkBytes = 0x10000;

// Owns one open descriptor and closes it exactly once: by close() or when it
// goes out of scope.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

    // Gives up ownership: the caller closes the answered descriptor.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes the descriptor now; false when close reported an error, which for
    // a written file may mean its data never reached the disk. The descriptor
    // is released either way.
    bool close();

  private:
    int fd_ = -1;
};

// open(2) retried while interrupted.
FileDescriptor openFile(const std::string& path, int flags, mode_t mode = 0);

// Fills `buffer` with up to `size` bytes, going on after interrupted and short
// reads; the count is below `size` only at the end of the file. -1 on an error
// or a read that reports more than it was asked for.
ssize_t readAll(int fd, char* buffer, std::size_t size);

// Writes all `size` bytes, going on after interrupted and short writes. False
// on a write error or a write that made no progress.
bool writeAll(int fd, const char* bytes, std::size_t size);

// True when one more read finds the end of the file.
bool atEndOfFile(int fd);

// True when `fd` is an open descriptor of a regular file.
bool isRegularFileDescriptor(int fd);

// Opens `path` for reading when it is a regular file, without following a link
// in its place and without blocking when a FIFO stands there; `size` receives
// its size. A closed descriptor for anything else.
FileDescriptor openRegularFileForReading(const std::string& path, std::uint64_t& size);

// The whole content of the regular file at `path` when it holds 1 to `capBytes`
// bytes; nothing otherwise (missing, empty, too large, a link, a folder or FIFO,
// a read error, or a file that grew or shrank while it was read).
std::optional<std::string> readWholeFileCapped(const std::string& path, std::uint64_t capBytes);

// Syncs the folder that holds `path` ("." for a bare name).
bool syncFolderOf(const std::string& path);

// Syncs and closes the written file `file`, so that a rename that follows can
// never expose an empty or partial file after a power cut.
FileResult syncAndClose(FileDescriptor& file, const std::string& path);

// Renames `from` over `to`, then syncs their folder so that the replace survives
// a power cut. Fails with Rename when nothing changed, and with Sync when the
// folder could not be synced (`to` then already holds the new file).
FileResult replaceByRename(const std::string& from, const std::string& to);

}  // namespace jexo::core
