/*
 * Keeps an event's song library, singers, queue and current performance, and reads the history.
 * The library is shared copy-on-write through ownLibrary and is indexed by two vectors of
 * positions, one sorted by id and one by path, so lookups can binary search. Every library change
 * takes a fresh process-wide revision. Queue entries and the current performance hold their own
 * copies of the song and the singer's name, which renaming updates and deleting removes. Failures
 * return 0 or false, and ids come from per-kind counters.
 */
#include "core/event/EventModel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <ranges>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/base/SoleOwner.h"
#include "core/base/Text.h"

namespace jexo::core {
namespace {

// Grows the capacity geometrically so that the next push_back or insert cannot
// fail; callers reserve every list they touch before changing any of them.
template <class T>
void reserveOneMore(std::vector<T>& list) {
    // Spare capacity already guarantees the next insertion.
    if (list.size() < list.capacity()) {
        return;
    }
    // Doubling is skipped when it would pass max_size. The floors of size + 1 and 4 cover that
    // case and the empty list, so capacity 0 becomes 4 and a full list of 4 becomes 8.
    const std::size_t doubled = list.size() <= list.max_size() / 2 ? list.size() * 2 : 0;
    list.reserve(std::max<std::size_t>({doubled, list.size() + 1, 4}));
}

// Moves list[from] so that it stands directly before the element now at
// `before` (list.size() for the end); the other elements keep their order.
template <class T>
void moveBefore(std::vector<T>& list, std::size_t from, std::size_t before) {
    const auto first = list.begin();
    if (before > from) {
        // Moving forward: [a b c d e] with from 1 and before 4 gives [a c d b e]. A `before` of
        // from or from + 1 leaves the list as it is.
        std::rotate(first + from, first + from + 1, first + before);
    } else if (before < from) {
        std::rotate(first + before, first + from, first + from + 1);
    }
}

}  // namespace

bool EventModel::operator==(const EventModel& other) const {
    // The songs are compared by content, so a copy that shares the library equals one that copied
    // it. The revision and songCopiesExact_ take no part.
    return nextSongId_ == other.nextSongId_ && nextSingerId_ == other.nextSingerId_ &&
           nextQueueEntryId_ == other.nextQueueEntryId_ &&
           nextHistoryEntryId_ == other.nextHistoryEntryId_ &&
           std::ranges::equal(songs(), other.songs()) && idIndex_ == other.idIndex_ &&
           pathIndex_ == other.pathIndex_ && singers_ == other.singers_ && queue_ == other.queue_ &&
           current_ == other.current_ && history_ == other.history_ &&
           playbackStatus_ == other.playbackStatus_ && musicVolume_ == other.musicVolume_;
}

std::uint64_t EventModel::newLibraryRevision() {
    static std::atomic<std::uint64_t> last{0};
    // One counter for all models, so two libraries never share a revision. The first value
    // returned is 1, and relaxed order is enough because only uniqueness matters.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t EventModel::insertSong(Song song) {
    // An empty path can never be indexed, so it is refused with id 0.
    if (song.path.empty()) {
        return 0;
    }
    const std::span<const Song> library = songs();
    const auto place =
        std::lower_bound(pathIndex_.begin(), pathIndex_.end(), std::string_view(song.path),
                         [library](std::size_t position, std::string_view path) {
                             return library[position].path < path;
                         });
    // A known path keeps its id and its place in both indexes; only the descriptive fields change.
    // ownLibrary copies a shared library before this write.
    if (place != pathIndex_.end() && library[*place].path == song.path) {
        Song& known = ownLibrary()[*place];
        known.title = std::move(song.title);
        known.artist = std::move(song.artist);
        known.format = std::move(song.format);
        known.cdgPath = std::move(song.cdgPath);
        // The event's copies of the song keep its old fields until the next
        // replacement of the library looks their paths up.
        songCopiesExact_ = false;
        libraryRevision_ = newLibraryRevision();
        return known.id;
    }
    // Adding needs a fresh id; updating did not.
    if (!isUsableModelId(nextSongId_)) {
        return 0;
    }
    const std::size_t position = library.size();
    std::vector<Song>& owned = ownLibrary();
    if (position >= owned.max_size() || position >= idIndex_.max_size()) {
        throw std::length_error("Media library is too large");
    }
    // The offset is taken before the reserves because reallocating pathIndex_ would invalidate
    // `place`.
    const auto pathOffset = place - pathIndex_.begin();
    reserveOneMore(owned);
    reserveOneMore(idIndex_);
    reserveOneMore(pathIndex_);
    // An unlinked history entry of this path stays unlinked until the next
    // replacement of the library looks its path up.
    if (std::ranges::any_of(history_, [&song](const HistoryEntry& entry) {
            return entry.song.id == 0 && entry.song.path == song.path;
        })) {
        songCopiesExact_ = false;
    }
    // The id is assigned only after every reserve has succeeded, so a throwing reserve leaves the
    // counter and all three lists unchanged.
    song.id = nextSongId_++;
    owned.push_back(std::move(song));
    // Ids only grow, so appending keeps the id index sorted.
    idIndex_.push_back(position);
    pathIndex_.insert(pathIndex_.begin() + pathOffset, position);
    libraryRevision_ = newLibraryRevision();
    return owned.back().id;
}

std::vector<Song>& EventModel::ownLibrary() {
    // Copy-on-write: other holders keep the old vector, and only this model sees the changes made
    // after the copy.
    if (!library_) {
        library_ = std::make_shared<std::vector<Song>>();
    } else if (!ownsAlone(library_)) {
        library_ = std::make_shared<std::vector<Song>>(*library_);
    }
    return *library_;
}

const Song* EventModel::findSong(std::uint32_t songId) const {
    if (songId == 0) {
        return nullptr;
    }
    // A library loaded or scanned in one go numbers its songs 1..n in
    // order, and ids are unique: the song at position id - 1 is the one
    // when it has that id.
    const std::vector<Song>& songs = *library_;
    // For example, id 5 in a library of 10 checks position 4. If a replaced or inserted song broke
    // the 1..n numbering, the binary search over idIndex_ decides.
    if (songId <= songs.size() && songs[songId - 1].id == songId) {
        return &songs[songId - 1];
    }
    const auto place = std::lower_bound(
        idIndex_.begin(), idIndex_.end(), songId,
        [this](std::size_t position, std::uint32_t id) { return (*library_)[position].id < id; });
    if (place == idIndex_.end() || (*library_)[*place].id != songId) {
        return nullptr;
    }
    return &(*library_)[*place];
}

const Song* EventModel::findSongByPath(std::string_view path) const {
    const auto place =
        std::lower_bound(pathIndex_.begin(), pathIndex_.end(), path,
                         [this](std::size_t position, std::string_view wanted) {
                             return std::string_view((*library_)[position].path) < wanted;
                         });
    if (place == pathIndex_.end() || (*library_)[*place].path != path) {
        return nullptr;
    }
    return &(*library_)[*place];
}

std::uint32_t EventModel::addSinger(std::string_view name) {
    // Both the singer cap and the id counter are checked before anything changes, so a refusal
    // adds nothing.
    if (singers_.size() >= kMaxSingers || !isUsableModelId(nextSingerId_)) {
        return 0;
    }
    std::string trimmed = trimAsciiWhitespace(name);
    // A blank name falls back to "Singer" rather than being refused. renameSinger, by contrast,
    // refuses a blank name.
    if (trimmed.empty()) {
        trimmed = "Singer";
    }
    if (!fitsTextCap(trimmed, kMaxSingerNameBytes)) {
        return 0;
    }
    singers_.push_back(Singer{nextSingerId_, std::move(trimmed)});
    return nextSingerId_++;
}

bool EventModel::renameSinger(std::uint32_t singerId, std::string_view name) {
    const std::string trimmed = trimAsciiWhitespace(name);
    // The name is checked before the lookup, so an invalid name changes nothing even for a known
    // singer.
    if (trimmed.empty() || !fitsTextCap(trimmed, kMaxSingerNameBytes)) {
        return false;
    }
    const auto singer = findSingerEntry(singerId);
    if (singer == singers_.end()) {
        return false;
    }
    singer->name = trimmed;
    // The queued entries and the current performance follow the new name. History entries keep the
    // name they were sung under.
    queue_.editWhere([singerId](const QueueEntry& entry) { return entry.singerId == singerId; },
                     [&trimmed](QueueEntry& entry) { entry.singer = trimmed; });
    if (current_ && current_->singerId == singerId) {
        current_->singer = trimmed;
    }
    return true;
}

bool EventModel::deleteSinger(std::uint32_t singerId) {
    const auto singer = findSingerEntry(singerId);
    if (singer == singers_.end()) {
        return false;
    }
    singers_.erase(singer);
    // The singer's queued entries go with them, and a current performance of theirs is cleared.
    // The history is left as it is.
    queue_.eraseIf([singerId](const QueueEntry& entry) { return entry.singerId == singerId; });
    if (current_ && current_->singerId == singerId) {
        clearCurrent();
    }
    return true;
}

bool EventModel::moveSingerBefore(std::uint32_t singerId, std::uint32_t beforeSingerId) {
    // Moving a singer before itself succeeds without any lookup, even for an unknown id.
    if (singerId == beforeSingerId) {
        return true;
    }
    const auto singer = findSingerEntry(singerId);
    if (singer == singers_.end()) {
        return false;
    }
    auto before = singers_.end();
    // Id 0 means the end of the list.
    if (beforeSingerId != 0) {
        before = findSingerEntry(beforeSingerId);
        if (before == singers_.end()) {
            return false;
        }
    }
    moveBefore(singers_, singer - singers_.begin(), before - singers_.begin());
    return true;
}

bool EventModel::setSingerState(std::uint32_t singerId, SingerState state) {
    const auto singer = findSingerEntry(singerId);
    if (singer == singers_.end() || !isKnownSingerState(state)) {
        return false;
    }
    singer->state = state;
    return true;
}

const Singer* EventModel::findSinger(std::uint32_t singerId) const {
    const auto singer = std::find_if(singers_.begin(), singers_.end(),
                                     [singerId](const Singer& s) { return s.id == singerId; });
    return singer == singers_.end() ? nullptr : &*singer;
}

std::uint32_t EventModel::enqueueForSinger(std::uint32_t songId, std::uint32_t singerId) {
    if (queue_.size() >= kMaxQueueEntries) {
        return 0;
    }
    const Song* song = findSong(songId);
    if (song == nullptr) {
        return 0;
    }
    const Singer* singer = findSinger(singerId);
    if (singer == nullptr || !isUsableModelId(nextQueueEntryId_)) {
        return 0;
    }
    // The entry copies the song and the singer's name as they are now, so later changes to the
    // library do not reach it.
    queue_.push_back(QueueEntry{nextQueueEntryId_, singerId, *song, singer->name});
    return nextQueueEntryId_++;
}

std::uint32_t EventModel::enqueue(std::uint32_t songId, std::string_view singerName) {
    // These checks repeat those of addSinger and enqueueForSinger, so a refusal happens before a
    // singer is added. addSinger can still refuse an over-long name, and then nothing was added.
    if (findSong(songId) == nullptr || singers_.size() >= kMaxSingers ||
        queue_.size() >= kMaxQueueEntries || !isUsableModelId(nextSingerId_) ||
        !isUsableModelId(nextQueueEntryId_)) {
        return 0;
    }
    const std::uint32_t singerId = addSinger(singerName);
    if (singerId == 0) {
        return 0;
    }
    // After the checks above only memory exhaustion can stop the queueing; the
    // new singer must not outlive it.
    try {
        return enqueueForSinger(songId, singerId);
    } catch (...) {
        // addSinger appended the singer last and took singerId from the counter, so popping it and
        // restoring the counter undoes it exactly.
        singers_.pop_back();
        nextSingerId_ = singerId;
        throw;
    }
}

bool EventModel::moveQueuedEntry(std::uint32_t queueEntryId, std::int32_t direction) {
    if (direction == 0) {
        return false;
    }
    // Reading goes through a const reference; edit is called only on the two slots being swapped.
    // findQueueEntry returns size() for an unknown id, which lands on end().
    const SharedVector<QueueEntry>& entries = queue_;
    const auto entry = entries.begin() + findQueueEntry(queueEntryId);
    if (entry == entries.end()) {
        return false;
    }
    const auto sameSinger = [singerId = entry->singerId](const QueueEntry& other) {
        return other.singerId == singerId;
    };
    auto partner = entries.end();
    if (direction > 0) {
        partner = std::find_if(entry + 1, entries.end(), sameSinger);
    } else {
        const auto earlier =
            std::find_if(std::make_reverse_iterator(entry), entries.rend(), sameSinger);
        if (earlier != entries.rend()) {
            // base() of a reverse iterator points one past the element it shows, so prev gives the
            // match itself.
            partner = std::prev(earlier.base());
        }
    }
    if (partner == entries.end()) {
        return false;
    }
    const auto from = entry - entries.begin();
    const auto to = partner - entries.begin();
    // Only the two entries of this singer trade places. The other singers' entries between them
    // stay where they are.
    std::swap(queue_.edit(static_cast<std::size_t>(from)),
              queue_.edit(static_cast<std::size_t>(to)));
    return true;
}

bool EventModel::moveQueuedEntryToTop(std::uint32_t queueEntryId) {
    std::size_t hole = findQueueEntry(queueEntryId);
    if (hole == queue_.size()) {
        return false;
    }
    SharedVector<QueueEntry>& queue = queue_;
    const std::uint32_t singerId = queue[hole].singerId;
    // One backward walk does what repeated exchanges with the nearest earlier
    // entry would: each earlier entry of the singer slides into the place of
    // the next one, and the moved entry lands in the first place.
    const std::size_t start = hole;
    QueueEntry moving = std::move(queue.edit(hole));
    // Walk example: the singer's entries at 1, 4 and 6, moving 6. Position 6 takes entry 4,
    // position 4 takes entry 1, and position 1 takes the moved entry. The singer's order becomes
    // old 6, old 1, old 4.
    for (std::size_t i = start; i-- > 0;) {
        if (queue[i].singerId == singerId) {
            queue.edit(hole) = std::move(queue.edit(i));
            hole = i;
        }
    }
    queue.edit(hole) = std::move(moving);
    // False when no earlier entry of the singer exists: the entry is put back where it was.
    return hole != start;
}

bool EventModel::moveQueuedEntryToSingerBefore(std::uint32_t queueEntryId, std::uint32_t singerId,
                                               std::uint32_t beforeQueueEntryId) {
    const Singer* singer = findSinger(singerId);
    if (singer == nullptr) {
        return false;
    }
    // The singer is checked first, so even a move before itself fails for an unknown singer.
    if (queueEntryId == beforeQueueEntryId) {
        return true;
    }
    const SharedVector<QueueEntry>& entries = queue_;
    const std::size_t from = findQueueEntry(queueEntryId);
    if (from == entries.size()) {
        return false;
    }
    std::size_t before = entries.size();
    if (beforeQueueEntryId != 0) {
        before = findQueueEntry(beforeQueueEntryId);
        if (before == entries.size() || entries[before].singerId != singerId) {
            return false;
        }
    } else {
        // With no target entry, the entry goes directly after the singer's last other entry. If
        // the singer has none, `before` stays at the end of the queue.
        for (std::size_t i = entries.size(); i-- > 0;) {
            if (i != from && entries[i].singerId == singerId) {
                before = i + 1;
                break;
            }
        }
    }
    std::string name = singer->name;
    QueueEntry moved = queue_[from];
    moved.singerId = singerId;
    moved.singer = std::move(name);
    queue_.erase(from);
    // Erasing shifts later positions down by one. With from 2 and before 5, the entry is inserted
    // at 4, which is directly before the entry that stood at 5.
    queue_.insert(before > from ? before - 1 : before, std::move(moved));
    return true;
}

bool EventModel::removeQueuedEntry(std::uint32_t queueEntryId) {
    const std::size_t position = findQueueEntry(queueEntryId);
    if (position == queue_.size()) {
        return false;
    }
    queue_.erase(position);
    return true;
}

void EventModel::clearQueue() { queue_.assign({}); }

bool EventModel::activateQueuedEntry(std::uint32_t queueEntryId) {
    const std::size_t position = findQueueEntry(queueEntryId);
    if (position == queue_.size()) {
        return false;
    }
    QueueEntry activated = queue_[position];
    queue_.erase(position);
    // The queue loses the activated entry and gains the old performance, so its size never grows.
    if (current_) {
        // The old performance takes the head and the entries before the
        // activated one shift into its place, so the queue never grows.
        queue_.insert(0, std::move(*current_));
    }
    current_ = std::move(activated);
    // A newly activated performance always starts stopped.
    playbackStatus_ = PlaybackStatus::Stopped;
    return true;
}

std::vector<Singer>::iterator EventModel::findSingerEntry(std::uint32_t singerId) {
    return std::find_if(singers_.begin(), singers_.end(),
                        [singerId](const Singer& s) { return s.id == singerId; });
}

std::size_t EventModel::findQueueEntry(std::uint32_t queueEntryId) const {
    const auto entry =
        std::find_if(queue_.begin(), queue_.end(),
                     [queueEntryId](const QueueEntry& e) { return e.id == queueEntryId; });
    // Returns queue_.size() when no entry has the id, which callers treat as not found.
    return static_cast<std::size_t>(entry - queue_.begin());
}

}  // namespace jexo::core
