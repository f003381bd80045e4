/*
 * Wraps POSIX status queries, path resolution and folder listing for the media scans. File-system
 * failures come back as std::error_code values, while the UTF-8 checks throw FileSystemError.
 * Every status query goes through statusFrom, which turns a stat result into a FileStatus.
 * canonicalPath asks the kernel for an opened file's name and falls back to realpath().
 * weaklyCanonicalPath backs off missing trailing elements over canonicalPath, and isPathInside
 * pairs it with a purely textual containment test. DirectoryReader hands an opened descriptor to a
 * DIR stream that owns it from then on, and next() must return true before name() or entryKind()
 * are read.
 */
#include "core/base/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/base/PosixFile.h"
#include "core/base/Text.h"

namespace jexo::core {

namespace {

// Reads errno as it stands, so it must run before any other call can overwrite it.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

FileKind kindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISLNK(mode)) return FileKind::SymbolicLink;
    return FileKind::Other;
}

// On failure only `error` is filled and `kind` stays Other; `info` is not read, since the failed
// call may have left it unset.
FileStatus statusFrom(int result, const struct stat& info) {
    FileStatus status;
    if (result != 0) {
        status.error = lastError();
        return status;
    }
    status.kind = kindOfMode(info.st_mode);
    status.lastWrite = info.st_mtim;
    status.size = static_cast<std::uint64_t>(info.st_size);
    return status;
}

// Valid sequences are copied as they are. Each byte that starts no valid sequence becomes the
// three-byte encoding of U+FFFD, and the scan resumes at the next byte, so 'a', 0xFF, 'b' gives
// 'a', U+FFFD, 'b'.
std::string withReplacementCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// ENOTDIR covers a middle element that is a file rather than a folder, which weaklyCanonicalPath
// treats as missing too.
bool isMissingElementError(int error) { return error == ENOENT || error == ENOTDIR; }

// Seconds from 1601-01-01 to 1970-01-01, and ticks of 100 ns per second.
constexpr std::int64_t kUnixEpochInFileTimeSeconds = 11644473600;
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;

}  // namespace

FileSystemError::FileSystemError(const std::string& message, std::string path, std::error_code code)
    : std::runtime_error(message), path_(std::move(path)), code_(code) {}

FileStatus ownStatus(const std::string& path) {
    struct stat info;
    const int result = ::lstat(path.c_str(), &info);
    return statusFrom(result, info);
}

FileStatus ownStatusAt(int folder, const std::string& relative) {
    struct stat info;
    const int result = ::fstatat(folder, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW);
    return statusFrom(result, info);
}

FileStatus followedStatus(const std::string& path) {
    struct stat info;
    const int result = ::stat(path.c_str(), &info);
    return statusFrom(result, info);
}

// Shifts the seconds to the 1601 epoch, scales them to ticks and adds the nanoseconds truncated to
// 100-ns units, checking each step for overflow. 1970-01-01 plus 250 ns gives 11644473600 *
// 10000000 + 2 = 116444736000000002.
std::optional<std::int64_t> fileTimeTicks(const timespec& time) {
    std::int64_t ticks = 0;
    if (__builtin_add_overflow(static_cast<std::int64_t>(time.tv_sec), kUnixEpochInFileTimeSeconds,
                               &ticks) ||
        __builtin_mul_overflow(ticks, kFileTimeTicksPerSecond, &ticks) ||
        __builtin_add_overflow(ticks, static_cast<std::int64_t>(time.tv_nsec / 100), &ticks)) {
        return std::nullopt;
    }
    return ticks;
}

