#include "core/media/MediaIndexCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>

#include "core/base/FileSystem.h"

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
void appendUnescaped(std::string& out, std::string_view field) {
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
        while (true) {
            // A file that grew since its size was taken may fill the buffer with
            // an over-long line.
            if (end_ == capacity_) return false;
            const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) atEnd_ = true;
            end_ += static_cast<std::size_t>(got);
            return true;
        }
    }

    int fd_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_ = 0;
    bool atEnd_ = false;
};

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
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

bool hasDotDotElement(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// The DIR text of the folder holding `relative`: "." for the media folder.
std::string_view parentKeyOf(std::string_view relative) {
    const std::size_t separator = relative.find_last_of('/');
    return separator == std::string_view::npos ? std::string_view(".")
                                               : relative.substr(0, separator);
}

bool isRealFolder(const std::string& path) {
    const FileStatus status = ownStatus(path);
    return !status.error && status.kind == FileKind::Directory;
}

// `normalFolder` is the lexically normal media folder; when it is valid UTF-8,
// `normalFolderIsUtf8` spares checking it again for every song. `knownParent`,
// when given, holds the last folder key found in `paths`.
std::optional<std::string> resolveSongPath(std::string_view field, bool isV5, bool isCdg,
                                           const std::string& mediaFolder,
                                           const std::string& normalFolder, bool normalFolderIsUtf8,
                                           const StringSet& paths, bool verifyFiles,
                                           std::string* knownParent) {
    if (field.empty()) return std::nullopt;
    std::string full;
    std::string_view relative;
    std::string relativeV4;
    if (isV5) {
        full.reserve(normalFolder.size() + 1 + field.size());
        full = normalFolder;
        if (!full.empty() && full.back() != '/') full += '/';
        const std::size_t prefix = full.size();
        appendUnescaped(full, field);
        relative = std::string_view(full).substr(prefix);
        if (!isSafeIndexPath(relative, false)) return std::nullopt;
        if (!isValidUtf8(normalFolderIsUtf8 ? relative : std::string_view(full))) {
            return std::nullopt;
        }
    } else {
        full = unescapeIndexField(field);
        if (full.front() != '/' || lexicallyNormal(full) != full || !isValidUtf8(full)) {
            return std::nullopt;
        }
        relativeV4 = lexicallyRelative(full, mediaFolder);
        if (!isSafeIndexPath(relativeV4, false)) return std::nullopt;
        relative = relativeV4;
    }
    // Songs come sorted, so runs of them share a folder: remember the last one found.
    const std::string_view parent = parentKeyOf(relative);
    if (knownParent == nullptr || parent != *knownParent) {
        if (!paths.contains(parent)) return std::nullopt;
        if (knownParent != nullptr) knownParent->assign(parent);
    }
    if (isCdg ? !isCdgExtension(full) : !isMediaExtension(full)) return std::nullopt;
    if (verifyFiles) {
        const FileStatus status = ownStatus(full);
        if (status.error || status.kind != FileKind::Regular) return std::nullopt;
    }
    return full;
}

// The reader proper; readMediaIndexCache turns every raised error into false.
class CacheReader {
  public:
    CacheReader(const std::string& mediaFolder, std::vector<MediaIndexDirectory>& directories,
                std::vector<Song>& songs, const MediaIndexProgress& progress, bool verifyFiles)
        : mediaFolder_(mediaFolder),
          normalFolder_(lexicallyNormal(mediaFolder)),
          normalFolderIsUtf8_(isValidUtf8(normalFolder_)),
          directories_(directories),
          songs_(songs),
          progress_(progress),
          verifyFiles_(verifyFiles) {}

    bool read(const std::string& cachePath, bool& wasV4) {
        const int fd = ::open(cachePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        const FileCloser closer{fd};
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
            static_cast<std::uint64_t>(info.st_size) > kMaxCacheBytes) {
            return false;
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
        CacheLineReader lines(fd, size_);
        std::string_view line;

        if (lines.next(line) != CacheLineReader::Result::Line) return false;
        if (line != kHeaderV5 && line != kHeaderV4) return false;
        const bool isV5 = line == kHeaderV5;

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
        directories_.reserve(directoryCount);
        for (std::uint64_t i = 0; i < directoryCount; ++i) {
            if (lines.next(line) != CacheLineReader::Result::Line || !readDirectory(line)) {
                return false;
            }
        }
        if (!validateIndexDirectoryTree(mediaFolder_, directories_, paths_)) return false;

        std::uint64_t songCount = 0;
        if (lines.next(line) != CacheLineReader::Result::Line ||
            !parseCount(line, "SONGS", kMaxCacheSongs, roomAfter(lines, kSmallestSongLine),
                        songCount)) {
            return false;
        }
        if (progress_) progress_(0, songCount);
        songs_.reserve(songCount);
        for (std::uint64_t k = 1; k <= songCount; ++k) {
            if (lines.next(line) != CacheLineReader::Result::Line || !readSong(line, k, isV5)) {
                return false;
            }
            if (progress_ && (k % 256 == 0 || k == songCount)) progress_(k, songCount);
        }

        while (true) {
            const CacheLineReader::Result result = lines.next(line);
            if (result == CacheLineReader::Result::End) break;
            if (result == CacheLineReader::Result::Unusable || !line.empty()) return false;
        }
        if (!validateIndexDirectoryTree(mediaFolder_, directories_, paths_)) return false;
        wasV4 = !isV5;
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
        if (path.empty() || path.front() == '/' || hasDotDotElement(path) || !isValidUtf8(path) ||
            !parseNumber(fields[2], directory.lastWriteTime) || !isDigits(fields[3]) ||
            !parseNumber(fields[3], directory.entryCount) || !isDigits(fields[4]) ||
            !parseNumber(fields[4], directory.entrySignature)) {
            return false;
        }
        if (!paths_.insert(path).second) return false;
        directories_.push_back(std::move(directory));
        return true;
    }

    bool readSong(std::string_view line, std::uint64_t k, bool isV5) {
        // A NUL byte would cut a path short at every file call, so the file
        // checked would not be the one named; no event could store it either.
        if (line.find('\0') != std::string_view::npos) return false;
        std::array<std::string_view, 7> fields;
        std::uint32_t id = 0;
        if (!splitFields(line, fields) || fields[0] != "SONG" || !isDigits(fields[1]) ||
            !parseNumber(fields[1], id) || id > kMaxCacheSongs || id != k) {
            return false;
        }
        std::optional<std::string> path =
            resolveSongPath(fields[2], isV5, false, mediaFolder_, normalFolder_,
                            normalFolderIsUtf8_, paths_, verifyFiles_, &knownParent_);
        if (!path) return false;
        std::string cdgPath;
        if (!fields[6].empty()) {
            std::optional<std::string> lyrics =
                resolveSongPath(fields[6], isV5, true, mediaFolder_, normalFolder_,
                                normalFolderIsUtf8_, paths_, verifyFiles_, &knownParent_);
            if (!lyrics) return false;
            cdgPath = std::move(*lyrics);
        }
        if (!songs_.empty() && *path <= songs_.back().path) return false;
        Song song;
        song.id = id;
        song.path = std::move(*path);
        song.title = unescapeIndexField(fields[3]);
        song.artist = unescapeIndexField(fields[4]);
        song.format = unescapeIndexField(fields[5]);
        song.cdgPath = std::move(cdgPath);
        songs_.push_back(std::move(song));
        return true;
    }

    const std::string& mediaFolder_;
    const std::string normalFolder_;
    const bool normalFolderIsUtf8_;
    std::vector<MediaIndexDirectory>& directories_;
    std::vector<Song>& songs_;
    const MediaIndexProgress& progress_;
    const bool verifyFiles_;
    std::uint64_t size_ = 0;
    StringSet paths_;
    std::string knownParent_;
};

// Buffers the cache text and keeps the running byte position for the per-line
// bounds.
class CacheWriter {
  public:
    explicit CacheWriter(int fd) : fd_(fd) { buffer_.reserve(kFlushBytes + kMaxWrittenLineBytes); }

    // Appends one line with its CR LF; false when a bound is broken or writing failed.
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
        if (!withinBounds) return false;
        return buffer_.size() < kFlushBytes || flush();
    }

    bool flush() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return false;
            done += static_cast<std::size_t>(wrote);
        }
        written_ += buffer_.size();
        buffer_.clear();
        return true;
    }

  private:
    static constexpr std::size_t kFlushBytes = 1048576;

    int fd_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    std::uint64_t lineStart_ = 0;
    std::uint64_t lines_ = 0;
};

