#pragma once

// The whole state of one karaoke event: the song library with its two lookup
// indexes, the singers in rotation order, one play-ordered queue for every
// singer, the current performance, the performance history, the playback
// status and the music volume. The model belongs to the UI thread and carries
// no locks.
//
// Every operation either makes all of its change or none of it: a refusal
// (0 for an id, false for a flag) leaves the model exactly as it was. Only
// memory exhaustion and the library limits throw. After every operation:
//  - every id lies in 1..kMaxModelId, except a history song id or a history
//    singer id of 0;
//  - singer ids, queue-entry ids (queue and current together), history ids,
//    song ids and song paths are unique;
//  - each id counter is above every id of its kind and never goes down;
//  - every queue entry and the current performance name an existing singer,
//    carry that singer's name and a copy of a library song (same id and path);
//  - every singer's state is one of the three SingerState values;
//  - there are at most kMaxSingers singers, kMaxQueueEntries queue entries
//    (the current performance not counted) and kMaxHistoryEntries history
//    entries;
//  - the playback status is Stopped whenever there is no current performance.
//
// Ids are never reused: a new record takes its kind's counter, which then
// grows by one; once a counter has passed kMaxModelId every further creation
// of that kind is refused.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Records.h"
#include "core/base/SharedVector.h"
#include "core/event/OperatorHistorySnapshot.h"
#include "core/media/MediaIndexCache.h"

namespace jexo::core {

// The present time as the history records it: seconds since 1970-01-01 UTC
// with fractions, never negative.
double secondsSince1970();

// A copy of an event without its library and without the song counter, used
// to roll back and rebuild the event around a library replacement.
struct EventModelRecords {
    std::uint32_t nextSingerId = 1;
    std::uint32_t nextQueueEntryId = 1;
    std::uint32_t nextHistoryEntryId = 1;
    std::vector<Singer> singers;
    std::vector<QueueEntry> queue;
    std::optional<QueueEntry> current;
    std::vector<HistoryEntry> history;
    PlaybackStatus playbackStatus = PlaybackStatus::Stopped;
    double musicVolume = kDefaultMusicVolume;

    bool operator==(const EventModelRecords&) const = default;
};

// The event without its library, for a reader on another thread: the queue
// and the history share the model's own chunks, which the model never changes
// while a handle holds them, so taking one copies no entry.
struct SharedEventRecords {
    std::vector<Singer> singers;
    SharedVector<QueueEntry> queue;
    std::optional<QueueEntry> current;
    SharedVector<HistoryEntry> history;
    PlaybackStatus playbackStatus = PlaybackStatus::Stopped;
    double musicVolume = kDefaultMusicVolume;

    // Element by element.
    bool operator==(const SharedEventRecords&) const = default;
};

// A library's songs as readers on other threads share them with the model.
// The model never changes songs another holder shares: a change goes to a
// new storage, so a holder keeps seeing the songs it was given.
using SongStorage = std::shared_ptr<const std::vector<Song>>;

// A new library numbered against a model's library and indexed, so that the
// model's thread only has to install it. Made by EventModel::prepareLibrary,
// on any thread; installed by EventModel::installPreparedLibrary.
struct PreparedLibrary {
    // The library it was numbered against: its revision and song counter.
    std::uint64_t basisRevision = 0;
    std::uint32_t basisNextSongId = 0;
    // False when song ids ran out; the songs are then spoilt.
    bool numbered = false;
    // The song counter once the songs have their ids.
    std::uint32_t nextSongId = 0;
    // Never null. Shared with readers only through SongStorage handles, and
    // then no longer changed.
    std::shared_ptr<std::vector<Song>> songs = std::make_shared<std::vector<Song>>();
    // True when the numbering found the songs in strictly ascending path
    // order, so that their path index is their order.
    bool pathOrdered = false;
    // Positions into songs, ordered by song id and by path bytes.
    std::vector<std::size_t> idIndex;
    std::vector<std::size_t> pathIndex;
    // What becomes of each song of the library it was numbered against,
    // indexed by that song's id: 0 when its path left, else the position + 1
    // in songs of the song of its path, with kRelinkSame set when every field
    // stayed the same. Lets the install relink the event's songs without
    // looking their paths up. Empty when not made (ids too sparse for a
    // table); the install then looks every path up.
    static constexpr std::uint32_t kRelinkSame = 0x80000000u;
    std::vector<std::uint32_t> relink;
    // The first id given to a path new to that library; the positions of
    // the songs with such ids, ordered by path bytes, made with the indexes
    // (left empty when every path is new: pathIndex then serves).
    std::uint32_t firstNewId = 0;
    std::vector<std::uint32_t> newPathIndex;
};

// The paths of a copy of a model's library, hashed for numbering a new
// library against it, with the model's song counter and library revision at
// the time of the copy. Built on any thread; it views the copy, which must
// outlive it unchanged.
class LibraryBasis {
  public:
    // `songs` must be a copy of songs() of a model whose nextSongId() and
    // libraryRevision() were `nextSongId` and `libraryRevision`. Only memory
    // exhaustion throws.
    LibraryBasis(std::span<const Song> songs, std::uint32_t nextSongId,
                 std::uint64_t libraryRevision);

