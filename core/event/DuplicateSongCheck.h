#pragma once

// Whether a song about to be queued for a singer is already in play: queued,
// current, or sung by that singer a short while ago. The operator is asked
// before such a song is queued.

#include <cstddef>
#include <cstdint>

#include "core/base/Records.h"
#include "core/event/EventModel.h"

namespace jexo::core {

// How many of the newest performances count as recent.
inline constexpr std::size_t kRecentPerformanceCount = 25;

// What the check found for a song and a singer.
struct DuplicateSongFindings {
    bool queuedForThisSinger = false;
    bool queuedForAnotherSinger = false;
    bool currentPerformance = false;
    bool recentlyPerformed = false;

    bool any() const {
        return queuedForThisSinger || queuedForAnotherSinger || currentPerformance ||
               recentlyPerformed;
    }
    bool operator==(const DuplicateSongFindings&) const = default;
};

// Songs compare by id only. Recent means among the newest
// kRecentPerformanceCount history entries, performed under this singer's id
// or under exactly their current name (a singer deleted and added again).
DuplicateSongFindings findDuplicateSong(const EventModel& model, std::uint32_t songId,
                                        const Singer& singer);

}  // namespace jexo::core
