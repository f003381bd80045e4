#include "platform/qt/store/recovery/RecoveryFormat.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "core/base/FileSystem.h"
#include "platform/qt/store/OrderedJsonWriter.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using jexo::core::fileTimeTicks;
using jexo::core::HistoryEntry;
using jexo::core::isInsideCanonicalFolder;
using jexo::core::isSafeRelativePath;
using jexo::core::PlaybackStatus;
using jexo::core::QueueEntry;
using jexo::core::Singer;
using jexo::core::Song;

// An integer's decimal text, held for as long as the object lives.
class DecimalText {
  public:
    template <class Integer>
    std::string_view of(Integer value) {
        const auto result = std::to_chars(buffer_.data(), buffer_.data() + buffer_.size(), value);
        return std::string_view(buffer_.data(), result.ptr);
    }

  private:
    std::array<char, 24> buffer_;
};

template <class Integer>
std::string decimalText(Integer value) {
    DecimalText text;
    return std::string(text.of(value));
}

// What one byte of a text can cost once escaped and written as UTF-8.
constexpr std::array<std::uint8_t, 256> kEscapedByteCost = [] {
    std::array<std::uint8_t, 256> cost{};
    for (std::size_t byte = 0; byte < cost.size(); ++byte) {
        if (byte < 0x20) {
            cost[byte] = 6;
        } else if (byte == '"' || byte == '/' || byte == '\\') {
            cost[byte] = 2;
        } else if (byte < 0x80) {
            cost[byte] = 1;
        } else {
            cost[byte] = 3;
        }
    }
    return cost;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;

// The high bit set in exactly the bytes of `word` that are zero.
std::uint64_t zeroBytes(std::uint64_t word) { return ~(((word & kLows) + kLows) | word | kLows); }

// The cost of eight ASCII bytes none of which is below 0x20: one each, and
// one more for each '"', '/' and '\\'; nothing when a byte is out of that range.
std::optional<std::uint64_t> printableAsciiCost(std::uint64_t word) {
    const std::uint64_t high = word & ~kLows;
    // A byte below 0x20 has none of its bits 5 to 7 set.
    const std::uint64_t control = zeroBytes(word & (kOnes * 0xE0));
    if ((high | control) != 0) return std::nullopt;
    const std::uint64_t doubled = zeroBytes(word ^ (kOnes * '"')) |
                                  zeroBytes(word ^ (kOnes * '/')) |
                                  zeroBytes(word ^ (kOnes * '\\'));
    // One high bit per doubled byte, summed into the top byte by the product
    // (std::popcount is a library call on a CPU baseline without POPCNT).
    return 8 + (((doubled >> 7) * kOnes) >> 56);
}

std::uint64_t escapedCost(std::string_view text) {
    std::uint64_t cost = 0;
    std::size_t at = 0;
    // Most text is printable ASCII, counted eight bytes at a time.
    for (std::uint64_t word = 0; at + 8 <= text.size(); at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        if (const std::optional<std::uint64_t> ascii = printableAsciiCost(word)) {
            cost += *ascii;
            continue;
        }
        for (std::size_t i = at; i < at + 8; ++i) {
            cost += kEscapedByteCost[static_cast<unsigned char>(text[i])];
        }
    }
    for (; at < text.size(); ++at) cost += kEscapedByteCost[static_cast<unsigned char>(text[at])];
    return cost;
}

// A running total that refuses every addition taking it past the file cap.
// `Cost` gives what a text's bytes cost once escaped, or more.
template <class Cost>
class SizeBound {
  public:
    bool add(std::uint64_t bytes) {
        if (bytes > kRecoveryFileMaxBytes - total_) return false;
        total_ += bytes;
        return true;
    }
    bool addText(std::string_view text) { return add(2 + Cost{}(text)); }
    std::uint64_t total() const { return total_; }

  private:
    std::uint64_t total_ = 0;
};

struct EscapedCost {
    std::uint64_t operator()(std::string_view text) const { return escapedCost(text); }
};

// Six bytes for every byte, the most one can cost.
struct LargestCost {
    std::uint64_t operator()(std::string_view text) const { return 6 * text.size(); }
};

template <class Cost>
bool addSongTexts(SizeBound<Cost>& bound, const Song& song) {
    // The path is counted twice: once more for relativePath.
    const std::uint64_t path = 2 + Cost{}(song.path);
    return bound.add(path) && bound.add(path) && bound.addText(song.title) &&
           bound.addText(song.artist) && bound.addText(song.format);
}

template <class Cost>
bool addQueued(SizeBound<Cost>& bound, const QueueEntry& entry) {
    return bound.add(256) && addSongTexts(bound, entry.song);
}

template <class Cost>
bool addFinished(SizeBound<Cost>& bound, const HistoryEntry& entry) {
    return bound.add(320) && addSongTexts(bound, entry.song) && bound.addText(entry.song.cdgPath) &&
           bound.addText(entry.singer);
}

template <class Cost>
std::optional<std::uint64_t> sizeBound(const RecoveryEvent& event, std::string_view mediaFolder,
                                       std::optional<double> currentCompletedAt) {
    SizeBound<Cost> bound;
    if (!bound.add(514) || !bound.add(Cost{}(mediaFolder))) return std::nullopt;
    for (const Singer& singer : event.singers) {
        if (!bound.add(64) || !bound.addText(singer.name)) return std::nullopt;
    }
    for (const QueueEntry& entry : event.queue) {
        if (!addQueued(bound, entry)) return std::nullopt;
    }
    const RecoveryPerformances saved = recoveryPerformances(event, currentCompletedAt);
    if (saved.current != nullptr && !addQueued(bound, *saved.current)) return std::nullopt;
    for (const HistoryEntry& entry : saved.history) {
        if (!addFinished(bound, entry)) return std::nullopt;
    }
    if (saved.completed && !addFinished(bound, *saved.completed)) return std::nullopt;
    return bound.total();
}

void writeStringMember(OrderedJsonWriter& out, std::string_view name, std::string_view value) {
    out.key(name);
    out.stringValue(value);
}

}  // namespace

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

