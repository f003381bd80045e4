#include "core/media/MediaIndexCache.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "core/base/FileSystem.h"
#include "core/media/MediaIndexCacheFields.h"

namespace jexo::core {

namespace {

constexpr std::string_view kHeaderV5 = "JEXO_MEDIA_INDEX_V5";
constexpr std::string_view kHeaderV4 = "JEXO_MEDIA_INDEX_V4";
constexpr std::uint64_t kMaxCacheBytes = 268435456;
constexpr std::size_t kMaxLineBytes = 1048576;
constexpr std::uint64_t kMaxWrittenLineBytes = 1048577;
constexpr std::uint64_t kMaxCacheDirectories = 100000;
constexpr std::uint64_t kMaxCacheSongs = 500000;
constexpr std::uint64_t kSmallestDirectoryLine = 12;
constexpr std::uint64_t kSmallestSongLine = 18;

// Appends the unescaped field; most fields hold no '\\' and are copied whole.
// `plain` tells that the field is known to hold none.
void appendUnescaped(std::string& out, std::string_view field, bool plain = false) {
    if (plain) {
        out.append(field);
        return;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = field.find('\\', start);
        if (slash == std::string_view::npos || slash + 1 == field.size()) {
            out.append(field.substr(start));
            return;
        }
        out.append(field.substr(start, slash - start));
        const char next = field[slash + 1];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        start = slash + 2;
    }
}

// Reads the cache line by line within the line and total byte bounds. A line
// ends at LF; a CR just before it belongs to the line end.
class CacheLineReader {
  public:
    // `fileSize` sizes the buffer: a small file fits whole, a large one gets room
    // for several of the longest lines.
    CacheLineReader(int fd, std::uint64_t fileSize)
        : fd_(fd),
          capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize + 1, kBufferBytes))),
          buffer_(new char[capacity_]) {}

    enum class Result { Line, End, Unusable };

    Result next(std::string_view& line) {
        while (true) {
            const char* start = buffer_.get() + begin_;
            const void* newline = std::memchr(start, '\n', end_ - begin_);
            if (newline != nullptr) {
                const auto length =
                    static_cast<std::size_t>(static_cast<const char*>(newline) - start);
                begin_ += length + 1;
                return take(std::string_view(start, length), length + 1, line);
            }
            if (end_ - begin_ > kMaxLineBytes + 1) return Result::Unusable;
            if (atEnd_) {
                if (begin_ == end_) return Result::End;
                const std::size_t length = end_ - begin_;
                begin_ = end_;
                return take(std::string_view(start, length), length, line);
            }
            if (!fill()) return Result::Unusable;
        }
    }

    // Bytes consumed so far, line ends included.
    std::uint64_t position() const { return consumed_; }

  private:
    static constexpr std::size_t kBufferBytes = 4 * 1048576;

    Result take(std::string_view text, std::size_t bytes, std::string_view& line) {
        consumed_ += bytes;
        if (consumed_ > kMaxCacheBytes) return Result::Unusable;
        if (bytes > text.size() && !text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.size() > kMaxLineBytes) return Result::Unusable;
        line = text;
        return Result::Line;
    }

    bool fill() {
        if (begin_ > 0) {
            std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // A file that grew since its size was taken may fill the buffer with an
        // over-long line.
        if (end_ == capacity_) return false;
        const ssize_t got = readAll(fd_, buffer_.get() + end_, capacity_ - end_);
        if (got < 0) return false;
        if (static_cast<std::size_t>(got) < capacity_ - end_) atEnd_ = true;
        end_ += static_cast<std::size_t>(got);
        return true;
    }

    int fd_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_ = 0;
    bool atEnd_ = false;
};

// Cuts the line at every TAB; false unless there are exactly `count` fields.
template <std::size_t count>
bool splitFields(std::string_view line, std::array<std::string_view, count>& fields) {
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) return false;
        fields[i] = line.substr(start, tab - start);
        start = tab + 1;
    }
    fields[count - 1] = line.substr(start);
    return fields[count - 1].find('\t') == std::string_view::npos;
}

bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (!isDigits(digits)) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool parseCount(std::string_view line, std::string_view tag, std::uint64_t limit,
                std::uint64_t room, std::uint64_t& count) {
    const auto tagValue = splitTagValue(line);
    return tagValue && tagValue->first == tag && isDigits(tagValue->second) &&
           parseNumber(tagValue->second, count) && count <= limit && count <= room;
}

