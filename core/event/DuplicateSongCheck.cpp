/*
 * Collects, for one song id, whether it is queued for this singer, queued for someone else, being
 * performed now by anyone, or among the newest history entries sung under this singer's id or
 * current name. Each finding is set independently, so several can be true at once.
 */
#include "core/event/DuplicateSongCheck.h"

#include <algorithm>

namespace jexo::core {

DuplicateSongFindings findDuplicateSong(const EventModel& model, std::uint32_t songId,
                                        const Singer& singer) {
    DuplicateSongFindings findings;
    for (const QueueEntry& entry : model.queue()) {
        if (entry.song.id != songId) continue;
        if (entry.singerId == singer.id) {
            findings.queuedForThisSinger = true;
        } else {
            findings.queuedForAnotherSinger = true;
        }
    }
    const auto& current = model.current();
    findings.currentPerformance = current && current->song.id == songId;
    const auto& history = model.history();
    // The newest entries are at the end of the history. min keeps a short history whole; a history
    // of 10 entries is searched in full.
    const std::size_t recent = std::min(history.size(), kRecentPerformanceCount);
    findings.recentlyPerformed =
        std::any_of(history.end() - static_cast<std::ptrdiff_t>(recent), history.end(),
                    [&](const HistoryEntry& entry) {
                        return entry.song.id == songId &&
                               (entry.singerId == singer.id || entry.singer == singer.name);
                    });
    return findings;
}

}  // namespace jexo::core
