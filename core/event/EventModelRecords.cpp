// Copying the event without its library, and installing such a copy again.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/base/Text.h"
#include "core/event/EventModel.h"
#include "core/event/IdHashMap.h"

namespace jexo::core {

EventModelRecords EventModel::captureRecords() const {
    return EventModelRecords{
        nextSingerId_, nextQueueEntryId_,   nextHistoryEntryId_, singers_,    queue_.toVector(),
        current_,      history_.toVector(), playbackStatus_,     musicVolume_};
}

SharedEventRecords EventModel::shareRecords() const {
    return SharedEventRecords{singers_, queue_, current_, history_, playbackStatus_, musicVolume_};
}

bool EventModel::restoreRecords(EventModelRecords records) {
    if (records.singers.size() > kMaxSingers || records.queue.size() > kMaxQueueEntries ||
        records.history.size() > kMaxHistoryEntries) {
        return false;
    }

    // Entries are checked against the records' own singers, not the model's.
    IdHashMap<const std::string*> singerNames(records.singers.size());
    for (Singer& singer : records.singers) {
        singer.name = trimAsciiWhitespace(singer.name);
        if (singer.id < 1 || singer.name.empty() || records.nextSingerId <= singer.id ||
            !isKnownSingerState(singer.state) || !singerNames.insert(singer.id, &singer.name)) {
            return false;
        }
    }
    if (records.nextSingerId < 1) {
        return false;
    }

    // Ids in ascending order are distinct without a set, and the current
    // entry's is then looked for by halves; a queue as the model numbers it,
    // and as a recovered event is built, is in that order.
    const bool ascending = std::adjacent_find(records.queue.begin(), records.queue.end(),
                                              [](const QueueEntry& a, const QueueEntry& b) {
                                                  return a.id >= b.id;
                                              }) == records.queue.end();
    IdHashMap<bool> entryIds(ascending ? 0 : records.queue.size() + 1);
    const auto isNewEntryId = [&](const QueueEntry& entry, bool queued) {
        if (!ascending) {
            return entryIds.insert(entry.id, true);
        }
        return queued || !std::binary_search(
                             records.queue.begin(), records.queue.end(), entry,
                             [](const QueueEntry& a, const QueueEntry& b) { return a.id < b.id; });
    };
    const auto adoptEntry = [&](QueueEntry& entry, bool queued) {
        const std::string* const* singer = singerNames.find(entry.singerId);
        if (singer == nullptr || entry.id < 1 || records.nextQueueEntryId <= entry.id ||
            !isNewEntryId(entry, queued)) {
            return false;
        }
        // Library paths are unique: matching by id and path, else by path,
        // finds the same song as matching by path alone, and the id is
        // found without comparing paths.
        const Song* song = findSong(entry.song.id);
        if (song == nullptr || song->path != entry.song.path) {
            song = findSongByPath(entry.song.path);
        }
        if (song == nullptr) {
            return false;
        }
        entry.song = *song;
        entry.singer = **singer;
        return true;
    };
    for (QueueEntry& entry : records.queue) {
        if (!adoptEntry(entry, true)) {
            return false;
        }
    }
    if (records.current && !adoptEntry(*records.current, false)) {
        return false;
    }

    IdHashMap<bool> historyIds(records.history.size());
    for (HistoryEntry& entry : records.history) {
        entry.singer = trimAsciiWhitespace(entry.singer);
        if (entry.singer.empty()) {
            const std::string* const* singer = singerNames.find(entry.singerId);
            entry.singer = singer != nullptr ? **singer : "Singer";
        }
        if (entry.id < 1 || records.nextHistoryEntryId <= entry.id ||
            !historyIds.insert(entry.id, true) || entry.singerId > kInt32Max ||
            !std::isfinite(entry.playedAt) || entry.playedAt < 0.0) {
            return false;
        }
        if (const Song* song = findSongByPath(entry.song.path)) {
            entry.song = *song;
        } else if (entry.song.path.empty() || entry.song.title.empty()) {
            return false;
        } else {
            entry.song.id = 0;
        }
    }

    if (!std::isfinite(records.musicVolume)) {
        return false;
    }
    if (!statusFitsCurrent(records.playbackStatus, records.current.has_value())) {
        return false;
    }

    nextSingerId_ = records.nextSingerId;
    nextQueueEntryId_ = records.nextQueueEntryId;
    nextHistoryEntryId_ = records.nextHistoryEntryId;
    singers_ = std::move(records.singers);
    queue_.assign(std::move(records.queue));
    current_ = std::move(records.current);
    history_.assign(std::move(records.history));
    playbackStatus_ = records.playbackStatus;
    musicVolume_ = std::clamp(records.musicVolume, 0.0, 1.0);
    return true;
}

}  // namespace jexo::core