// The DIR text of the folder holding `relative`: "." for the media folder.
std::string_view parentKeyOf(std::string_view relative) {
    const std::size_t separator = relative.find_last_of('/');
    return separator == std::string_view::npos ? std::string_view(".")
                                               : relative.substr(0, separator);
}

bool isRealFolder(const FileStatus& status) {
    return !status.error && status.kind == FileKind::Directory;
}

// Every folder path is safe, in its normal form, has its parent listed ("."
// must be) and is a real folder on disk now, not a link.
bool validateIndexDirectoryTree(const std::string& mediaFolder, const std::string& normalFolder,
                                const std::vector<MediaIndexDirectory>& directories,
                                const StringSet& paths) {
    if (!paths.contains(std::string_view("."))) return false;
    // The subfolders are looked up from the opened media folder, so that the
    // kernel walks the media folder's own path once, not once per subfolder.
    const FileDescriptor root = normalFolder.empty()
                                    ? FileDescriptor()
                                    : openFile(normalFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!normalFolder.empty() && !root.isOpen()) return false;
    const int rootFolder = normalFolder.empty() ? AT_FDCWD : root.get();
    for (const MediaIndexDirectory& directory : directories) {
        const std::string& path = directory.relativePath;
        if (path == ".") {
            if (!isRealFolder(ownStatus(mediaFolder))) return false;
            continue;
        }
        if (!isSafeRelativePath(path, RelativePathForm::Normal)) return false;
        if (!paths.contains(parentKeyOf(path))) return false;
        if (!isRealFolder(ownStatusAt(rootFolder, path))) return false;
    }
    return true;
}

// True for exactly ".cdg" in any letter case.
bool isCdgTail(std::string_view tail) {
    return tail.size() == 4 && tail[0] == '.' && (tail[1] | 0x20) == 'c' &&
           (tail[2] | 0x20) == 'd' && (tail[3] | 0x20) == 'g';
}

// The reader proper; readMediaIndexCache turns every raised error into nothing.
class CacheReader {
  public:
    CacheReader(const std::string& mediaFolder, MediaIndex& index,
                const MediaIndexProgress& progress, bool verifyFiles)
        : mediaFolder_(mediaFolder),
          normalFolder_(lexicallyNormal(mediaFolder)),
          normalFolderIsUtf8_(isValidUtf8(normalFolder_)),
          index_(index),
          progress_(progress),
          verifyFiles_(verifyFiles) {
        songPrefix_ = normalFolder_;
        if (!songPrefix_.empty() && songPrefix_.back() != '/') songPrefix_ += '/';
    }

    bool read(const std::string& cachePath, bool& wasV4) {
        const FileDescriptor file = openRegularFileForReading(cachePath, size_);
        if (!file.isOpen() || size_ == 0 || size_ > kMaxCacheBytes) return false;
        CacheLineReader lines(file.get(), size_);
        std::string_view line;

        if (lines.next(line) != CacheLineReader::Result::Line) return false;
        if (line != kHeaderV5 && line != kHeaderV4) return false;
        isV5_ = line == kHeaderV5;

        if (lines.next(line) != CacheLineReader::Result::Line) return false;
        const auto root = splitTagValue(line);
        if (!root || root->first != "ROOT" || unescapeIndexField(root->second) != mediaFolder_) {
            return false;
        }

        std::uint64_t directoryCount = 0;
        if (lines.next(line) != CacheLineReader::Result::Line ||
            !parseCount(line, "DIRS", kMaxCacheDirectories,
                        roomAfter(lines, kSmallestDirectoryLine), directoryCount)) {
            return false;
        }
        index_.directories.reserve(directoryCount);
        for (std::uint64_t i = 0; i < directoryCount; ++i) {
            if (lines.next(line) != CacheLineReader::Result::Line || !readDirectory(line)) {
                return false;
            }
        }
        // The folders are checked on disk once, before the songs: a cache whose
        // folders changed is refused without reading them.
        if (!validateIndexDirectoryTree(mediaFolder_, normalFolder_, index_.directories, paths_)) {
            return false;
        }

        std::uint64_t songCount = 0;
        if (lines.next(line) != CacheLineReader::Result::Line ||
            !parseCount(line, "SONGS", kMaxCacheSongs, roomAfter(lines, kSmallestSongLine),
                        songCount)) {
            return false;
        }
        if (progress_) progress_(0, songCount);
        index_.songs.reserve(songCount);
        for (std::uint64_t k = 1; k <= songCount; ++k) {
            if (lines.next(line) != CacheLineReader::Result::Line || !readSong(line, k)) {
                return false;
            }
            if (progress_ && (k % 256 == 0 || k == songCount)) progress_(k, songCount);
        }

        while (true) {
            const CacheLineReader::Result result = lines.next(line);
            if (result == CacheLineReader::Result::End) break;
            if (result == CacheLineReader::Result::Unusable || !line.empty()) return false;
        }
        // Reading a large cache takes a while: a folder removed or swapped for
        // a link meanwhile must not leave its songs in the library.
        if (!validateIndexDirectoryTree(mediaFolder_, normalFolder_, index_.directories, paths_)) {
            return false;
        }
        wasV4 = !isV5_;
        return true;
    }

