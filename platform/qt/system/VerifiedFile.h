#pragma once

// Verified file writing: every file the program owns in its data folder is
// read and written through these functions. They guarantee that
//  - a file is read only when it is a regular file (never through a symbolic
//    link, a folder, a FIFO or a device) and only when it fits under a cap;
//  - new content never overwrites a file in place: it goes to a uniquely named
//    temporary sibling, is flushed, read back and compared byte for byte, and
//    only then renamed over the target;
//  - a copy of one file over another is made and verified the same way;
//  - a file moved aside never replaces anything.
// Paths are byte strings as the file system takes them. Every call goes
// through the core's file layer (core/base/PosixFile.h), so its replaceable
// PosixFileCalls reach these functions too. No function throws for a
// file-system failure or shows anything: every refusal is false or an empty
// result, and a failed write or copy leaves the target as it was and removes
// its temporary file. The only shared state is a process-wide name counter.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/PosixFile.h"

namespace jexo::desktop {

// The core's file layer, as the desktop side names it.
using jexo::core::fileCalls;
using jexo::core::FileDescriptor;
using jexo::core::FileFailure;
using jexo::core::FileResult;
using jexo::core::kFileChunkBytes;
using jexo::core::PosixFileCalls;
using jexo::core::readWholeFileCapped;
using jexo::core::ScopedFileCalls;

// What a path names, judged without following a final symbolic link.
enum class PathKind : std::uint32_t {
    Missing = 0,         // the path or one of its folders does not exist
    RegularFile = 1,     //
    NotRegularFile = 2,  // a folder, symbolic link, FIFO, socket or device
    Unreadable = 3,      // its status could not be read for another reason
};

// Attempts at a fresh unique sibling name before giving up.
inline constexpr unsigned kTempNameAttempts = 64;
// Largest file that copyFileReplaceVerified copies.
inline constexpr std::uint64_t kCopyMaxBytes = 0x10000000;

inline constexpr std::string_view kWriteTempSuffix = ".write-tmp.";
inline constexpr std::string_view kCopyTempSuffix = ".copy-tmp.";
inline constexpr std::string_view kArchivedSuffix = ".archived.";

PathKind classifyPathKind(const std::string& path);

// True when classifyPathKind would answer Missing or RegularFile.
bool isMissingOrRegularFile(const std::string& path);

// "<folder>/<name><suffix><pid>.<tid>.<ticks>.<counter>.<attempt>", a sibling
// of `target`; every call takes a fresh value of the process-wide counter.
std::string makeUniqueSiblingName(const std::string& target, std::string_view suffix,
                                  unsigned attempt);

// Creates a fresh ".write-tmp." sibling of `target`, writes `bytes`, flushes
// it and reads it back. True leaves the closed, verified temporary file at
// `temporaryPath` for the caller to move over the target with
// moveFileReplaceWriteThrough (and to delete if it does not); a failure
// (naming the step, its errno and path) leaves no temporary file and
// `temporaryPath` empty.
FileResult writeVerifiedTempFile(const std::string& target, std::string_view bytes,
                                 std::string& temporaryPath);

// Replaces `target` (which may be missing but must otherwise be a regular
// file) by a verified copy of the regular file `source`. A failure names the
// step, its errno and path.
FileResult copyFileReplaceVerified(const std::string& source, const std::string& target);

// Moves `from` to `to` without ever replacing what `to` names, then flushes
// their folder. False, with errno set (EEXIST when `to` is taken), when the
// file did not move. Once the file has moved the answer is true even when the
// flush fails, so the caller always knows which name the file has.
bool moveFileNoReplace(const std::string& from, const std::string& to);

// Moves the regular file at `path` to a fresh ".archived." sibling without
// replacing anything; `newPath` receives the name used. When every name is
// taken the file stays where it was.
bool renameAsideArchived(const std::string& path, std::string& newPath);

// Renames `from` over `to` and flushes their folder so that the replace
// survives a power cut. Fails with Rename when the rename failed (nothing
// changed), and with Sync when the folder could not be flushed after it (`to`
// then already holds the new file).
FileResult moveFileReplaceWriteThrough(const std::string& from, const std::string& to);

// Replaces the file at `target` (missing or a regular file) by exactly
// `bytes`: a verified temporary sibling is renamed over it. False, with the
// target unchanged and no temporary file left, when the target is something
// else, changes kind meanwhile, or any step fails.
bool writeFileReplaceVerified(const std::string& target, std::string_view bytes);

// Creates `folder` with every missing parent. True when it then is a real
// folder, not a symbolic link to one.
bool createRealFolder(const std::string& folder);

// Deletes the file at `path` when it goes out of scope, unless disarmed; the
// path is read at that moment, so it may be set after the guard is made.
class TempFileGuard {
  public:
    explicit TempFileGuard(const std::string& path) : path_(path) {}
    ~TempFileGuard() { deleteTempFileIfSet(); }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;

    void disarm() { armed_ = false; }

  private:
    void deleteTempFileIfSet();

    const std::string& path_;
    bool armed_ = true;
};

}  // namespace jexo::desktop