    std::uint32_t nextSongId() const { return nextSongId_; }
    std::uint64_t libraryRevision() const { return libraryRevision_; }
    // The largest id of the copy, 0 for none.
    std::uint32_t largestId() const { return largestId_; }
    std::span<const Song> songs() const { return songs_; }
    // The song of the copy with exactly these path bytes, or null; `hash` is
    // std::hash of the path.
    const Song* find(std::string_view path, std::size_t hash) const;
    // find's song as its position in songs() + 1, or 0.
    std::uint32_t findRef(std::string_view path, std::size_t hash) const;

    struct Slot {
        std::uint32_t tag = 0;
        // 0 for a free slot, else a song's position + 1.
        std::uint32_t ref = 0;
    };

  private:
    std::span<const Song> songs_;
    std::uint32_t nextSongId_ = 0;
    std::uint64_t libraryRevision_ = 0;
    std::uint32_t largestId_ = 0;
    std::vector<Slot> slots_;
};

// How installPreparedLibrary installed a prepared library.
enum class LibraryInstall {
    // As prepared; the PreparedLibrary now holds the replaced library.
    AsPrepared,
    // The library had changed since the preparation, so the songs were
    // numbered again against it, as reconcileLibrary numbers them.
    Renumbered,
};

class EventModel {
  public:
    // A new event: every counter at 1, nothing stored, stopped, volume 0.85.
    EventModel() = default;

    // The same event: the library revision is not compared.
    bool operator==(const EventModel& other) const;

    // Views and pointers handed out below stay valid until the next change of
    // the model.
    std::span<const Song> songs() const {
        return library_ ? std::span<const Song>(*library_) : std::span<const Song>();
    }
    // The songs() storage itself, for a reader on another thread: the model
    // never changes it, so the handle goes on holding these songs after the
    // library changes. Costs no copy.
    SongStorage sharedSongs() const { return library_; }
    std::span<const Singer> singers() const { return singers_; }
    const SharedVector<QueueEntry>& queue() const { return queue_; }
    const SharedVector<HistoryEntry>& history() const { return history_; }
    const std::optional<QueueEntry>& current() const { return current_; }
    PlaybackStatus playbackStatus() const { return playbackStatus_; }
    double musicVolume() const { return musicVolume_; }
    std::uint32_t nextSongId() const { return nextSongId_; }
    std::uint32_t nextSingerId() const { return nextSingerId_; }
    std::uint32_t nextQueueEntryId() const { return nextQueueEntryId_; }
    std::uint32_t nextHistoryEntryId() const { return nextHistoryEntryId_; }
    // Names the library and song counter as they are now. It changes with
    // every change of either and is unique in the process, so two models
    // share one only when one is a copy of the other made since the last
    // change of its library.
    std::uint64_t libraryRevision() const { return libraryRevision_; }

    // Library storage. The storage takes songs as they are; the texts that
    // come from outside are held to songFitsCaps where they enter (addSong,
    // appendHistoryRecord, the media index cache), and a scan only makes
    // songs that fit.