  private:
    std::uint64_t roomAfter(const CacheLineReader& lines, std::uint64_t smallestLine) const {
        return lines.position() > size_ ? 0 : (size_ - lines.position()) / smallestLine;
    }

    bool readDirectory(std::string_view line) {
        std::array<std::string_view, 5> fields;
        if (!splitFields(line, fields) || fields[0] != "DIR") return false;
        MediaIndexDirectory directory;
        directory.relativePath = unescapeIndexField(fields[1]);
        const std::string& path = directory.relativePath;
        if (!isSafeRelativePath(path) || !isValidUtf8(path) ||
            !parseNumber(fields[2], directory.lastWriteTime) || !isDigits(fields[3]) ||
            !parseNumber(fields[3], directory.entryCount) || !isDigits(fields[4]) ||
            !parseNumber(fields[4], directory.entrySignature)) {
            return false;
        }
        if (!paths_.insert(path).second) return false;
        index_.directories.push_back(std::move(directory));
        return true;
    }

    // Puts the absolute path of a song (or, with `isCdg`, lyrics) field into
    // `full`: inside the media folder, in a listed folder, with a media (or
    // ".cdg") extension, valid UTF-8 and, with verifyFiles, a regular file on
    // disk. False otherwise.
    bool resolveSongPath(std::string_view field, bool isCdg, std::string& full) {
        if (field.empty()) return false;
        std::string_view relative;
        std::string relativeV4;
        if (isV5_) {
            full.reserve(songPrefix_.size() + field.size());
            full = songPrefix_;
            appendUnescaped(full, field, plainLine_);
            relative = std::string_view(full).substr(songPrefix_.size());
            if (!isSafeRelativePath(relative, RelativePathForm::Normal)) return false;
            if (!isValidUtf8(normalFolderIsUtf8_ ? relative : std::string_view(full))) {
                return false;
            }
        } else {
            full = unescapeIndexField(field);
            if (full.front() != '/' || lexicallyNormal(full) != full || !isValidUtf8(full)) {
                return false;
            }
            relativeV4 = lexicallyRelative(full, mediaFolder_);
            if (!isSafeRelativePath(relativeV4, RelativePathForm::Normal)) return false;
            relative = relativeV4;
        }
        // Songs come sorted, so runs of them share a folder: remember the last
        // one found. memrchr, as string_view's rfind walks byte by byte.
        const auto* slash =
            static_cast<const char*>(::memrchr(relative.data(), '/', relative.size()));
        const std::size_t parentSize =
            slash == nullptr ? 0 : static_cast<std::size_t>(slash - relative.data());
        const std::string_view parent =
            slash == nullptr ? std::string_view(".") : relative.substr(0, parentSize);
        if (parent != knownParent_) {
            if (!paths_.contains(parent)) return false;
            knownParent_.assign(parent);
        }
        const std::string_view name = slash == nullptr ? relative : relative.substr(parentSize + 1);
        if (isCdg ? !isCdgExtension(name) : !isMediaExtension(name)) return false;
        if (verifyFiles_) {
            const FileStatus status = ownStatus(full);
            if (status.error || status.kind != FileKind::Regular) return false;
        }
        return true;
    }

    // resolveSongPath for a lyrics field, taking the common case first: the
    // song's own path with ".cdg" for its extension. The song's checks (a safe
    // path in a listed folder, valid UTF-8) then hold for it as well, and only
    // the extension and, with verifyFiles, the file on disk remain to check.
    bool resolveLyricsPath(std::string_view field, const std::string& songPath, std::string& full) {
        if (!isV5_ || field.empty()) return resolveSongPath(field, true, full);
        full.reserve(songPrefix_.size() + field.size());
        full = songPrefix_;
        appendUnescaped(full, field, plainLine_);
        const std::size_t stem = songPath.size() - extensionOf(songPath).size();
        if (full.size() != stem + 4 || full.compare(0, stem, songPath, 0, stem) != 0 ||
            !isCdgTail(std::string_view(full).substr(stem))) {
            full.clear();
            return resolveSongPath(field, true, full);
        }
        if (verifyFiles_) {
            const FileStatus status = ownStatus(full);
            if (status.error || status.kind != FileKind::Regular) return false;
        }
        return true;
    }

