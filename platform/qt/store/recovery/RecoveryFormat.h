#pragma once

// The event recovery file event-recovery.json, version 4, and its backup
// event-recovery.json.bak: one JSON object holding the whole live event.
// Members, in the order the writer puts them:
//   version             number  4
//   mediaFolder         string  empty or an absolute path
//   musicVolume         number  0.0 to 1.0
//   playbackPositionMs  number  whole milliseconds, 0 to 604800000 (7 days)
//   playbackStatus      string  "playing", "paused" or "stopped"
//   singers             array   {id, name} in rotation order, at most 10000
//   singerStates        array   {singerId, state} of the singers who are not
//                               ready, in rotation order; never "Ready"
//   queue               array   queue items in play order, at most 100000
//   current             object  a queue item, only while there is a current
//                               performance (readers also take null)
//   history             array   history items, oldest first, at most 100000
// A queue item (also `current`) holds singerId, songPath, title, artist,
// format, mediaSize, mediaModified and, for a song inside the media folder,
// relativePath. A history item holds singerId, songPath, title, artist,
// format, relativePath (same rule), singer, playedAt and cdgPath, and no
// media stamp. Versions 1 and 2 had no relativePath; version 3 added it;
// version 4 requires title, artist and format everywhere and the stamp in
// queue items and `current`.
//
// Texts are UTF-8 without NUL bytes; every limit counts bytes. Paths are the
// file system's byte strings. Nothing here throws for a file-system failure.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/Records.h"
#include "core/event/EventModel.h"
#include "core/event/IdHashMap.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {

class OrderedJsonWriter;

inline constexpr std::int32_t kRecoveryFileVersion = 4;
// Largest recovery file written or read, in bytes. An event at the model's
// limits holds up to 210000 singers, queued and finished songs; this leaves
// each over 1200 bytes, so that songs with paths of a few hundred bytes fit.
// The archive copies the file, so copies go as far.
inline constexpr std::uint64_t kRecoveryFileMaxBytes = 0x10000000;
static_assert(kRecoveryFileMaxBytes <= kCopyMaxBytes);
inline constexpr std::uint64_t kRecoveryMaxPlaybackPositionMs = 604800000;
// Largest singer id a recovery file may hold.
inline constexpr std::uint32_t kRecoveryMaxSingerId = jexo::core::kMaxStoredSingerId;

// Byte caps of the stored texts: those of the event itself, so that the saver
// can store every event the model holds and the reader takes nothing the
// saver would refuse.
inline constexpr std::size_t kRecoveryPathMaxBytes =
    jexo::core::kMaxPathBytes;  // media folder, song and lyrics paths
inline constexpr std::size_t kRecoveryTitleMaxBytes = jexo::core::kMaxTitleBytes;  // title, artist
inline constexpr std::size_t kRecoveryFormatMaxBytes = jexo::core::kMaxFormatBytes;
inline constexpr std::size_t kRecoverySingerNameMaxBytes = jexo::core::kMaxSingerNameBytes;
inline constexpr std::size_t kRecoverySingerStateMaxBytes = 16;
inline constexpr std::size_t kRecoveryStampMaxBytes = 32;
// An item's `singer`: a singer's name as the history recorded it.
inline constexpr std::size_t kRecoveryHistorySingerMaxBytes = kRecoverySingerNameMaxBytes;

// Member names, shared by the writer and the readers.
namespace recoverykey {
inline constexpr char kVersion[] = "version";
inline constexpr char kMediaFolder[] = "mediaFolder";
inline constexpr char kMusicVolume[] = "musicVolume";
inline constexpr char kPlaybackPositionMs[] = "playbackPositionMs";
inline constexpr char kPlaybackStatus[] = "playbackStatus";
inline constexpr char kSingers[] = "singers";
inline constexpr char kSingerStates[] = "singerStates";
inline constexpr char kQueue[] = "queue";
inline constexpr char kCurrent[] = "current";
inline constexpr char kHistory[] = "history";
// Members of a `singers` entry.
inline constexpr char kId[] = "id";
inline constexpr char kName[] = "name";
// Members of a `singerStates` entry (with kSingerId).
inline constexpr char kState[] = "state";
// Members of queue and history items.
inline constexpr char kSingerId[] = "singerId";
inline constexpr char kSongPath[] = "songPath";
inline constexpr char kTitle[] = "title";
inline constexpr char kArtist[] = "artist";
inline constexpr char kFormat[] = "format";
inline constexpr char kMediaSize[] = "mediaSize";
inline constexpr char kMediaModified[] = "mediaModified";
inline constexpr char kRelativePath[] = "relativePath";
inline constexpr char kSinger[] = "singer";
inline constexpr char kPlayedAt[] = "playedAt";
inline constexpr char kCdgPath[] = "cdgPath";
}  // namespace recoverykey

