#pragma once

// Paths and entries: status with and without following links, file times,
// canonical forms, path pieces, containment and safe relative paths, one-level
// listings and the error type the media scans raise. Descriptors, reads and
// writes are in PosixFile.h. Paths are byte strings with '/' as the
// only separator; a backslash is an ordinary byte of a file name.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/PosixFile.h"

namespace jexo::core {

// A media-scan failure: what() is exactly the fixed message (the operator window
// shows it to the host as it stands), path() the path concerned and code() the
// operating system's error or a generic condition.
class FileSystemError : public std::runtime_error {
  public:
    FileSystemError(const std::string& message, std::string path, std::error_code code);

    const std::string& path() const noexcept { return path_; }
    const std::error_code& code() const noexcept { return code_; }

  private:
    std::string path_;
    std::error_code code_;
};

enum class FileKind { Regular, Directory, SymbolicLink, Other };

// The outcome of a status query. `error` is set when the query failed (a missing
// entry included); `kind` and `lastWrite` are meaningful only without an error.
struct FileStatus {
    FileKind kind = FileKind::Other;
    std::error_code error;
    timespec lastWrite{};
    std::uint64_t size = 0;
};

// The entry's own status: a symbolic link is reported as such, never followed.
FileStatus ownStatus(const std::string& path);

// The own status of `relative` inside the open folder `folder` (AT_FDCWD for
// the working folder): a link at its last element is reported, not followed.
FileStatus ownStatusAt(int folder, const std::string& relative);

// The status of what `path` leads to, links followed.
FileStatus followedStatus(const std::string& path);

// A file time as 100-ns ticks since 1601-01-01 UTC; nothing when it lies too
// far from 1970 for 64 bits.
std::optional<std::int64_t> fileTimeTicks(const timespec& time);

// The path with every link resolved and no ".", ".." or doubled separator.
// Returns an empty string and sets `error` when the path cannot be resolved.
std::string canonicalPath(const std::string& path, std::error_code& error);

// The canonical form of the longest leading part of `path` that exists, with the
// rest appended and lexically normalised. Empty with `error` set on failure.
std::string weaklyCanonicalPath(const std::string& path, std::error_code& error);

// Purely lexical forms, computed as std::filesystem::path computes them on POSIX.
std::string lexicallyNormal(std::string_view path);
std::string lexicallyRelative(std::string_view path, std::string_view base);

// `folder` + "/" + `name`, without doubling a separator that ends `folder`.
std::string joinPath(std::string_view folder, std::string_view name);

// How much isSafeRelativePath refuses beyond an absolute path and "..".
enum class RelativePathForm {
    Plain,   // empty and "." elements are allowed ("./a", "a//b")
    Normal,  // they are refused too: the path is its own lexically normal form
};

// True for a non-empty path that does not start at the root and has no ".."
// element, so that joined to a folder it names something inside that folder;
// with RelativePathForm::Normal also no empty or "." element ("." itself is
// refused).
bool isSafeRelativePath(std::string_view path, RelativePathForm form = RelativePathForm::Plain);

// True when the absolute canonical `path` is the absolute canonical `folder` or
// lies inside it, compared element by element without touching the disk.
bool isInsideCanonicalFolder(std::string_view folder, std::string_view path);

// True when `path` is `folder` or lies inside it, both taken in their weakly
// canonical forms; false when either cannot be resolved.
bool isPathInside(const std::string& folder, const std::string& path);

// The last element; empty when the path ends in a separator.
std::string_view fileNameOf(std::string_view path);

// Everything before the last element, without the separators between them
// ("/" stays "/").
std::string_view parentPathOf(std::string_view path);

// The last element's text from its last dot on; empty when there is no dot, when
// the only dot starts the name, and for "." and "..".
std::string_view extensionOf(std::string_view path);

// The last element without its extension.
std::string_view stemOf(std::string_view path);

// `path` with its extension replaced by `extension` (appended when it has none).
std::string replaceExtension(std::string_view path, std::string_view extension);

// Path order: element by element, each element compared as unsigned bytes, a run
// of separators counting as one separator that sorts before every other byte, and
// a path that ends first sorting first. Exact; no case folding.
bool pathLess(std::string_view a, std::string_view b);

bool isValidUtf8(std::string_view text);

// Returns `path` when it is valid UTF-8. Otherwise raises FileSystemError with a
// message that names the path (invalid bytes shown as U+FFFD) so the host can
// rename it, and the code illegal byte sequence.
const std::string& requireUtf8Path(const std::string& path);

// The same check for one element `name` of `path`; the error names `path`.
void requireUtf8Name(std::string_view name, const std::string& path);

// Creates the folder and its missing parents; errors are ignored.
void createDirectories(const std::string& path);

// A one-level listing of a folder, "." and ".." left out. The folder is opened
// without following a link at its last element.
class DirectoryReader {
  public:
    explicit DirectoryReader(const std::string& path);
    // Opens the subfolder `name` of `parent`'s folder, again without following a link.
    DirectoryReader(const DirectoryReader& parent, const std::string& name);
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // Set when the folder could not be opened.
    const std::error_code& openError() const { return openError_; }

    // Set when nothing inside the open folder can be reached by name: a folder
    // that may be listed but not searched (permission denied) lists names
    // whose files cannot be opened or asked about.
    std::error_code lookupError() const;

    // Moves to the next entry. False at the end, with `error` set when reading failed.
    bool next(std::error_code& error);

    // The current entry's name.
    std::string_view name() const { return name_; }

    // The current entry's own kind: from the listing when the file system gives
    // it, else from a status query that does not follow links. Sets `error` when
    // that query fails.
    FileKind entryKind(std::error_code& error) const;

  private:
    void adopt(FileDescriptor folder);

    void* dir_ = nullptr;
    std::error_code openError_;
    std::string_view name_;
    unsigned char type_ = 0;
};

}  // namespace jexo::core
