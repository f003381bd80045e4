/*
 * Builds the parts of the recovery file: media stamps from file status, paths relative to the
 * media folder, text limits, a size bound and the members of one song. recoveryFileSizeBound first
 * adds an upper estimate of the escaped JSON bytes of every singer, queued, current and finished
 * entry, and gives up as soon as the file cap would be passed. songToRecoveryJson then writes one
 * song's members through an OrderedJsonWriter, using a MediaFolderRoot whose folder is
 * canonicalised once. Nothing is kept between calls.
 */
#include "platform/qt/store/RecoveryFormat.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <system_error>

#include "platform/qt/store/OrderedJsonWriter.h"
#include "platform/qt/system/PosixFileCalls.h"

namespace JexoWindows {
namespace {

using jexo::core::EventModel;
using jexo::core::HistoryEntry;
using jexo::core::PlaybackStatus;
using jexo::core::QueueEntry;
using jexo::core::Singer;
using jexo::core::Song;

// Seconds from 1601-01-01 to 1970-01-01, and ticks of 100 ns per second.
constexpr std::int64_t kUnixEpochInFileTimeSeconds = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;

// 24 chars hold any 64-bit integer in decimal with its sign, at most 20, so to_chars cannot run
// out of room and result.ptr marks the end of the digits.
template <class Integer>
std::string decimalText(Integer value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Shifts the Unix seconds to 1601, scales them to ticks, then adds the nanoseconds cut to 100 ns:
// tv_sec 0 with tv_nsec 250 gives 116444736000000002. A step that overflows int64 gives nothing
// instead of a wrapped value.
std::optional<std::int64_t> fileTimeTicks(const timespec& time) {
    std::int64_t ticks = 0;
    if (__builtin_add_overflow(static_cast<std::int64_t>(time.tv_sec), kUnixEpochInFileTimeSeconds,
                               &ticks) ||
        __builtin_mul_overflow(ticks, kTicksPerSecond, &ticks) ||
        __builtin_add_overflow(ticks, static_cast<std::int64_t>(time.tv_nsec / 100), &ticks)) {
        return std::nullopt;
    }
    return ticks;
}

// An upper estimate of a string's escaped bytes without its quotes. A control byte counts 6, a
// quote, slash or backslash 2, other ASCII 1, and each byte from 0x80 counts 3. So a, a quote and
// "é" (two bytes) cost 1 + 2 + 6 = 9.
std::uint64_t escapedCost(std::string_view text) {
    std::uint64_t cost = 0;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            cost += 6;
        } else if (byte == '"' || byte == '/' || byte == '\\') {
            cost += 2;
        } else if (byte < 0x80) {
            cost += 1;
        } else {
            cost += 3;
        }
    }
    return cost;
}

// A running total that refuses every addition taking it past the file cap.
class SizeBound {
  public:
    bool add(std::uint64_t bytes) {
        // Compared with the room left instead of total_ + bytes, so a huge count cannot wrap the
        // sum; total_ never passes kRecoveryFileMaxBytes.
        if (bytes > kRecoveryFileMaxBytes - total_) return false;
        total_ += bytes;
        return true;
    }
    // The 2 is for the quotes around the string.
    bool addText(std::string_view text) { return add(2 + escapedCost(text)); }
    std::uint64_t total() const { return total_; }

  private:
    std::uint64_t total_ = 0;
};

bool addSongTexts(SizeBound& bound, const Song& song) {
    // The path is counted twice: once more for relativePath.
    return bound.addText(song.path) && bound.addText(song.path) && bound.addText(song.title) &&
           bound.addText(song.artist) && bound.addText(song.format);
}

bool addQueued(SizeBound& bound, const QueueEntry& entry) {
    // A fixed 256 per queued entry, added before its texts.
    return bound.add(256) && addSongTexts(bound, entry.song);
}

bool addFinished(SizeBound& bound, const HistoryEntry& entry) {
    // A finished entry takes a larger fixed 320 and also counts its CDG path and singer text.
    return bound.add(320) && addSongTexts(bound, entry.song) && bound.addText(entry.song.cdgPath) &&
           bound.addText(entry.singer);
}

void writeStringMember(OrderedJsonWriter& out, std::string_view name, std::string_view value) {
    out.key(name);
    out.stringValue(value);
}

}  // namespace

// Every status other than Playing and Paused is written as stopped.
std::string_view recoveryPlaybackStatusText(PlaybackStatus status) {
    switch (status) {
        case PlaybackStatus::Playing:
            return kPlaybackStatusPlaying;
        case PlaybackStatus::Paused:
            return kPlaybackStatusPaused;
        default:
            return kPlaybackStatusStopped;
    }
}

std::string mediaStampSizeText(const MediaStamp& stamp) { return decimalText(stamp.size); }

std::string mediaStampModifiedText(const MediaStamp& stamp) {
    return decimalText(stamp.lastWriteTime);
}

std::optional<MediaStamp> readMediaStamp(const std::string& songPath) {
    // One status query without following links: a link is not a regular file
    // here, so the size and time read are those of the file itself.
    struct stat status {};
    // A negative size is refused, so the cast to unsigned below cannot wrap.
    if (songPath.empty() || fileCalls().lstat(songPath.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode) || status.st_size < 0) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> ticks = fileTimeTicks(status.st_mtim);
    // A time whose ticks overflow makes the whole stamp unavailable.
    if (!ticks) return std::nullopt;
    return MediaStamp{static_cast<std::uint64_t>(status.st_size), *ticks};
}