// `playbackStatus` texts; "stopped" stands for every status but the other two.
inline constexpr std::string_view kPlaybackStatusPlaying = "playing";
inline constexpr std::string_view kPlaybackStatusPaused = "paused";
inline constexpr std::string_view kPlaybackStatusStopped = "stopped";
std::string_view recoveryPlaybackStatusText(jexo::core::PlaybackStatus status);

// `singerStates` texts. The saver writes only "Away" and "Skipped"; a singer
// without an entry is ready. The texts are tested with isSingerStateText
// (SettingsFile.h).
inline constexpr std::string_view kSingerStateReady = "Ready";
inline constexpr std::string_view kSingerStateAway = "Away";
inline constexpr std::string_view kSingerStateSkipped = "Skipped";
std::string_view recoverySingerStateText(jexo::core::SingerState state);
// The state a text stands for; nothing for any other text.
std::optional<jexo::core::SingerState> recoverySingerState(std::string_view text);

// The state of a song file when the recovery file was written.
struct MediaStamp {
    std::uint64_t size = 0;
    // 100-nanosecond ticks since 1601-01-01 UTC.
    std::int64_t lastWriteTime = 0;

    bool operator==(const MediaStamp&) const = default;
};

// The stamp's texts as the file holds them: decimal, no leading zeros or
// spaces, a leading "-" for a negative time.
std::string mediaStampSizeText(const MediaStamp& stamp);
std::string mediaStampModifiedText(const MediaStamp& stamp);

// Written as both stamp texts of a queued or current song whose file could not
// be stamped at save time. It is no decimal number, so no file's stamp ever
// matches it: a later load treats that song as unavailable, not the file as
// damaged, and one missing song never stops the event from being saved.
inline constexpr std::string_view kUnavailableMediaStamp = "unavailable";

// The stamp of the regular file at `songPath`; nothing when the path is
// missing, a folder, a symbolic link or anything but a regular file, or its
// status cannot be read.
std::optional<MediaStamp> readMediaStamp(const std::string& songPath);

// The media stamps of one save or one read, by song id: a song queued several
// times, or queued and current, is stamped once. A stamp that could not be
// read is remembered as well. Songs with id 0 are stamped afresh each time.
class MediaStampCache {
  public:
    void reserve(std::size_t songs) {
        stamps_ = jexo::core::IdHashMap<std::optional<MediaStamp>>(songs);
    }
    void clear() { stamps_ = jexo::core::IdHashMap<std::optional<MediaStamp>>(); }
    // The stamp of the song's file; valid until the next call.
    const std::optional<MediaStamp>& stampOf(const jexo::core::Song& song);

  private:
    jexo::core::IdHashMap<std::optional<MediaStamp>> stamps_;
    std::optional<MediaStamp> uncached_;
};

// True when `text` has at most `maxBytes` bytes, no NUL byte, and is not
// empty unless `allowEmpty`.
bool textFitsLimit(std::string_view text, std::size_t maxBytes, bool allowEmpty);

// True for a non-empty path that starts at the file system root.
bool isAbsolutePath(std::string_view path);

// The weakly canonical form of `path` (the real path of its longest existing
// prefix, then the rest in lexical normal form); its lexical normal form when
// that cannot be taken.
std::filesystem::path weaklyCanonicalOrNormal(const std::filesystem::path& path);

// A media folder prepared for many relativePathUnderRoot questions within one
// save: the canonical forms of the folders met and the answer per song path
// are remembered, so a song costs one status query however often it appears,
// and a folder one for all its songs. The file system is taken
// not to change while the object lives. Not for use by two threads at once.
class MediaFolderRoot {
  public:
    explicit MediaFolderRoot(const std::string& mediaFolder);

    // relativePathUnderRoot(mediaFolder, songPath). `isRegularFile` tells
    // that the song's status was just read as a regular file (it has a media
    // stamp), which spares reading it again.
    const std::string& relativePathOf(const std::string& songPath, bool isRegularFile = false);

    // The weakly canonical form of the absolute `path` when it lies inside
    // the media folder or is the folder itself; empty otherwise.
    std::string canonicalPathInside(const std::string& path);

    // The folder's canonical form, without a trailing separator (except for
    // the file system root); empty when the folder is not absolute.
    const std::string& canonicalFolder() const { return canonical_; }

  private:
    // The part of the canonical `path` after the folder: "." for the folder
    // itself, empty when it lies outside.
    std::string relativeTail(const std::string& canonicalPath) const;
    // The weakly canonical form of the absolute `path`, built element by
    // element on the remembered forms of its folders; `isRegularFile` as in
    // relativePathOf.
    std::string canonicalFormOf(const std::string& path, bool isRegularFile = false);
    const std::string& canonicalFolderOf(const std::string& folder);