    bool readSong(std::string_view line, std::uint64_t k) {
        // A NUL byte would cut a path short at every file call, so the file
        // checked would not be the one named; no event could store it either.
        if (line.find('\0') != std::string_view::npos) return false;
        std::array<std::string_view, 7> fields;
        std::uint32_t id = 0;
        if (!splitFields(line, fields) || fields[0] != "SONG" || !isDigits(fields[1]) ||
            !parseNumber(fields[1], id) || id > kMaxCacheSongs || id != k) {
            return false;
        }
        // Most lines hold no escape at all: one search spares one per field.
        plainLine_ = std::memchr(line.data(), '\\', line.size()) == nullptr;
        Song& song = index_.songs.emplace_back();
        song.id = id;
        if (!resolveSongPath(fields[2], false, song.path)) return false;
        if (!fields[6].empty() && !resolveLyricsPath(fields[6], song.path, song.cdgPath)) {
            return false;
        }
        const std::size_t count = index_.songs.size();
        if (count > 1 && song.path <= index_.songs[count - 2].path) return false;
        // A string made whole takes exactly its length; one grown from empty
        // takes at least twice the short-string room, 30 bytes for a title of 16.
        song.title = plainLine_ ? std::string(fields[3]) : unescapeIndexField(fields[3]);
        song.artist = plainLine_ ? std::string(fields[4]) : unescapeIndexField(fields[4]);
        song.format = plainLine_ ? std::string(fields[5]) : unescapeIndexField(fields[5]);
        return true;
    }

    const std::string& mediaFolder_;
    const std::string normalFolder_;
    const bool normalFolderIsUtf8_;
    std::string songPrefix_;
    MediaIndex& index_;
    const MediaIndexProgress& progress_;
    const bool verifyFiles_;
    bool isV5_ = true;
    bool plainLine_ = false;
    std::uint64_t size_ = 0;
    StringSet paths_;
    std::string knownParent_;
};

// Buffers the cache text and keeps the running byte position for the per-line
// bounds.
class CacheWriter {
  public:
    CacheWriter(int fd, const std::string& path) : fd_(fd), path_(path) {
        buffer_.reserve(kFlushBytes + kMaxWrittenLineBytes);
    }

    // Appends one line with its CR LF; false when a bound is broken or writing
    // failed (result() then tells which).
    template <typename... Fields>
    bool line(const Fields&... fields) {
        bool first = true;
        ((buffer_.append(first ? "" : "\t"), buffer_.append(fields), first = false), ...);
        buffer_.append("\r\n");
        const std::uint64_t position = written_ + buffer_.size();
        const bool withinBounds = lines_ == 0 ? position <= kMaxWrittenLineBytes
                                              : position - lineStart_ <= kMaxWrittenLineBytes &&
                                                    position <= kMaxCacheBytes;
        ++lines_;
        lineStart_ = position;
        if (!withinBounds) {
            result_ = FileResult::failed(FileFailure::TooLarge, path_);
            return false;
        }
        return buffer_.size() < kFlushBytes || flush();
    }

    bool flush() {
        if (!writeAll(fd_, buffer_.data(), buffer_.size())) {
            result_ = FileResult::failed(FileFailure::Write, path_, errno);
            return false;
        }
        written_ += buffer_.size();
        buffer_.clear();
        return true;
    }

    const FileResult& result() const { return result_; }

  private:
    static constexpr std::size_t kFlushBytes = 1048576;

    int fd_;
    const std::string& path_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    std::uint64_t lineStart_ = 0;
    std::uint64_t lines_ = 0;
    FileResult result_;
};

// The path relative to the media folder, or nothing when it is not inside.
std::optional<std::string> relativeToPrefix(const std::string& path, const std::string& prefix) {
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return escapeIndexField(std::string_view(path).substr(prefix.size()));
}