// The path relative to the media folder, or nothing when it is not inside.
std::optional<std::string> relativeToPrefix(const std::string& path, const std::string& prefix) {
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return escapeIndexField(std::string_view(path).substr(prefix.size()));
}

bool writeIndexLines(CacheWriter& out, const std::string& mediaFolder, const std::string& prefix,
                     const MediaIndex& index) {
    if (!out.line(kHeaderV5) || !out.line("ROOT", escapeIndexField(mediaFolder)) ||
        !out.line("DIRS", std::to_string(index.directories.size()))) {
        return false;
    }
    for (const MediaIndexDirectory& directory : index.directories) {
        if (!out.line("DIR", escapeIndexField(directory.relativePath),
                      std::to_string(directory.lastWriteTime), std::to_string(directory.entryCount),
                      std::to_string(directory.entrySignature))) {
            return false;
        }
    }
    if (!out.line("SONGS", std::to_string(index.songs.size()))) return false;
    for (const Song& song : index.songs) {
        const std::optional<std::string> path = relativeToPrefix(song.path, prefix);
        std::optional<std::string> lyrics = std::string();
        if (!song.cdgPath.empty()) lyrics = relativeToPrefix(song.cdgPath, prefix);
        if (!path || !lyrics) return false;
        if (!out.line("SONG", std::to_string(static_cast<std::int32_t>(song.id)), *path,
                      escapeIndexField(song.title), escapeIndexField(song.artist),
                      escapeIndexField(song.format), *lyrics)) {
            return false;
        }
    }
    return out.flush();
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

void syncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

bool isSafeIndexPath(std::string_view path, bool allowDot) {
    if (path.empty() || path.front() == '/') return false;
    if (path == ".") return allowDot;
    // Without empty, "." and ".." elements a relative path is its own lexically
    // normal form.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(start, end - start);
        if (element.empty() || element == "." || element == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string directoryKeyOf(std::string_view relativeFolder) {
    return relativeFolder.empty() ? std::string(".") : std::string(relativeFolder);
}

bool validateIndexDirectoryTree(const std::string& mediaFolder,
                                const std::vector<MediaIndexDirectory>& directories,
                                const StringSet& paths) {
    if (!paths.contains(std::string_view("."))) return false;
    const std::string root = lexicallyNormal(mediaFolder);
    for (const MediaIndexDirectory& directory : directories) {
        const std::string& path = directory.relativePath;
        if (!isSafeIndexPath(path, true) || directoryKeyOf(path) != path) return false;
        if (path == ".") {
            if (!isRealFolder(mediaFolder)) return false;
            continue;
        }
        if (!paths.contains(parentKeyOf(path))) return false;
        if (!isRealFolder(joinPath(root, path))) return false;
    }
    return true;
}

std::optional<std::string> resolveIndexedSongPath(std::string_view field, bool isV5, bool isCdg,
                                                  const std::string& mediaFolder,
                                                  const StringSet& paths, bool verifyFiles) {
    const std::string normalFolder = lexicallyNormal(mediaFolder);
    return resolveSongPath(field, isV5, isCdg, mediaFolder, normalFolder, isValidUtf8(normalFolder),
                           paths, verifyFiles, nullptr);
}

bool readMediaIndexCache(const std::string& cachePath, const std::string& mediaFolder,
                         std::vector<MediaIndexDirectory>& directories, std::vector<Song>& songs,
                         bool* wasV4, const MediaIndexProgress& progress, bool verifyFiles) {
    if (wasV4 != nullptr) *wasV4 = false;
    directories.clear();
    songs.clear();
    bool readV4 = false;
    bool usable = false;
    try {
        usable = CacheReader(mediaFolder, directories, songs, progress, verifyFiles)
                     .read(cachePath, readV4);
    } catch (...) {
        usable = false;
    }
    if (!usable) {
        directories.clear();
        songs.clear();
        return false;
    }
    if (wasV4 != nullptr) *wasV4 = readV4;
    return true;
}

void writeMediaIndexCache(const std::string& cachePath, const std::string& mediaFolder,
                          const MediaIndex& index) {
    if (index.directories.size() > kMaxCacheDirectories || index.songs.size() > kMaxCacheSongs) {
        return;
    }
    const std::string folder(parentPathOf(cachePath));
    if (!folder.empty()) createDirectories(folder);
    if (mediaFolder.empty()) return;
    const std::string prefix = mediaFolder.back() == '/' ? mediaFolder : mediaFolder + "/";

    const std::string temporary = temporarySiblingOf(cachePath);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return;
    bool written = false;
    try {
        CacheWriter out(fd);
        written = writeIndexLines(out, mediaFolder, prefix, index);
    } catch (...) {
        written = false;
    }
    written = ::close(fd) == 0 && written;
    if (written) {
        const FileStatus status = followedStatus(temporary);
        written = !status.error && status.size <= kMaxCacheBytes &&
                  ::rename(temporary.c_str(), cachePath.c_str()) == 0;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return;
    }
    // Sync the folder after the rename; otherwise a power cut can undo the move.
    syncFolder(folder);
}

}  // namespace jexo::core
