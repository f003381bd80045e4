// Rotation, current performance and history of EventModel.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <ratio>
#include <utility>

#include "core/base/Text.h"
#include "core/event/EventModel.h"

namespace jexo::core {
namespace {

// The last path component without its extension.
std::string pathStem(const std::string& path) {
    // For example "songs/Track 01.cdg" gives "Track 01", and a path ending in a separator or an
    // empty path gives an empty string, which unlinkHistorySong then replaces.
    return std::filesystem::path(path).stem().string();
}

}  // namespace

// Read in 100-nanosecond units.
double secondsSince1970() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    // The cast truncates the clock's count toward zero in ticks of one ten-millionth of a second,
    // so 15 000 000 ticks read as 1.5 seconds.
    const auto ticks =
        std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 gives zero rather than a negative time, which finishCurrentAt and
    // appendHistoryRecord would reject.
    return std::max(0.0, static_cast<double>(ticks.count()) / 10000000.0);
}

bool EventModel::pushHistory(HistoryEntry entry) {
    // The flag is cleared only after a successful append, so a refused entry leaves it as it was.
    if (!appendHistory(std::move(entry))) {
        return false;
    }
    // An entry from outside may carry any song and name.
    songCopiesExact_ = false;
    return true;
}

bool EventModel::appendHistory(HistoryEntry entry) {
    // The id check comes before any change, so a refusal leaves history and the counter untouched.
    if (!isUsableModelId(nextHistoryEntryId_)) {
        return false;
    }
    entry.id = nextHistoryEntryId_;
    if (history_.size() >= kMaxHistoryEntries) {
        // When the list is full this drops the oldest entries down to one below the cap; with a
        // cap of N and N entries it erases one, and the push brings it back to N.
        history_.erase(0, history_.size() - (kMaxHistoryEntries - 1));
    }
    history_.push_back(std::move(entry));
    ++nextHistoryEntryId_;
    return true;
}

bool EventModel::advance() {
    // The current entry goes into history even when the queue turns out empty, so a false result
    // can still mean current was finished.
    if (!finishCurrent(secondsSince1970())) {
        return false;
    }
    if (queue_.empty()) {
        playbackStatus_ = PlaybackStatus::Stopped;
        return false;
    }
    loadQueueEntry(0);
    return true;
}

bool EventModel::advanceForSinger(std::uint32_t singerId) {
    if (findSinger(singerId) == nullptr) {
        return false;
    }
    // Both lookups run before finishCurrent, so an unknown singer or one with nothing queued
    // leaves current untouched.
    const auto first = std::find_if(queue_.begin(), queue_.end(), [singerId](const QueueEntry& e) {
        return e.singerId == singerId;
    });
    if (first == queue_.end()) {
        return false;
    }
    // finishCurrent changes only current and history, so this position still names the same queue
    // entry afterwards.
    const std::size_t position = first - queue_.begin();
    if (!finishCurrent(secondsSince1970())) {
        return false;
    }
    loadQueueEntry(position);
    return true;
}

bool EventModel::previous() {
    // The newest history entry whose singer still exists and whose song id still maps to the same
    // path; unlinked entries with id 0 are skipped.
    const auto taken =
        std::find_if(history_.rbegin(), history_.rend(), [this](const HistoryEntry& h) {
            const Song* song = findSong(h.song.id);
            return findSinger(h.singerId) != nullptr && song != nullptr &&
                   song->path == h.song.path;
        });
    if (taken == history_.rend() || !queueCanTakeBackCurrent() ||
        !isUsableModelId(nextQueueEntryId_)) {
        return false;
    }
    QueueEntry entry{nextQueueEntryId_, taken->singerId, taken->song,
                     findSinger(taken->singerId)->name};
    // Converts the reverse iterator to an index: for the last entry, std::next(rbegin()).base() is
    // end() - 1, giving size - 1.
    const auto position = std::next(taken).base() - history_.begin();
    // The entry is built from `taken` first, because erasing history would invalidate it; the
    // capacity check above keeps this insert within the queue cap.
    returnCurrentToQueueHead();
    history_.erase(static_cast<std::size_t>(position));
    current_ = std::move(entry);
    ++nextQueueEntryId_;
    playbackStatus_ = PlaybackStatus::Stopped;
    return true;
}

bool EventModel::replayHistoryEntry(std::uint32_t historyEntryId, std::uint32_t singerId) {
    const auto played =
        std::find_if(history_.begin(), history_.end(),
                     [historyEntryId](const HistoryEntry& h) { return h.id == historyEntryId; });
    const Singer* singer = findSinger(singerId);
    if (played == history_.end() || singer == nullptr) {
        return false;
    }
    const Song* song = findSong(played->song.id);
    if (song == nullptr || song->path != played->song.path) {
        return false;
    }
    // Asking for what is already current only stops it, without using a new queue id.
    if (current_ && current_->singerId == singerId && current_->song.id == song->id &&
        current_->song.path == song->path) {
        playbackStatus_ = PlaybackStatus::Stopped;
        return true;
    }
    if (!queueCanTakeBackCurrent() || !isUsableModelId(nextQueueEntryId_)) {
        return false;
    }
    QueueEntry entry{nextQueueEntryId_, singerId, *song, singer->name};
    returnCurrentToQueueHead();
    current_ = std::move(entry);
    ++nextQueueEntryId_;
    playbackStatus_ = PlaybackStatus::Stopped;
    return true;
}

bool EventModel::restoreCurrent(std::uint32_t songId, std::uint32_t singerId) {
    const Song* song = findSong(songId);
    const Singer* singer = findSinger(singerId);
    if (song == nullptr || singer == nullptr || !isUsableModelId(nextQueueEntryId_)) {
        return false;
    }
    // Any previous current is dropped, not returned to the queue or written to history.
    current_ = QueueEntry{nextQueueEntryId_, singerId, *song, singer->name};
    ++nextQueueEntryId_;
    playbackStatus_ = PlaybackStatus::Stopped;
    return true;
}