std::string canonicalPath(const std::string& path, std::error_code& error) {
    error.clear();
    if (path.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    // The name the kernel reports for the opened file is its canonical form, found
    // with one lookup where realpath() reads every element of the path again.
    FileDescriptor file = openFile(path, O_PATH | O_CLOEXEC);
    if (!file.isOpen()) {
        error = lastError();
        return {};
    }
    // One byte more than PATH_MAX lets a reply that fills the whole buffer be spotted as possibly
    // truncated and sent to realpath() instead.
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(file.get());
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    file.close();
    // readlink adds no terminating NUL, so the name is bounded by the returned length. A reply is
    // used only when it is non-empty, shorter than the buffer and absolute.
    const std::string_view name(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    // A name the kernel marks as deleted is left to realpath(), which then fails.
    if (length > 0 && length < static_cast<ssize_t>(sizeof buffer) && name.front() == '/' &&
        !name.ends_with(" (deleted)")) {
        return std::string(name);
    }
    // With a null buffer, realpath() allocates the result, and the unique_ptr frees it with
    // std::free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        error = lastError();
        return {};
    }
    return std::string(resolved.get());
}

std::string weaklyCanonicalPath(const std::string& path, std::error_code& error) {
    std::string resolved = canonicalPath(path, error);
    // A success, or a failure other than a missing element, is answered as canonicalPath gave it.
    if (!error || !isMissingElementError(error.value())) return resolved;
    // Back off one element at a time until a leading part exists.
    std::size_t cut = path.size();
    // For "/music/new/a.mp3" with "new" missing, the loop tries "/music/new", then "/music", and
    // answers that canonical form joined with "new/a.mp3". A cut at index 0 tries "/".
    while (cut > 0) {
        cut = path.find_last_of('/', cut - 1);
        if (cut == std::string::npos) break;
        resolved = canonicalPath(cut == 0 ? std::string("/") : path.substr(0, cut), error);
        if (!error)
            return lexicallyNormal(joinPath(resolved, std::string_view(path).substr(cut + 1)));
        // Any other failure, such as a denied permission, ends the search with `error` set.
        if (!isMissingElementError(error.value())) return {};
    }
    // A relative path none of whose leading parts exists.
    error.clear();
    // For "x/y" with no "x", the loop runs out of separators and the lexically normal path comes
    // back without an error.
    return lexicallyNormal(path);
}

std::string lexicallyNormal(std::string_view path) {
    // Drops "." elements and resolves ".." against the element before it without touching the
    // disk, so "a/./b/../c" becomes "a/c".
    return std::filesystem::path(path).lexically_normal().native();
}

std::string lexicallyRelative(std::string_view path, std::string_view base) {
    return std::filesystem::path(path).lexically_relative(std::filesystem::path(base)).native();
}

// An empty folder yields `name` alone; "/" and "x" give "/x".
std::string joinPath(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (!folder.empty() && folder.back() != '/') out += '/';
    out.append(name);
    return out;
}

bool isSafeRelativePath(std::string_view path, RelativePathForm form) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    // Running while start <= size gives a trailing separator a final empty element, so "a/" passes
    // as Plain but is refused as Normal.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(start, end - start);
        if (element == "..") return false;
        if (form == RelativePathForm::Normal && (element.empty() || element == ".")) return false;
        start = end + 1;
    }
    return true;
}

bool isInsideCanonicalFolder(std::string_view folder, std::string_view path) {
    if (folder.empty() || path.empty() || folder.front() != '/' || path.front() != '/') {
        return false;
    }
    if (path == folder) return true;
    if (!path.starts_with(folder)) return false;
    // Requiring a separator right after the folder's text keeps "/music" from containing
    // "/musicals/x". path[folder.size()] is in range because path is longer than folder here, and
    // a folder ending in '/', like "/", needs no such check.
    return folder.back() == '/' || path[folder.size()] == '/';
}

bool isPathInside(const std::string& folder, const std::string& path) {
    std::error_code folderError;
    std::error_code pathError;
    const std::string canonicalFolder = weaklyCanonicalPath(folder, folderError);
    const std::string canonical = weaklyCanonicalPath(path, pathError);
    // Both sides are resolved the same way, so links and ".." are settled before the textual
    // comparison.
    return !folderError && !pathError && isInsideCanonicalFolder(canonicalFolder, canonical);
}

std::string_view fileNameOf(std::string_view path) {
    const void* separator = ::memrchr(path.data(), '/', path.size());
    return separator == nullptr
               ? path
               : path.substr(
                     static_cast<std::size_t>(static_cast<const char*>(separator) - path.data()) +
                     1);
}

std::string_view parentPathOf(std::string_view path) {
    // Separators before the last element are skipped, so "a//b" gives "a", "/a" and "//a" give
    // "/", and "a" gives an empty parent.
    std::size_t end = path.find_last_of('/');
    if (end == std::string_view::npos) return {};
    while (end > 0 && path[end - 1] == '/') --end;
    return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

std::string_view extensionOf(std::string_view path) {
    const std::string_view name = fileNameOf(path);
    if (name == "." || name == "..") return {};
    const void* dot = ::memrchr(name.data(), '.', name.size());
    // A dot at index 0 marks a hidden name, not an extension: ".cdg" has none, while "a.tar.gz"
    // gives ".gz" and "a." gives ".".
    if (dot == nullptr || dot == name.data()) return {};
    return name.substr(static_cast<std::size_t>(static_cast<const char*>(dot) - name.data()));
}

std::string_view stemOf(std::string_view path) {
    const std::string_view name = fileNameOf(path);
    return name.substr(0, name.size() - extensionOf(name).size());
}

std::string replaceExtension(std::string_view path, std::string_view extension) {
    // Only the last element's extension is cut, so "x.d/song.mp3" and "x.d/song" both become
    // "x.d/song.cdg" with ".cdg".
    std::string out(path.substr(0, path.size() - extensionOf(path).size()));
    out.append(extension);
    return out;
}

bool pathLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool separatorA = a[i] == '/';
        const bool separatorB = b[j] == '/';
        // Where only one side has a separator, that side sorts first, although '-' is a lower byte
        // than '/': "a/b" sorts before "a-b".
        if (separatorA != separatorB) return separatorA;
        // Runs of separators on each side are skipped as one, so "a//b" and "a/b" compare equal.
        if (separatorA) {
            while (i < a.size() && a[i] == '/') ++i;
            while (j < b.size() && b[j] == '/') ++j;
            continue;
        }
        const auto byteA = static_cast<unsigned char>(a[i]);
        const auto byteB = static_cast<unsigned char>(b[j]);
        if (byteA != byteB) return byteA < byteB;
        ++i;
        ++j;
    }
    // The path that runs out first while the other has bytes left is the lesser; equal paths give
    // false.
    return i == a.size() && j < b.size();
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Skip plain ASCII eight bytes at a time.
        std::uint64_t word = 0;
        // memcpy loads the eight bytes with no alignment requirement, and the mask tests the high
        // bit of each byte, so only an all-ASCII word is skipped whole.
        if (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), true) &&
            (word & 0x8080808080808080ull) == 0) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