// maxBytes counts UTF-8 bytes. An embedded NUL always fails, and empty text passes only with
// allowEmpty.
bool textFitsLimit(std::string_view text, std::size_t maxBytes, bool allowEmpty) {
    return text.size() <= maxBytes && text.find('\0') == std::string_view::npos &&
           (allowEmpty || !text.empty());
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Refuses any result that could reach outside the root: "a/b.cdg" passes, while "../x", "a/../b"
// and "/a" fail.
bool isSafeRelativePath(const std::filesystem::path& path) {
    if (path.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) {
        return false;
    }
    for (const std::filesystem::path& element : path) {
        if (element == "..") return false;
    }
    return true;
}

// weakly_canonical resolves links in the part that exists; when it reports an error, the path is
// only cleaned lexically so a relative path can still be worked out.
std::filesystem::path weaklyCanonicalOrNormal(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (error) return path.lexically_normal();
    return canonical;
}

MediaFolderRoot::MediaFolderRoot(const std::string& mediaFolder) {
    // A relative folder would be resolved against the working folder; the
    // format only knows absolute ones.
    if (isAbsolutePath(mediaFolder)) canonical_ = weaklyCanonicalOrNormal(mediaFolder);
}

// With root /media/k, /media/k/pop/a.cdg gives "pop/a.cdg". /other/a.cdg gives
// "../../other/a.cdg", which is refused, so the result is empty. The result is also empty for a
// relative song path or a root that was not absolute.
std::string MediaFolderRoot::relativePathOf(const std::string& songPath) const {
    if (canonical_.empty() || !isAbsolutePath(songPath)) return {};
    const std::filesystem::path relative =
        weaklyCanonicalOrNormal(songPath).lexically_relative(canonical_);
    if (!isSafeRelativePath(relative)) return {};
    // Elements are already joined by "/" here; a backslash is part of a file
    // name and stays.
    return relative.string();
}

// Canonicalises the folder on every call; a MediaFolderRoot kept across songs does it once.
std::string relativePathUnderRoot(const std::string& mediaFolder, const std::string& songPath) {
    return MediaFolderRoot(mediaFolder).relativePathOf(songPath);
}

bool checkQueueItemLimits(const Song& song) {
    // The song path must be non-empty and absolute. Title, artist, format and CDG path may be
    // empty but must keep within their byte limits.
    return textFitsLimit(song.path, kRecoveryPathMaxBytes, false) && isAbsolutePath(song.path) &&
           textFitsLimit(song.title, kRecoveryTitleMaxBytes, true) &&
           textFitsLimit(song.artist, kRecoveryTitleMaxBytes, true) &&
           textFitsLimit(song.format, kRecoveryFormatMaxBytes, true) &&
           textFitsLimit(song.cdgPath, kRecoveryPathMaxBytes, true);
}

std::optional<std::uint64_t> recoveryFileSizeBound(const EventModel& model,
                                                   std::string_view mediaFolder) {
    SizeBound bound;
    // Starts with a fixed 514 plus the escaped media folder, then adds 64 and the name for each
    // singer, then the queue, the current entry and the history. It gives nothing at the first
    // step that would pass the cap.
    if (!bound.add(514) || !bound.add(escapedCost(mediaFolder))) return std::nullopt;
    for (const Singer& singer : model.singers()) {
        if (!bound.add(64) || !bound.addText(singer.name)) return std::nullopt;
    }
    for (const QueueEntry& entry : model.queue()) {
        if (!addQueued(bound, entry)) return std::nullopt;
    }
    // The current entry is counted with the same allowance as a queued one.
    if (model.current() && !addQueued(bound, *model.current())) return std::nullopt;
    for (const HistoryEntry& entry : model.history()) {
        if (!addFinished(bound, entry)) return std::nullopt;
    }
    return bound.total();
}

bool estimateEscapedJsonSize(const EventModel& model, std::string_view mediaFolder) {
    return recoveryFileSizeBound(model, mediaFolder).has_value();
}

// Writes members only, in a fixed order, into an object the caller has opened. Only queued items
// carry the media size and modified texts, with kUnavailableMediaStamp in both when there is no
// stamp. relativePath is left out when the song is not under the media folder.
void songToRecoveryJson(OrderedJsonWriter& out, RecoveryItemKind kind, std::uint32_t singerId,
                        const Song& song, const MediaFolderRoot& root,
                        const std::optional<MediaStamp>& stamp) {
    out.key(recoverykey::kSingerId);
    out.integerValue(singerId);
    writeStringMember(out, recoverykey::kSongPath, song.path);
    writeStringMember(out, recoverykey::kTitle, song.title);
    writeStringMember(out, recoverykey::kArtist, song.artist);
    writeStringMember(out, recoverykey::kFormat, song.format);
    if (kind == RecoveryItemKind::Queued) {
        writeStringMember(out, recoverykey::kMediaSize,
                          stamp ? mediaStampSizeText(*stamp) : std::string(kUnavailableMediaStamp));
        writeStringMember(
            out, recoverykey::kMediaModified,
            stamp ? mediaStampModifiedText(*stamp) : std::string(kUnavailableMediaStamp));
    }
    const std::string relative = root.relativePathOf(song.path);
    if (!relative.empty()) writeStringMember(out, recoverykey::kRelativePath, relative);
}

}  // namespace JexoWindows
