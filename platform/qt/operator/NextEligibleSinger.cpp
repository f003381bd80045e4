#include "platform/qt/operator/NextEligibleSinger.h"

#include <cstddef>
#include <limits>

#include "core/event/IdHashMap.h"

namespace JexoWindows {

const jexo::core::QueueEntry* findNextEligibleSinger(const jexo::core::EventModel& model,
                                                     const SingerStateMap& singerStates) {
    const auto singers = model.singers();
    // Rotation place of each eligible singer; the queue entry of the lowest
    // place wins, and its first entry in play order is the one met first.
    jexo::core::IdHashMap<std::size_t> place(singers.size());
    std::size_t firstEligible = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < singers.size(); ++i) {
        const auto state = singerStates.find(singers[i].id);
        if (state != singerStates.end() &&
            (state->second == "Away" || state->second == "Skipped")) {
            continue;
        }
        place.insert(singers[i].id, i);
        if (firstEligible == std::numeric_limits<std::size_t>::max()) firstEligible = i;
    }
    const jexo::core::QueueEntry* best = nullptr;
    std::size_t bestPlace = std::numeric_limits<std::size_t>::max();
    for (const jexo::core::QueueEntry& entry : model.queue()) {
        const std::size_t* found = place.find(entry.singerId);
        if (found == nullptr || *found >= bestPlace) continue;
        best = &entry;
        bestPlace = *found;
        if (bestPlace == firstEligible) break;
    }
    return best;
}

}  // namespace JexoWindows
