// Capturing the state the operator history tracks, and installing it again.

#include <algorithm>
#include <utility>

#include "core/base/Text.h"
#include "core/event/EventModel.h"
#include "core/event/OperatorHistorySnapshot.h"

namespace jexo::core {
namespace {

// A counter past the signed range can give out no more ids, and neither can
// the largest signed value, so the clamp keeps its meaning.
std::int32_t snapshotCounter(std::uint32_t counter) {
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(counter, static_cast<std::uint32_t>(kInt32Max)));
}

SnapshotQueueItem snapshotItem(const QueueEntry& entry) {
    return SnapshotQueueItem{entry.id, entry.singerId, entry.song.id};
}

// Counters never go down: the larger of the model's and the snapshot's.
void raiseCounter(std::uint32_t& counter, std::int32_t floor) {
    if (static_cast<std::int64_t>(floor) > static_cast<std::int64_t>(counter)) {
        counter = static_cast<std::uint32_t>(floor);
    }
}

}  // namespace

OperatorHistorySnapshot EventModel::captureHistorySnapshot() const {
    OperatorHistorySnapshot snapshot;
    snapshot.nextSingerId = snapshotCounter(nextSingerId_);
    snapshot.nextQueueEntryId = snapshotCounter(nextQueueEntryId_);
    snapshot.singers = singers_;
    snapshot.queue.reserve(queue_.size());
    for (const QueueEntry& entry : queue_) {
        snapshot.queue.push_back(snapshotItem(entry));
    }
    if (current_) {
        snapshot.current = snapshotItem(*current_);
    }
    return snapshot;
}

bool EventModel::applyHistorySnapshot(OperatorHistorySnapshot snapshot) {
    if (snapshot.singers.size() > kMaxSingers || snapshot.queue.size() > kMaxQueueEntries) {
        return false;
    }

    // Entries are checked against the snapshot's own singers, not the model's.
    IdHashMap<const std::string*> singerNames(snapshot.singers.size());
    std::int64_t highestSingerId = 0;
    for (Singer& singer : snapshot.singers) {
        singer.name = trimAsciiWhitespace(singer.name);
        if (singer.id < 1 || singer.name.empty() || !isKnownSingerState(singer.state) ||
            !singerNames.insert(singer.id, &singer.name)) {
            return false;
        }
        highestSingerId = std::max<std::int64_t>(highestSingerId, singer.id);
    }

    // Entries the model holds already move over as they are instead of being
    // built again from the library: a step at the model's limits changes a
    // few of many thousands. An entry counts as held only with the same
    // singer, song and name; `kFromCurrent` names the current performance.
    const SharedVector<QueueEntry>& entries = queue_;
    const std::size_t kFromCurrent = entries.size();
    const std::size_t kBuilt = entries.size() + 1;
    IdHashMap<std::size_t> heldAt(entries.size() + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        heldAt.set(entries[i].id, i);
    }
    if (current_) {
        heldAt.set(current_->id, kFromCurrent);
    }

    IdHashMap<bool> entryIds(snapshot.queue.size() + 1);
    std::int64_t highestEntryId = 0;
    std::vector<QueueEntry> built;
    // Where each entry of the new queue, then the new current performance,
    // comes from: a held position, kFromCurrent, or kBuilt for the next of
    // `built`.
    std::vector<std::size_t> sources;
    sources.reserve(snapshot.queue.size() + 1);
    const auto adopt = [&](const SnapshotQueueItem& item) {
        const std::string* const* singerName = singerNames.find(item.singerId);
        if (singerName == nullptr || item.queueEntryId < 1 ||
            !entryIds.insert(item.queueEntryId, true)) {
            return false;
        }
        highestEntryId = std::max<std::int64_t>(highestEntryId, item.queueEntryId);
        if (const std::size_t* at = heldAt.find(item.queueEntryId)) {
            const QueueEntry& held = *at == kFromCurrent ? *current_ : entries[*at];
            if (held.singerId == item.singerId && held.song.id == item.songId &&
                held.singer == **singerName) {
                sources.push_back(*at);
                return true;
            }
        }
        const Song* song = findSong(item.songId);
        if (song == nullptr) {
            return false;
        }
        built.push_back(QueueEntry{item.queueEntryId, item.singerId, *song, **singerName});
        sources.push_back(kBuilt);
        return true;
    };
    for (const SnapshotQueueItem& item : snapshot.queue) {
        if (!adopt(item)) {
            return false;
        }
    }
    if (snapshot.current && !adopt(*snapshot.current)) {
        return false;
    }

    if (snapshot.nextSingerId <= highestSingerId || snapshot.nextQueueEntryId <= highestEntryId) {
        return false;
    }
    // No step may take away a performance that is playing or paused.
    if (playbackStatus_ != PlaybackStatus::Stopped && !snapshot.current) {
        return false;
    }

    // Only the stretch between the longest run of entries that stay where
    // they are at the front and at the back is replaced, so a step copies
    // the entries it changes and not the whole queue. Every allocation comes
    // before the model changes, so that memory exhaustion leaves it as it was.
    const std::size_t count = snapshot.queue.size();
    std::size_t front = 0;
    while (front < count && front < entries.size() && sources[front] == front) ++front;
    std::size_t back = 0;
    while (back < count - front && back < entries.size() - front &&
           sources[count - 1 - back] == entries.size() - 1 - back) {
        ++back;
    }
    std::size_t nextBuilt = 0;
    const auto take = [&](std::size_t source) {
        if (source == kBuilt) return std::move(built[nextBuilt++]);
        return source == kFromCurrent ? *current_ : entries[source];
    };
    std::vector<QueueEntry> middle;
    middle.reserve(count - front - back);
    for (std::size_t i = front; i < count - back; ++i) {
        middle.push_back(take(sources[i]));
    }
    std::optional<QueueEntry> current;
    if (snapshot.current) {
        current.emplace(take(sources.back()));
    }
    SharedVector<QueueEntry> queue = queue_;
    queue.replace(front, entries.size() - back, std::move(middle));

    raiseCounter(nextSingerId_, snapshot.nextSingerId);
    raiseCounter(nextQueueEntryId_, snapshot.nextQueueEntryId);
    singers_ = std::move(snapshot.singers);
    queue_ = std::move(queue);
    current_ = std::move(current);
    return true;
}

}  // namespace jexo::core
