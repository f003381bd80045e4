// Capturing the state the operator history tracks, and installing it again.

#include <algorithm>
#include <span>
#include <unordered_map>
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
    // A chunk the last capture saw has the items it had then; only the
    // others, made by the changes since, are read entry by entry.
    std::unordered_map<const void*, std::size_t> seenAt;
    std::size_t offset = 0;
    capturedQueue_.forEachChunk([&](const void* chunk, std::span<const QueueEntry> entries) {
        seenAt.emplace(chunk, offset);
        offset += entries.size();
    });
    snapshot.queue.reserve(queue_.size());
    queue_.forEachChunk([&](const void* chunk, std::span<const QueueEntry> entries) {
        const auto seen = seenAt.find(chunk);
        if (seen == seenAt.end()) {
            for (const QueueEntry& entry : entries) {
                snapshot.queue.push_back(snapshotItem(entry));
            }
            return;
        }
        const auto first = capturedItems_.begin() + static_cast<std::ptrdiff_t>(seen->second);
        snapshot.queue.insert(snapshot.queue.end(), first,
                              first + static_cast<std::ptrdiff_t>(entries.size()));
    });
    SharedVector<QueueEntry> captured = queue_;
    capturedItems_ = snapshot.queue;
    capturedQueue_ = std::move(captured);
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
    // The model's entries carry their singer's present name, so a held entry
    // has the snapshot's name exactly when its singer keeps the name there.
    IdHashMap<const std::string*> modelNames(singers_.size());
    for (const Singer& singer : singers_) {
        modelNames.set(singer.id, &singer.name);
    }
    struct SnapshotSinger {
        const std::string* name = nullptr;
        bool keepsName = false;
    };
    IdHashMap<SnapshotSinger> snapshotSingers(snapshot.singers.size());
    std::int64_t highestSingerId = 0;
    for (Singer& singer : snapshot.singers) {
        singer.name = trimAsciiWhitespace(singer.name);
        const std::string* const* modelName = modelNames.find(singer.id);
        if (singer.id < 1 || singer.name.empty() || !isKnownSingerState(singer.state) ||
            !snapshotSingers.insert(
                singer.id, {&singer.name, modelName != nullptr && **modelName == singer.name})) {
            return false;
        }
        highestSingerId = std::max<std::int64_t>(highestSingerId, singer.id);
    }

    // Entries the model holds already move over as they are instead of being
    // built again from the library: a step at the model's limits changes a
    // few of many thousands. An entry counts as held only with the same
    // singer, song and name; `kFromCurrent` names the current performance.
    // An item found where the model holds it, counted from the front or from
    // the back of the queue, needs no index; the others, few after a step,
    // are found by one walk of the model's items. Those are the last
    // capture's while it saw every chunk the queue holds, as after every
    // command, so that the entries themselves are read only where they move.
    const SharedVector<QueueEntry>& entries = queue_;
    const auto chunksOf = [](const SharedVector<QueueEntry>& queue) {
        std::vector<const void*> chunks;
        queue.forEachChunk(
            [&chunks](const void* chunk, std::span<const QueueEntry>) { chunks.push_back(chunk); });
        return chunks;
    };
    const bool captured = chunksOf(capturedQueue_) == chunksOf(entries);
    std::vector<SnapshotQueueItem> read;
    if (!captured) {
        read.reserve(entries.size());
        for (const QueueEntry& entry : entries) {
            read.push_back(snapshotItem(entry));
        }
    }
    const std::span<const SnapshotQueueItem> heldItems =
        captured ? std::span<const SnapshotQueueItem>(capturedItems_)
                 : std::span<const SnapshotQueueItem>(read);

    const std::size_t kFromCurrent = entries.size();
    const std::size_t kBuilt = entries.size() + 1;
    const std::size_t count = snapshot.queue.size();
    const auto itemAt = [&](std::size_t k) -> const SnapshotQueueItem& {
        return k < count ? snapshot.queue[k] : *snapshot.current;
    };
    // With the length kept, every item may stand where the model holds it;
    // else only the runs that match from the front and from the back, which
    // never meet, so that no place of the model is taken twice.
    const bool sameLength = count == entries.size();
    const std::size_t shorter = std::min(count, entries.size());
    std::size_t frontRun = 0;
    std::size_t backRun = 0;
    if (!sameLength) {
        while (frontRun < shorter &&
               heldItems[frontRun].queueEntryId == snapshot.queue[frontRun].queueEntryId) {
            ++frontRun;
        }
        while (backRun < shorter - frontRun &&
               heldItems[entries.size() - 1 - backRun].queueEntryId ==
                   snapshot.queue[count - 1 - backRun].queueEntryId) {
            ++backRun;
        }
    }
    // Where each entry of the new queue, then the new current performance,
    // comes from: a held position, kFromCurrent, or kBuilt for the next of
    // `built`.
    std::vector<std::size_t> sources(count + (snapshot.current ? 1 : 0), kBuilt);
    // Sized for the items out of place, few after a step: a table for the
    // whole queue would be cleared on every undo and redo at the limits.
    std::size_t outOfPlace = shorter - frontRun - backRun + (count - shorter);
    if (sameLength) {
        outOfPlace = 0;
        for (std::size_t k = 0; k < count; ++k) {
            outOfPlace += heldItems[k].queueEntryId != snapshot.queue[k].queueEntryId ? 1 : 0;
        }
    }
    IdHashMap<std::size_t> misplaced(outOfPlace + (snapshot.current ? 1 : 0));
    std::int64_t highestEntryId = 0;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::uint32_t id = itemAt(k).queueEntryId;
        if (id < 1) {
            return false;
        }
        highestEntryId = std::max<std::int64_t>(highestEntryId, id);
        if (sameLength ? k < count && heldItems[k].queueEntryId == id : k < frontRun) {
            sources[k] = k;
        } else if (!sameLength && k < count && k >= count - backRun) {
            sources[k] = entries.size() - (count - k);
        } else if (!misplaced.insert(id, k)) {
            return false;
        }
    }
    if (misplaced.size() != 0) {
        // The model's ids are unique, so a misplaced id held where an item
        // stands in its place is an id the snapshot holds twice.
        const auto claimed = [&](std::size_t j) {
            return sameLength ? sources[j] == j : j < frontRun || j >= entries.size() - backRun;
        };
        for (std::size_t j = 0; j < heldItems.size(); ++j) {
            if (const std::size_t* k = misplaced.find(heldItems[j].queueEntryId)) {
                if (claimed(j)) {
                    return false;
                }
                sources[*k] = j;
            }
        }
        if (current_) {
            if (const std::size_t* k = misplaced.find(current_->id)) {
                sources[*k] = kFromCurrent;
            }
        }
    }

    std::vector<QueueEntry> built;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const SnapshotQueueItem& item = itemAt(k);
        const SnapshotSinger* singer = snapshotSingers.find(item.singerId);
        if (singer == nullptr) {
            return false;
        }
        const std::size_t source = sources[k];
        if (source != kBuilt && singer->keepsName) {
            const SnapshotQueueItem held =
                source == kFromCurrent ? snapshotItem(*current_) : heldItems[source];
            if (held.singerId == item.singerId && held.songId == item.songId) {
                continue;
            }
        }
        const Song* song = findSong(item.songId);
        if (song == nullptr) {
            return false;
        }
        built.push_back(QueueEntry{item.queueEntryId, item.singerId, *song, *singer->name});
        sources[k] = kBuilt;
    }

    if (snapshot.nextSingerId <= highestSingerId || snapshot.nextQueueEntryId <= highestEntryId) {
        return false;
    }
    // No step may take away a performance that is playing or paused.
    if (playbackStatus_ != PlaybackStatus::Stopped && !snapshot.current) {
        return false;
    }

    // Only the entries that are not held where they stand are replaced, so a
    // step copies the chunks it changes and not the whole queue: one by one
    // when the length stays, else the stretch between the longest runs of
    // entries that stay where they are at the front and at the back. Every
    // allocation comes before the model changes, so that memory exhaustion
    // leaves it as it was.
    std::size_t nextBuilt = 0;
    const auto take = [&](std::size_t source) {
        if (source == kBuilt) return std::move(built[nextBuilt++]);
        return source == kFromCurrent ? *current_ : entries[source];
    };
    SharedVector<QueueEntry> queue = queue_;
    if (count == entries.size()) {
        for (std::size_t i = 0; i < count; ++i) {
            if (sources[i] != i) {
                queue.edit(i) = take(sources[i]);
            }
        }
    } else {
        std::size_t front = 0;
        while (front < count && front < entries.size() && sources[front] == front) ++front;
        std::size_t back = 0;
        while (back < count - front && back < entries.size() - front &&
               sources[count - 1 - back] == entries.size() - 1 - back) {
            ++back;
        }
        std::vector<QueueEntry> middle;
        middle.reserve(count - front - back);
        for (std::size_t i = front; i < count - back; ++i) {
            middle.push_back(take(sources[i]));
        }
        queue.replace(front, entries.size() - back, std::move(middle));
    }
    std::optional<QueueEntry> current;
    if (snapshot.current) {
        current.emplace(take(sources.back()));
    }

    raiseCounter(nextSingerId_, snapshot.nextSingerId);
    raiseCounter(nextQueueEntryId_, snapshot.nextQueueEntryId);
    singers_ = std::move(snapshot.singers);
    queue_ = std::move(queue);
    current_ = std::move(current);
    return true;
}

}  // namespace jexo::core