const std::string& requireUtf8Path(const std::string& path) {
    requireUtf8Name(path, path);
    return path;
}

void requireUtf8Name(std::string_view name, const std::string& path) {
    if (!isValidUtf8(name)) {
        // The message shows the path with replacement characters, while path() keeps the raw
        // bytes.
        throw FileSystemError(
            "Media folder holds a name that is not valid UTF-8: " + withReplacementCharacters(path),
            path, std::make_error_code(std::errc::illegal_byte_sequence));
    }
}

void createDirectories(const std::string& path) {
    std::error_code ignored;
    // The error_code overload keeps create_directories from throwing, and the code is then
    // dropped.
    std::filesystem::create_directories(path, ignored);
}

DirectoryReader::DirectoryReader(const std::string& path) {
    // O_NOFOLLOW and O_DIRECTORY make a link or a non-folder fail to open, which is recorded in
    // openError_.
    adopt(openFile(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

DirectoryReader::DirectoryReader(const DirectoryReader& parent, const std::string& name) {
    if (parent.dir_ == nullptr) {
        openError_ = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    // The subfolder is looked up relative to the parent's open descriptor, not by re-walking a
    // path string.
    adopt(FileDescriptor(::openat(::dirfd(static_cast<DIR*>(parent.dir_)), name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

void DirectoryReader::adopt(FileDescriptor folder) {
    if (!folder.isOpen()) {
        openError_ = lastError();
        return;
    }
    // If fdopendir fails, `folder` still owns the descriptor and closes it on return.
    dir_ = ::fdopendir(folder.get());
    if (dir_ == nullptr) {
        openError_ = lastError();
        return;
    }
    // The listing owns the descriptor from now on and closes it with the listing.
    folder.release();
}

std::error_code DirectoryReader::lookupError() const {
    if (dir_ == nullptr) {
        return openError_ ? openError_ : std::make_error_code(std::errc::bad_file_descriptor);
    }
    // Even "." is looked up inside the folder, with the folder's search
    // permission.
    struct stat info;
    if (::fstatat(::dirfd(static_cast<DIR*>(dir_)), ".", &info, 0) != 0) return lastError();
    return {};
}

DirectoryReader::~DirectoryReader() {
    if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

bool DirectoryReader::next(std::error_code& error) {
    error.clear();
    if (dir_ == nullptr) {
        error = openError_ ? openError_ : std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    while (true) {
        // readdir returns null both at the end and on error, and clearing errno first tells the
        // two apart.
        errno = 0;
        const dirent* entry = ::readdir(static_cast<DIR*>(dir_));
        if (entry == nullptr) {
            if (errno != 0) error = lastError();
            return false;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        // name_ views the entry's d_name, which the next readdir on this stream may overwrite, so
        // it holds only until next() runs again.
        name_ = name;
        type_ = entry->d_type;
        return true;
    }
}

FileKind DirectoryReader::entryKind(std::error_code& error) const {
    error.clear();
    switch (type_) {
        case DT_REG:
            return FileKind::Regular;
        case DT_DIR:
            return FileKind::Directory;
        case DT_LNK:
            return FileKind::SymbolicLink;
        case DT_UNKNOWN:
            break;
        default:
            return FileKind::Other;
    }
    struct stat info;
    // The copy gives fstatat a NUL-terminated name. This relies on dir_ being open and name_ set,
    // so call it only after next() returned true.
    const std::string name(name_);
    if (::fstatat(::dirfd(static_cast<DIR*>(dir_)), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
        0) {
        error = lastError();
        return FileKind::Other;
    }
    return kindOfMode(info.st_mode);
}

}  // namespace jexo::core