    // Adds `song` to the library and returns its id, or 0 when the path is
    // empty or the song counter is used up. A library song with exactly the
    // same path keeps its id and takes the new title, artist, format and
    // lyrics path; no counter moves then. The id carried by `song` is ignored.
    // Throws std::length_error "Media library is too large", changing
    // nothing, when the library cannot hold one more song.
    std::uint32_t insertSong(Song song);
    // Rebuilds both lookup indexes from the library; for use after the
    // library has been replaced as a whole.
    void rebuildSongIndexes();
    // The library song with this id, or null (always null for 0). Logarithmic.
    const Song* findSong(std::uint32_t songId) const;
    // The library song with exactly these path bytes, or null. Logarithmic.
    const Song* findSongByPath(std::string_view path) const;

    // The library as a whole. A song keeps its id for as long as its path
    // stays in the library; a path that leaves and comes back gets a new id.
    // Ids carried by handed-in songs are ignored.

    // Adds one song and returns its id, or 0 for a path that is not absolute
    // or holds a NUL byte, a song whose texts do not fit songFitsCaps, or a
    // used-up song counter. The path is kept as given; title, artist and format are
    // trimmed. With an empty title the song is built from the media file as
    // the scan builds it (normalised path, artist and title from the file
    // name, the extension as format, the lyrics partner), ignoring the given
    // artist and keeping a non-empty given format. Otherwise it carries the
    // given texts and the path's lyrics partner. A library song with the same
    // path keeps its id and takes the new fields. Throws as insertSong does,
    // and FileSystemError, changing nothing, for a path that is not UTF-8.
    std::uint32_t addSong(std::string_view path, std::string_view title, std::string_view artist,
                          std::string_view format);
    // Scans the folder with scanMediaFolder and adds what it finds: songs
    // already in the library keep their ids and places with their fields
    // refreshed, new paths are appended in scan order. Returns the number of
    // songs found; with none, changes nothing. Throws, changing nothing: the
    // scan's FileSystemError; std::length_error "Media folder contains too
    // many songs" or "Additive media library is too large";
    // std::overflow_error "Song identity space is exhausted".
    std::size_t scanFolderIntoLibrary(const std::string& folder);
    // Loads the folder's songs with loadOrScanMediaIndex in verify mode (the
    // cache at `cachePath` is read with its files checked and its folders
    // compared with the disk; the folder is scanned again when they differ),
    // passing `progress` on, and installs them with replaceLibrary. Returns
    // the number of library songs afterwards. The load's errors propagate,
    // changing nothing.
    std::size_t replaceLibraryFromIndex(const std::string& mediaFolder,
                                        const std::string& cachePath,
                                        const MediaIndexProgress& progress);
    // reconcileLibrary, throwing std::overflow_error "Song identity space is
    // exhausted", with the model unchanged, where that returns false.
    void replaceLibrary(std::vector<Song> songs);
    // Makes `songs` the library, in their order, and rebuilds the event around
    // it. Songs with an empty path are dropped; a path met again updates the
    // fields of its first occurrence, which keeps its place. Queue entries and
    // a current performance whose path left the library are removed (the
    // status then becomes Stopped); the others take the new library copy.
    // History entries stay: linked to the library song of their path, else
    // kept with song id 0 (an empty title becoming the path's stem, else
    // "Unknown song"). False, changing nothing, when song ids run out or the
    // rebuilt event is refused; an exception changes nothing either.
    bool reconcileLibrary(std::vector<Song> songs);
    // The numbering and indexing of reconcileLibrary without the model, for a
    // thread other than the model's, against `basis`. Only memory exhaustion
    // throws.
    static PreparedLibrary prepareLibrary(std::vector<Song> songs, const LibraryBasis& basis);
    // prepareLibrary in two steps, so that a caller can read the numbered
    // songs on another thread while they are indexed: the numbering alone,
    // leaving the indexes empty, then the indexes, which reads the songs and
    // writes only the indexes. The numbering may look songs up on `workers`
    // threads side by side; the result is the same. Only memory exhaustion
    // and a thread that cannot be started throw.
    static PreparedLibrary numberLibrary(std::vector<Song> songs, const LibraryBasis& basis,
                                         std::uint32_t workers = 1);
    static void indexPreparedLibrary(PreparedLibrary& prepared);
    // Installs `prepared` as reconcileLibrary would have installed the songs
    // it was prepared from: as prepared when it was numbered against this
    // model's library and song counter as they are now (indexing it first
    // when that was left undone), else by numbering its songs again. Throws std::overflow_error
    // "Song identity space is exhausted", with the model unchanged, where reconcileLibrary returns
    // false, and also when the preparation ran out of ids and the library
    // changed since; an exception changes nothing either.
    LibraryInstall installPreparedLibrary(PreparedLibrary& prepared);