std::string_view recoverySingerStateText(jexo::core::SingerState state) {
    switch (state) {
        case jexo::core::SingerState::Away:
            return kSingerStateAway;
        case jexo::core::SingerState::Skipped:
            return kSingerStateSkipped;
        default:
            return kSingerStateReady;
    }
}

std::optional<jexo::core::SingerState> recoverySingerState(std::string_view text) {
    if (text == kSingerStateReady) return jexo::core::SingerState::Ready;
    if (text == kSingerStateAway) return jexo::core::SingerState::Away;
    if (text == kSingerStateSkipped) return jexo::core::SingerState::Skipped;
    return std::nullopt;
}

std::string mediaStampSizeText(const MediaStamp& stamp) { return decimalText(stamp.size); }

std::string mediaStampModifiedText(const MediaStamp& stamp) {
    return decimalText(stamp.lastWriteTime);
}

std::optional<MediaStamp> readMediaStamp(const std::string& songPath) {
    // One status query without following links: a link is not a regular file
    // here, so the size and time read are those of the file itself.
    struct stat status {};
    if (songPath.empty() || fileCalls().lstat(songPath.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode) || status.st_size < 0) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> ticks = fileTimeTicks(status.st_mtim);
    if (!ticks) return std::nullopt;
    return MediaStamp{static_cast<std::uint64_t>(status.st_size), *ticks};
}

const std::optional<MediaStamp>& MediaStampCache::stampOf(const Song& song) {
    if (song.id == 0) {
        uncached_ = readMediaStamp(song.path);
        return uncached_;
    }
    if (const std::optional<MediaStamp>* known = stamps_.find(song.id)) return *known;
    stamps_.set(song.id, readMediaStamp(song.path));
    return *stamps_.find(song.id);
}

bool textFitsLimit(std::string_view text, std::size_t maxBytes, bool allowEmpty) {
    return text.size() <= maxBytes && text.find('\0') == std::string_view::npos &&
           (allowEmpty || !text.empty());
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::filesystem::path weaklyCanonicalOrNormal(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (error) return path.lexically_normal();
    return canonical;
}

MediaFolderRoot::MediaFolderRoot(const std::string& mediaFolder) {
    // A relative folder would be resolved against the working folder; the
    // format only knows absolute ones.
    if (!isAbsolutePath(mediaFolder)) return;
    canonical_ = weaklyCanonicalOrNormal(mediaFolder).string();
    while (canonical_.size() > 1 && canonical_.back() == '/') canonical_.pop_back();
}

std::string MediaFolderRoot::canonicalFormOf(const std::string& path, bool isRegularFile) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash + 1);
    if (slash == std::string::npos || name.empty() || name == "." || name == "..") {
        return weaklyCanonicalOrNormal(path).string();
    }
    // A last element that is no link adds itself to its folder's canonical
    // form, so one status query per song and per folder is enough; a link,
    // or a status that cannot be read, has the whole path resolved.
    // A file already known to be regular is no link and needs no query.
    struct stat status {};
    if (!isRegularFile) {
        if (fileCalls().lstat(path.c_str(), &status) == 0) {
            if (S_ISLNK(status.st_mode)) return weaklyCanonicalOrNormal(path).string();
        } else if (errno != ENOENT && errno != ENOTDIR) {
            return weaklyCanonicalOrNormal(path).string();
        }
    }
    std::string canonical = canonicalFolderOf(slash == 0 ? "/" : path.substr(0, slash));
    if (canonical.empty() || canonical.back() != '/') canonical += '/';
    canonical += name;
    return canonical;
}

const std::string& MediaFolderRoot::canonicalFolderOf(const std::string& folder) {
    const auto it = canonicalFolders_.find(folder);
    if (it != canonicalFolders_.end()) return it->second;
    std::string canonical = canonicalFormOf(folder);
    return canonicalFolders_.emplace(folder, std::move(canonical)).first->second;
}