FileResult writeIndexLines(CacheWriter& out, const std::string& mediaFolder,
                           const std::string& prefix, const MediaIndex& index) {
    if (!out.line(kHeaderV5) || !out.line("ROOT", escapeIndexField(mediaFolder)) ||
        !out.line("DIRS", std::to_string(index.directories.size()))) {
        return out.result();
    }
    for (const MediaIndexDirectory& directory : index.directories) {
        if (!out.line("DIR", escapeIndexField(directory.relativePath),
                      std::to_string(directory.lastWriteTime), std::to_string(directory.entryCount),
                      std::to_string(directory.entrySignature))) {
            return out.result();
        }
    }
    if (!out.line("SONGS", std::to_string(index.songs.size()))) return out.result();
    for (const Song& song : index.songs) {
        const std::optional<std::string> path = relativeToPrefix(song.path, prefix);
        if (!path) return FileResult::failed(FileFailure::Refused, song.path);
        std::optional<std::string> lyrics = std::string();
        if (!song.cdgPath.empty()) lyrics = relativeToPrefix(song.cdgPath, prefix);
        if (!lyrics) return FileResult::failed(FileFailure::Refused, song.cdgPath);
        if (!out.line("SONG", std::to_string(static_cast<std::int32_t>(song.id)), *path,
                      escapeIndexField(song.title), escapeIndexField(song.artist),
                      escapeIndexField(song.format), *lyrics)) {
            return out.result();
        }
    }
    out.flush();
    return out.result();
}

std::string temporarySiblingOf(const std::string& cachePath) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    const auto thread = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    const char threadBytes[4] = {
        static_cast<char>(thread & 0xFF), static_cast<char>((thread >> 8) & 0xFF),
        static_cast<char>((thread >> 16) & 0xFF), static_cast<char>((thread >> 24) & 0xFF)};
    return cachePath + ".tmp." + std::to_string(static_cast<long long>(now)) + "." +
           std::to_string(fnv1a64(std::string_view(threadBytes, 4)));
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash) {
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

std::string escapeIndexField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescapeIndexField(std::string_view field) {
    std::string out;
    appendUnescaped(out, field);
    return out;
}

std::optional<std::pair<std::string_view, std::string_view>> splitTagValue(std::string_view line) {
    std::array<std::string_view, 2> fields;
    if (!splitFields(line, fields)) return std::nullopt;
    return std::make_pair(fields[0], fields[1]);
}

std::optional<MediaIndexCacheContent> readMediaIndexCache(const std::string& cachePath,
                                                          const std::string& mediaFolder,
                                                          const MediaIndexProgress& progress,
                                                          bool verifyFiles) {
    try {
        MediaIndexCacheContent content;
        if (CacheReader(mediaFolder, content.index, progress, verifyFiles)
                .read(cachePath, content.wasV4)) {
            return content;
        }
    } catch (...) {
        // Whatever went wrong, there is no usable cache.
    }
    return std::nullopt;
}

FileResult writeMediaIndexCache(const std::string& cachePath, const std::string& mediaFolder,
                                const MediaIndex& index) {
    if (index.directories.size() > kMaxCacheDirectories || index.songs.size() > kMaxCacheSongs) {
        return FileResult::failed(FileFailure::Refused, cachePath);
    }
    const std::string folder(parentPathOf(cachePath));
    if (!folder.empty()) createDirectories(folder);
    if (mediaFolder.empty()) return FileResult::failed(FileFailure::Refused, mediaFolder);
    const std::string prefix = mediaFolder.back() == '/' ? mediaFolder : mediaFolder + "/";

    const std::string temporary = temporarySiblingOf(cachePath);
    FileDescriptor file = openFile(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (!file.isOpen()) return FileResult::failed(FileFailure::Open, temporary, errno);
    FileResult result;
    try {
        CacheWriter out(file.get(), temporary);
        result = writeIndexLines(out, mediaFolder, prefix, index);
    } catch (const std::bad_alloc&) {
        result = FileResult::failed(FileFailure::OutOfMemory, temporary);
    }
    if (result) {
        result = syncAndClose(file, temporary);
    } else {
        file.close();
    }
    if (result) {
        const FileStatus status = followedStatus(temporary);
        if (status.error) {
            result = FileResult::failed(FileFailure::Write, temporary, status.error.value());
        } else if (status.size > kMaxCacheBytes) {
            result = FileResult::failed(FileFailure::TooLarge, temporary);
        }
    }
    if (result) result = replaceByRename(temporary, cachePath);
    // A failed sync of the folder comes after the move: the new cache is in place.
    if (!result && result.failure != FileFailure::Sync) fileCalls().unlink(temporary.c_str());
    return result;
}

}  // namespace jexo::core