    // Without a trailing separator, except for the file system root; empty
    // when there is no absolute media folder.
    std::string canonical_;
    std::unordered_map<std::string, std::string> canonicalFolders_;
    std::unordered_map<std::string, std::string> answers_;
    std::unordered_map<std::string, std::string> insideAnswers_;
};

// The song path relative to the media folder, elements joined by "/"; empty
// when either is empty or not absolute, or the song is not inside the folder. Both are taken in
// their weakly canonical forms, so a folder recorded through a symbolic link
// keeps its songs' relative paths, and a song reached through a link that
// leads out of the folder is outside it (the reader judges it the same way).
std::string relativePathUnderRoot(const std::string& mediaFolder, const std::string& songPath);

// True when the song fits a recovery item: path 1 to 131072 bytes and
// absolute, title and artist at most 32768 bytes, format at most 1024 bytes,
// lyrics path at most 131072 bytes, and no NUL byte in any of them.
bool checkQueueItemLimits(const jexo::core::Song& song);

// What the file holds of the current performance and the history. A
// performance sung to its end stays current in the event until the next one
// is loaded, which moves it into the history. When `currentCompletedAt`
// (seconds since 1970) says that the current performance is such a one, the
// file holds it as the event will be once the next performance is loaded: the
// newest history entry, played at that time (the oldest entry dropped when
// the history is full), and no current performance, so that a restart goes
// on with the next singer instead of singing the song again.
// What a recovery save reads of the event: the live model, or its records
// taken on the UI thread for the writer's thread. It refers to what it was
// made from, which must outlive it.
struct RecoveryEvent {
    RecoveryEvent(const jexo::core::EventModel& model);
    RecoveryEvent(const jexo::core::SharedEventRecords& records);

    std::span<const jexo::core::Singer> singers;
    const jexo::core::SharedVector<jexo::core::QueueEntry>& queue;
    // Null when there is no current performance.
    const jexo::core::QueueEntry* current = nullptr;
    const jexo::core::SharedVector<jexo::core::HistoryEntry>& history;
    jexo::core::PlaybackStatus playbackStatus;
    double musicVolume;
};

struct RecoveryPerformances {
    // Written as `current`; null when there is none.
    const jexo::core::QueueEntry* current = nullptr;
    // The event's history entries written, oldest first.
    std::ranges::subrange<jexo::core::SharedVector<jexo::core::HistoryEntry>::const_iterator>
        history;
    // The completed current performance, written after `history`.
    std::optional<jexo::core::HistoryEntry> completed;
};
RecoveryPerformances recoveryPerformances(const RecoveryEvent& event,
                                          std::optional<double> currentCompletedAt);

// An upper bound of the recovery file's size for the event, counted before any
// JSON is built: 514 bytes, the media folder, per singer 64 + 2 + its name,
// per queue entry and current performance 256 + 2 + each of path, path again
// (for relativePath), title, artist and format, per history entry 320 + the
// same six texts with the lyrics path + 2 + the singer name. A text costs per
// byte 6 below 0x20, 2 for '"', '/' and '\', 1 for other ASCII and 3 from 0x80
// up. A completed current performance counts as the history entry it is
// written as (recoveryPerformances). Nothing as soon as the running total
// would pass kRecoveryFileMaxBytes.
std::optional<std::uint64_t> recoveryFileSizeBound(
    const RecoveryEvent& event, std::string_view mediaFolder,
    std::optional<double> currentCompletedAt = std::nullopt);
// recoveryFileSizeBound with every text byte counted 6: never below it, and
// taken from the texts' lengths alone, without reading them.
std::optional<std::uint64_t> recoveryFileSizeCeiling(
    const RecoveryEvent& event, std::string_view mediaFolder,
    std::optional<double> currentCompletedAt = std::nullopt);
// True when recoveryFileSizeBound stays within kRecoveryFileMaxBytes.
bool estimateEscapedJsonSize(const RecoveryEvent& event, std::string_view mediaFolder);

// Which members an item carries beyond the song's own.
enum class RecoveryItemKind {
    Queued,    // a queue item or `current`: with the media stamp
    Finished,  // a history item: no media stamp
};

// Appends to the open object `out` the members of the item of one song:
// singerId, songPath, title, artist, format, then for a Queued item mediaSize
// and mediaModified (kUnavailableMediaStamp for both when `stamp` is empty),
// then relativePath, the song's path relative to the media folder, unless
// `relative` is empty. The caller closes the object (a history item adds
// singer, playedAt and cdgPath first).
void songToRecoveryJson(OrderedJsonWriter& out, RecoveryItemKind kind, std::uint32_t singerId,
                        const jexo::core::Song& song, const std::string& relative,
                        const std::optional<MediaStamp>& stamp);

}  // namespace jexo::desktop