const std::string& MediaFolderRoot::relativePathOf(const std::string& songPath,
                                                   bool isRegularFile) {
    static const std::string none;
    if (canonical_.empty() || !isAbsolutePath(songPath)) return none;
    const auto [it, inserted] = answers_.try_emplace(songPath);
    if (!inserted) return it->second;

    std::string relative = relativeTail(canonicalFormOf(songPath, isRegularFile));
    if (isSafeRelativePath(relative)) it->second = std::move(relative);
    return it->second;
}

std::string MediaFolderRoot::canonicalPathInside(const std::string& path) {
    if (canonical_.empty() || !isAbsolutePath(path)) return {};
    const auto [it, inserted] = insideAnswers_.try_emplace(path);
    if (!inserted) return it->second;
    std::string canonical = canonicalFormOf(path);
    if (isSafeRelativePath(relativeTail(canonical))) it->second = std::move(canonical);
    return it->second;
}

std::string MediaFolderRoot::relativeTail(const std::string& canonicalPath) const {
    // A backslash is part of a file name on this system and stays as it is.
    if (canonicalPath == canonical_) return ".";
    if (!isInsideCanonicalFolder(canonical_, canonicalPath)) return {};
    return canonicalPath.substr(canonical_ == "/" ? 1 : canonical_.size() + 1);
}

std::string relativePathUnderRoot(const std::string& mediaFolder, const std::string& songPath) {
    MediaFolderRoot root(mediaFolder);
    return root.relativePathOf(songPath);
}

bool checkQueueItemLimits(const Song& song) { return jexo::core::songFitsCaps(song); }

RecoveryEvent::RecoveryEvent(const EventModel& model)
    : singers(model.singers()),
      queue(model.queue()),
      current(model.current() ? &*model.current() : nullptr),
      history(model.history()),
      playbackStatus(model.playbackStatus()),
      musicVolume(model.musicVolume()) {}

RecoveryEvent::RecoveryEvent(const jexo::core::SharedEventRecords& records)
    : singers(records.singers),
      queue(records.queue),
      current(records.current ? &*records.current : nullptr),
      history(records.history),
      playbackStatus(records.playbackStatus),
      musicVolume(records.musicVolume) {}

RecoveryPerformances recoveryPerformances(const RecoveryEvent& event,
                                          std::optional<double> currentCompletedAt) {
    RecoveryPerformances saved;
    saved.history = {event.history.begin(), event.history.end()};
    const QueueEntry* current = event.current;
    if (current == nullptr) return saved;
    if (!currentCompletedAt) {
        saved.current = current;
        return saved;
    }
    // As the event's history itself drops its oldest entry to take one more.
    if (saved.history.size() >= jexo::core::kMaxHistoryEntries) {
        saved.history = {saved.history.end() - (jexo::core::kMaxHistoryEntries - 1),
                         saved.history.end()};
    }
    saved.completed =
        HistoryEntry{0, current->singerId, current->song, current->singer, *currentCompletedAt};
    return saved;
}

std::optional<std::uint64_t> recoveryFileSizeBound(const RecoveryEvent& event,
                                                   std::string_view mediaFolder,
                                                   std::optional<double> currentCompletedAt) {
    return sizeBound<EscapedCost>(event, mediaFolder, currentCompletedAt);
}

std::optional<std::uint64_t> recoveryFileSizeCeiling(const RecoveryEvent& event,
                                                     std::string_view mediaFolder,
                                                     std::optional<double> currentCompletedAt) {
    return sizeBound<LargestCost>(event, mediaFolder, currentCompletedAt);
}

bool estimateEscapedJsonSize(const RecoveryEvent& event, std::string_view mediaFolder) {
    return recoveryFileSizeBound(event, mediaFolder).has_value();
}

void songToRecoveryJson(OrderedJsonWriter& out, RecoveryItemKind kind, std::uint32_t singerId,
                        const Song& song, const std::string& relative,
                        const std::optional<MediaStamp>& stamp) {
    out.key(recoverykey::kSingerId);
    out.integerValue(singerId);
    writeStringMember(out, recoverykey::kSongPath, song.path);
    writeStringMember(out, recoverykey::kTitle, song.title);
    writeStringMember(out, recoverykey::kArtist, song.artist);
    writeStringMember(out, recoverykey::kFormat, song.format);
    if (kind == RecoveryItemKind::Queued) {
        // The stamp's texts as mediaStampSizeText and mediaStampModifiedText
        // give them, without a string made for each item.
        DecimalText size;
        DecimalText modified;
        writeStringMember(out, recoverykey::kMediaSize,
                          stamp ? size.of(stamp->size) : kUnavailableMediaStamp);
        writeStringMember(out, recoverykey::kMediaModified,
                          stamp ? modified.of(stamp->lastWriteTime) : kUnavailableMediaStamp);
    }
    if (!relative.empty()) writeStringMember(out, recoverykey::kRelativePath, relative);
}

}  // namespace jexo::desktop
