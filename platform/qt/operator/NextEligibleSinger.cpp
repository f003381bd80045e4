#include "platform/qt/operator/NextEligibleSinger.h"

#include <cstddef>

#include "core/event/IdHashMap.h"

namespace JexoWindows {
namespace {

bool isPassedOver(const SingerStateMap& singerStates, std::uint32_t singerId) {
    const auto state = singerStates.find(singerId);
    return state != singerStates.end() && (state->second == "Away" || state->second == "Skipped");
}

}  // namespace

const jexo::core::QueueEntry* findNextEligibleSinger(const jexo::core::EventModel& model,
                                                     const SingerStateMap& singerStates) {
    const auto singers = model.singers();
    const auto queue = model.queue();
    std::size_t first = 0;
    while (first < singers.size() && isPassedOver(singerStates, singers[first].id)) ++first;
    if (first == singers.size()) return nullptr;

    // Nearly always the first eligible singer has a song queued, and it is
    // found without looking at anyone else.
    for (const jexo::core::QueueEntry& entry : queue) {
        if (entry.singerId == singers[first].id) return &entry;
    }
    // Otherwise each singer's first entry, from one pass over the queue, and
    // the first eligible singer after that who has one.
    jexo::core::IdHashMap<const jexo::core::QueueEntry*> firstEntry(singers.size());
    for (const jexo::core::QueueEntry& entry : queue) firstEntry.insert(entry.singerId, &entry);
    for (std::size_t i = first + 1; i < singers.size(); ++i) {
        if (isPassedOver(singerStates, singers[i].id)) continue;
        if (const auto* const* found = firstEntry.find(singers[i].id)) return *found;
    }
    return nullptr;
}

}  // namespace JexoWindows