    // Singers. Names are trimmed of ASCII white space; a trimmed name over
    // kMaxSingerNameBytes or holding a NUL byte is refused. A singer's state
    // stays with the singer through renames and moves and leaves with them.

    // Appends a singer at the end of the rotation and returns its id; an empty
    // name becomes "Singer". 0 when the rotation is full or the counter is
    // used up. Duplicate names are allowed.
    std::uint32_t addSinger(std::string_view name);
    // Renames the singer, its queue entries and the current performance when
    // it is theirs; history entries keep the name they were recorded with.
    // Refused for an empty name or an unknown singer.
    bool renameSinger(std::uint32_t singerId, std::string_view name);
    // Removes the singer and all of its queue entries; clears the current
    // performance (and stops) when it is theirs. History entries stay.
    bool deleteSinger(std::uint32_t singerId);
    // Moves the singer directly before `beforeSingerId`, or to the end of the
    // rotation for 0. Equal ids succeed without change; an unknown singer or
    // an unknown non-zero `beforeSingerId` is refused.
    bool moveSingerBefore(std::uint32_t singerId, std::uint32_t beforeSingerId);
    // Gives the singer `state`; having it already succeeds without change.
    // Refused for an unknown singer or a value outside the three states.
    bool setSingerState(std::uint32_t singerId, SingerState state);
    // The first singer with this id in rotation order, or null.
    const Singer* findSinger(std::uint32_t singerId) const;

    // Queue. A singer's own queue is the subsequence of its entries.

    // Appends a copy of the library song for the singer at the end of the
    // queue and returns the new entry's id. Refused, in this order, when the
    // queue is full, the song or the singer is unknown, or the counter is used
    // up. The same song may be queued any number of times.
    std::uint32_t enqueueForSinger(std::uint32_t songId, std::uint32_t singerId);
    // Adds a new singer (even when one of that name exists) and queues the
    // song for them. Refused, adding no singer, when the song is unknown, the
    // rotation or the queue is full, or either counter is used up.
    std::uint32_t enqueue(std::uint32_t songId, std::string_view singerName);
    // Exchanges the entry with the nearest later (direction > 0) or earlier
    // (direction < 0) entry of the same singer; entries of other singers stay
    // put. Refused for direction 0, an unknown entry, or no such partner.
    bool moveQueuedEntry(std::uint32_t queueEntryId, std::int32_t direction);
    // Moves the entry to its singer's first place; the singer's entries before
    // it each move one of the singer's places later and other singers' places
    // are unchanged. False for an unknown entry or one already first.
    bool moveQueuedEntryToTop(std::uint32_t queueEntryId);
    // Gives the entry to `singerId` (its id and current name; the entry keeps
    // its own id and song) and puts it directly before `beforeQueueEntryId`,
    // or for 0 directly after that singer's last other entry, or at the end of
    // the queue when there is none. Checks in order: unknown target singer
    // refused; equal entry ids succeed without change; unknown entry refused;
    // a non-zero `beforeQueueEntryId` that is not the target singer's entry
    // refused.
    bool moveQueuedEntryToSingerBefore(std::uint32_t queueEntryId, std::uint32_t singerId,
                                       std::uint32_t beforeQueueEntryId);
    // Removes the entry; the current performance and counters stay.
    bool removeQueuedEntry(std::uint32_t queueEntryId);
    // Removes every queue entry; singers, the current performance, the history
    // and the counters stay.
    void clearQueue();
    // Makes the entry the current performance, keeping its id; a performance
    // that was current goes back to the head of the queue. Stops playback.
    bool activateQueuedEntry(std::uint32_t queueEntryId);

    // Rotation, current performance and history. Every operation that loads a
    // performance leaves the status Stopped; the core never starts playing.

