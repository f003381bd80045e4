// Copying the event without its library, and installing such a copy again.

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/base/Text.h"
#include "core/event/EventModel.h"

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
    std::unordered_map<std::uint32_t, const std::string*> singerNames;
    singerNames.reserve(records.singers.size());
    for (Singer& singer : records.singers) {
        singer.name = trimAsciiWhitespace(singer.name);
        if (singer.id < 1 || singer.name.empty() || records.nextSingerId <= singer.id ||
            !isKnownSingerState(singer.state) ||
            !singerNames.emplace(singer.id, &singer.name).second) {
            return false;
        }
    }
    if (records.nextSingerId < 1) {
        return false;
    }

    std::unordered_set<std::uint32_t> entryIds;
    entryIds.reserve(records.queue.size() + 1);
    const auto adoptEntry = [&](QueueEntry& entry) {
        const auto singer = singerNames.find(entry.singerId);
        if (singer == singerNames.end() || entry.id < 1 || records.nextQueueEntryId <= entry.id ||
            !entryIds.insert(entry.id).second) {
            return false;
        }
        // Library paths are unique: matching by id and path, else by path,
        // finds the same song as matching by path alone.
        const Song* song = findSongByPath(entry.song.path);
        if (song == nullptr) {
            return false;
        }
        entry.song = *song;
        entry.singer = *singer->second;
        return true;
    };
    for (QueueEntry& entry : records.queue) {
        if (!adoptEntry(entry)) {
            return false;
        }
    }
    if (records.current && !adoptEntry(*records.current)) {
        return false;
    }

    std::unordered_set<std::uint32_t> historyIds;
    historyIds.reserve(records.history.size());
    for (HistoryEntry& entry : records.history) {
        entry.singer = trimAsciiWhitespace(entry.singer);
        if (entry.singer.empty()) {
            const auto singer = singerNames.find(entry.singerId);
            entry.singer = singer != singerNames.end() ? *singer->second : "Singer";
        }
        if (entry.id < 1 || records.nextHistoryEntryId <= entry.id ||
            !historyIds.insert(entry.id).second || entry.singerId > kInt32Max ||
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