bool EventModel::restoreHistoryEntry(std::uint32_t songId, std::int32_t singerId,
                                     std::string_view singerName, double playedAt) {
    const Song* song = findSong(songId);
    if (song == nullptr) {
        return false;
    }
    // The song is found by id here, but appendHistoryRecord then matches it again by path.
    return appendHistoryRecord(*song, singerId, singerName, playedAt);
}

bool EventModel::appendHistoryRecord(Song song, std::int32_t singerId, std::string_view singerName,
                                     double playedAt) {
    if (song.path.empty() || singerId < 0 ||
        static_cast<std::uint32_t>(singerId) > kMaxStoredSingerId || !std::isfinite(playedAt) ||
        playedAt < 0.0 || !isUsableModelId(nextHistoryEntryId_)) {
        return false;
    }
    // Library paths are unique, so the song with the same id and path is also
    // the one found by path alone.
    if (const Song* known = findSongByPath(song.path)) {
        song = *known;
    } else {
        unlinkHistorySong(song);
    }
    // The conversion is safe only because negative ids were refused above.
    const auto id = static_cast<std::uint32_t>(singerId);
    std::string name = trimAsciiWhitespace(singerName);
    // The name falls back to the singer's stored name, then to "Singer".
    if (name.empty()) {
        const Singer* singer = findSinger(id);
        name = singer != nullptr ? singer->name : "Singer";
    }
    // Caps are checked after the library copy or fallback title replaces the song, since either
    // can change its size.
    if (!songFitsCaps(song) || !fitsTextCap(name, kMaxSingerNameBytes)) {
        return false;
    }
    return appendHistory(HistoryEntry{0, id, std::move(song), std::move(name), playedAt});
}

void EventModel::unlinkHistorySong(Song& song) {
    // An id of 0 marks an entry that no longer points into the library; previous skips such
    // entries.
    song.id = 0;
    if (song.title.empty()) {
        song.title = pathStem(song.path);
    }
    if (song.title.empty()) {
        song.title = "Unknown song";
    }
}

// The id counters and volume are kept, so ids handed out after a reset never repeat earlier ones.
void EventModel::resetEvent() {
    singers_.clear();
    queue_.assign({});
    current_.reset();
    history_.assign({});
    playbackStatus_ = PlaybackStatus::Stopped;
}

void EventModel::clearCurrent() {
    current_.reset();
    playbackStatus_ = PlaybackStatus::Stopped;
}

void EventModel::pausePlayback() {
    // Pausing a stopped or already paused performance changes nothing.
    if (playbackStatus_ == PlaybackStatus::Playing) {
        playbackStatus_ = PlaybackStatus::Paused;
    }
}

bool EventModel::setPlaybackStatus(PlaybackStatus status) {
    if (!statusFitsCurrent(status, current_.has_value())) {
        return false;
    }
    playbackStatus_ = status;
    return true;
}

void EventModel::setMusicVolume(double volume) {
    if (std::isfinite(volume)) {
        // Out-of-range values are pulled in: 1.7 becomes 1.0 and -0.2 becomes 0.0; NaN and
        // infinities are ignored.
        musicVolume_ = std::clamp(volume, 0.0, 1.0);
    }
}

bool EventModel::statusFitsCurrent(PlaybackStatus status, bool hasCurrent) {
    switch (status) {
        case PlaybackStatus::Stopped:
            return true;
        case PlaybackStatus::Playing:
        case PlaybackStatus::Paused:
            return hasCurrent;
    }
    // Reached only for values outside the three enumerators, such as an integer cast to the enum.
    return false;
}

bool EventModel::queueCanTakeBackCurrent() const {
    // A full queue blocks only when there is a current entry that would have to go back into it.
    return !current_ || queue_.size() < kMaxQueueEntries;
}

void EventModel::returnCurrentToQueueHead() {
    if (current_) {
        queue_.insert(0, std::move(*current_));
        current_.reset();
    }
}

bool EventModel::finishCurrentAt(double playedAt) {
    if (!std::isfinite(playedAt) || playedAt < 0 || !finishCurrent(playedAt)) {
        return false;
    }
    // Status becomes Stopped even when there was no current entry to finish.
    playbackStatus_ = PlaybackStatus::Stopped;
    return true;
}

bool EventModel::finishCurrentAndActivate(std::uint32_t queueEntryId, double playedAt) {
    // Every check runs before finishCurrentAt, so a call that would fail leaves current in place;
    // findQueueEntry reports a missing id as queue_.size().
    if (findQueueEntry(queueEntryId) == queue_.size() || !std::isfinite(playedAt) || playedAt < 0 ||
        (current_ && !isUsableModelId(nextHistoryEntryId_))) {
        return false;
    }
    return finishCurrentAt(playedAt) && activateQueuedEntry(queueEntryId);
}

bool EventModel::finishCurrent(double playedAt) {
    if (!current_) {
        return true;
    }
    HistoryEntry finished{0, current_->singerId, current_->song, current_->singer, playedAt};
    // Current is reset only after the history append succeeds, so a failure keeps it.
    if (!appendHistory(std::move(finished))) {
        return false;
    }
    current_.reset();
    return true;
}

void EventModel::loadQueueEntry(std::size_t position) {
    // The position must be below queue_.size(); each caller ensures this, and the copy is taken
    // before the erase.
    current_ = queue_[position];
    queue_.erase(position);
    playbackStatus_ = PlaybackStatus::Stopped;
}

}  // namespace jexo::core