    // Appends the entry as the newest history entry under the next history
    // id, dropping the oldest so that at most kMaxHistoryEntries remain.
    // Refused when the history counter is used up.
    bool pushHistory(HistoryEntry entry);
    // Finishes the current performance into the history, then makes the first
    // queue entry current. False with nothing changed when the history
    // refuses; false with the performance finished, nothing current and the
    // status stopped when the queue is empty.
    bool advance();
    // As advance, but takes the singer's first queue entry. Refused before
    // anything else when the singer is unknown or has no entry.
    bool advanceForSinger(std::uint32_t singerId);
    // Takes back the newest history entry whose singer still exists and whose
    // song is a library song with the same id and path: it becomes current
    // under a new queue-entry id with its singer's current name, and a
    // performance that was current goes back to the head of the queue.
    bool previous();
    // Makes the history entry's song current again for `singerId` under a new
    // queue-entry id; the history entry stays and a performance that was
    // current goes back to the head of the queue. When that singer already
    // has that song current, only stops playback.
    bool replayHistoryEntry(std::uint32_t historyEntryId, std::uint32_t singerId);
    // Moves the current performance into the history as the newest entry,
    // played at `playedAt` (seconds since 1970), and stops: a performance
    // already sung is history even before the next one is loaded. True, with
    // only the status stopped, when nothing is current. Refused, with nothing
    // changed, for a `playedAt` that is not finite or is negative and when
    // the history counter is used up.
    bool finishCurrentAt(double playedAt);
    // finishCurrentAt, then activateQueuedEntry: the performance sung to its
    // end goes to the history and the queued entry becomes current. Refused,
    // with nothing changed, when either step would refuse, so a sung song is
    // never moved to the history for an entry that cannot start.
    bool finishCurrentAndActivate(std::uint32_t queueEntryId, double playedAt);
    // Replaces the current performance by a new entry for the library song and
    // the singer; the performance that was current is discarded.
    bool restoreCurrent(std::uint32_t songId, std::uint32_t singerId);
    // appendHistoryRecord with a copy of the library song `songId`; refused
    // when there is no such song.
    bool restoreHistoryEntry(std::uint32_t songId, std::int32_t singerId,
                             std::string_view singerName, double playedAt);
    // Appends a stored history record. The song is matched to the library (by
    // id and path, else by path); unmatched it is kept with id 0, its empty
    // title becoming the path's stem or "Unknown song". An empty trimmed
    // singer name becomes the singer's current name, else "Singer". Refused
    // for an empty path, a song (once matched) outside songFitsCaps, a singer
    // name over kMaxSingerNameBytes or holding a NUL byte, a negative singer
    // id, a playedAt that is not finite or negative, or a used-up history
    // counter.
    bool appendHistoryRecord(Song song, std::int32_t singerId, std::string_view singerName,
                             double playedAt);
    // Empties the rotation, queue, current performance and history and stops.
    // The library, the counters and the volume stay, so old ids never return.
    void resetEvent();
    // Removes any current performance and stops.
    void clearCurrent();
    // Playing becomes Paused; any other status stays.
    void pausePlayback();
    // The media player's own status changes. Playing and Paused are refused
    // while there is no current performance, and so is a value outside the
    // three statuses.
    bool setPlaybackStatus(PlaybackStatus status);
    // Stores the volume clamped to 0..1; NaN and infinities are ignored.
    void setMusicVolume(double volume);

    // A copy of the event without its library and song counter.
    EventModelRecords captureRecords() const;
    // Checks the records against the present library and installs them only
    // when every check passes: limits, unique positive ids, singers that
    // exist, songs that match the library (history songs may be kept as
    // stored copies with id 0), known singer states, counters above their
    // ids, a finite volume
    // (clamped) and a status that fits the current performance. Names are
    // trimmed and queue songs refreshed from the library. The library and
    // the song counter are not touched.
    bool restoreRecords(EventModelRecords records);
    // The event as captureRecords has it, less the counters, with the queue
    // and the history shared rather than copied.
    SharedEventRecords shareRecords() const;

    // Operator history (core/OperatorHistorySnapshot.h).

