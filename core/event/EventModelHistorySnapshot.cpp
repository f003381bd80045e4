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
    snapshot.queue.reserve(queue_->size());
    for (const QueueEntry& entry : *queue_) {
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

    IdHashMap<bool> entryIds(snapshot.queue.size() + 1);
    std::int64_t highestEntryId = 0;
    const auto adopt = [&](const SnapshotQueueItem& item) -> std::optional<QueueEntry> {
        const std::string* const* singerName = singerNames.find(item.singerId);
        const Song* song = findSong(item.songId);
        if (singerName == nullptr || song == nullptr || item.queueEntryId < 1 ||
            !entryIds.insert(item.queueEntryId, true)) {
            return std::nullopt;
        }
        highestEntryId = std::max<std::int64_t>(highestEntryId, item.queueEntryId);
        return QueueEntry{item.queueEntryId, item.singerId, *song, **singerName};
    };
    std::vector<QueueEntry> queue;
    queue.reserve(snapshot.queue.size());
    for (const SnapshotQueueItem& item : snapshot.queue) {
        std::optional<QueueEntry> entry = adopt(item);
        if (!entry) {
            return false;
        }
        queue.push_back(std::move(*entry));
    }
    std::optional<QueueEntry> current;
    if (snapshot.current) {
        current = adopt(*snapshot.current);
        if (!current) {
            return false;
        }
    }

    if (snapshot.nextSingerId <= highestSingerId || snapshot.nextQueueEntryId <= highestEntryId) {
        return false;
    }
    // No step may take away a performance that is playing or paused.
    if (playbackStatus_ != PlaybackStatus::Stopped && !current) {
        return false;
    }

    raiseCounter(nextSingerId_, snapshot.nextSingerId);
    raiseCounter(nextQueueEntryId_, snapshot.nextQueueEntryId);
    singers_ = std::move(snapshot.singers);
    queue_.assign(std::move(queue));
    current_ = std::move(current);
    return true;
}

}  // namespace jexo::core