    // The rotation (with the singers' states), the queue and the current
    // performance by their ids, with the singer and queue-entry counters (a counter past the signed
    // 32-bit range is taken as its largest value).
    OperatorHistorySnapshot captureHistorySnapshot() const;
    // Installs a snapshot after checking it against the library: limits,
    // unique positive ids, non-empty trimmed names (installed trimmed), known
    // singer states,
    // entries of the snapshot's own singers and of library songs, counters
    // above their ids, and a current performance whenever the status is not
    // Stopped. Entries take a copy of the library song and the singer's name.
    // Each counter becomes the larger of the model's and the snapshot's, so
    // counters never go down. The library, the history, the status, the
    // volume and the other two counters stay. False, changing nothing, when a
    // check fails.
    bool applyHistorySnapshot(OperatorHistorySnapshot snapshot);

  private:
    friend struct EventModelTestAccess;

    // A revision no model of this process has had yet.
    static std::uint64_t newLibraryRevision();

    std::vector<Singer>::iterator findSingerEntry(std::uint32_t singerId);
    // The position of the queue entry with this id, or the queue's size.
    std::size_t findQueueEntry(std::uint32_t queueEntryId) const;
    // Whether the status is one of the three and Playing or Paused only come
    // with a current performance.
    static bool statusFitsCurrent(PlaybackStatus status, bool hasCurrent);
    // Whether a performance now current could go back into the queue.
    bool queueCanTakeBackCurrent() const;
    // Puts the current performance, if any, at the head of the queue.
    void returnCurrentToQueueHead();
    // Moves the current performance, if any, into the history as played at
    // `playedAt`. False, with nothing changed, when the history refuses it.
    bool finishCurrent(double playedAt);
    // Gives a history song that matches no library song id 0, and an empty
    // title the path's stem, else "Unknown song".
    static void unlinkHistorySong(Song& song);
    // Loads the queue entry at `position` as the current performance,
    // stopped; the queue must not need to take back a current performance.
    void loadQueueEntry(std::size_t position);
    // Makes the numbered `prepared` the library, with its indexes and song
    // counter, and rebuilds the event around it; on success `prepared` holds
    // the old library. False, changing nothing, when the rebuilt event is
    // refused.
    bool swapInLibrary(PreparedLibrary& prepared);
    // swapInLibrary by the relinking table of `prepared`, for an event whose
    // songs are exact copies (songCopiesExact_): only the entries whose song
    // left or changed are touched. Cannot be refused.
    void relinkLibrary(PreparedLibrary& prepared);
    // pushHistory for an entry whose song is a copy of its library song, or
    // unlinked as unlinkHistorySong leaves it, and whose singer name is
    // trimmed and not empty.
    bool appendHistory(HistoryEntry entry);
    // The library's songs to change in place: the storage itself when the
    // model alone holds it, else a new copy that replaces it.
    std::vector<Song>& ownLibrary();

    std::uint32_t nextSongId_ = 1;
    std::uint32_t nextSingerId_ = 1;
    std::uint32_t nextQueueEntryId_ = 1;
    std::uint32_t nextHistoryEntryId_ = 1;
    // Never null, except in a model moved from.
    std::shared_ptr<std::vector<Song>> library_ = std::make_shared<std::vector<Song>>();
    // Positions into library_, ordered by song id.
    std::vector<std::size_t> idIndex_;
    // Positions into library_, ordered by path bytes (unsigned; a prefix
    // sorts first).
    std::vector<std::size_t> pathIndex_;
    std::uint64_t libraryRevision_ = newLibraryRevision();
    std::vector<Singer> singers_;
    SharedVector<QueueEntry> queue_;
    std::optional<QueueEntry> current_;
    // The queue as the last history snapshot saw it, holding its chunks, and
    // that snapshot's items: a capture reads only the chunks made since.
    mutable SharedVector<QueueEntry> capturedQueue_;
    mutable std::vector<SnapshotQueueItem> capturedItems_;
    SharedVector<HistoryEntry> history_;
    PlaybackStatus playbackStatus_ = PlaybackStatus::Stopped;
    double musicVolume_ = kDefaultMusicVolume;
    // True while every queue entry, the current performance and every
    // history entry with a song id carry an exact copy of the library song of
    // that id (all fields), no history entry without one has a library path,
    // and history singer names are trimmed and not empty, so that a library
    // replacement may relink them by id and look up only the paths new to
    // it. A song's fields updated in place, a song inserted with the path of
    // an unlinked history entry and a history entry pushed from outside make
    // it false; a replacement that looks every path up makes it true again.
    bool songCopiesExact_ = true;
};

}  // namespace jexo::core
