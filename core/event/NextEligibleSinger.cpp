#include "core/event/NextEligibleSinger.h"

#include <cstddef>

#include "core/event/IdHashMap.h"

namespace jexo::core {
namespace {

constexpr std::size_t kScanBeforeGathering = 64;

bool isPassedOver(const Singer& singer) { return singer.state != SingerState::Ready; }

}  // namespace

const QueueEntry* findNextEligibleSinger(const EventModel& model) {
    const auto singers = model.singers();
    const auto& queue = model.queue();
    std::size_t first = 0;
    while (first < singers.size() && isPassedOver(singers[first])) ++first;
    if (first == singers.size()) return nullptr;

    // Nearly always the first eligible singer has a song near the front of
    // the queue and the scan stops there. Past the first few entries it is
    // worth noting each singer's first entry on the way, so that the one
    // pass also gathers what the singers after them need.
    // The walks go by iterator: a place looked up in the chunked queue costs
    // a search of its chunks.
    const std::uint32_t firstId = singers[first].id;
    IdHashMap<const QueueEntry*> firstEntry;
    bool gathering = false;
    std::size_t scanned = 0;
    for (auto entry = queue.begin(); entry != queue.end(); ++entry, ++scanned) {
        if (entry->singerId == firstId) return &*entry;
        if (!gathering && scanned >= kScanBeforeGathering) {
            firstEntry = IdHashMap<const QueueEntry*>(singers.size());
            for (auto earlier = queue.begin(); earlier != entry; ++earlier) {
                firstEntry.insert(earlier->singerId, &*earlier);
            }
            gathering = true;
        }
        if (gathering) firstEntry.insert(entry->singerId, &*entry);
    }
    if (!gathering) {
        for (const QueueEntry& entry : queue) firstEntry.insert(entry.singerId, &entry);
    }
    for (std::size_t i = first + 1; i < singers.size(); ++i) {
        if (isPassedOver(singers[i])) continue;
        if (const auto* const* found = firstEntry.find(singers[i].id)) return *found;
    }
    return nullptr;
}

std::vector<const Singer*> nextEligibleSingers(const EventModel& model,
                                               std::uint32_t upNextSingerId, std::size_t count) {
    std::vector<const Singer*> taken;
    if (count == 0) return taken;
    if (const Singer* upNext = upNextSingerId != 0 ? model.findSinger(upNextSingerId) : nullptr) {
        taken.push_back(upNext);
    }
    std::vector<const Singer*> candidates;
    for (const Singer& singer : model.singers()) {
        if (!isPassedOver(singer) && singer.id != upNextSingerId) candidates.push_back(&singer);
    }
    // The walk over the queue stops once the leading candidates that fill
    // the count are all known to have a song; a candidate without one is
    // known only at the queue's end.
    IdHashMap<bool> withSongs(candidates.size());
    std::size_t known = 0;
    const auto leadingKnown = [&] {
        while (known < candidates.size() && withSongs.contains(candidates[known]->id)) ++known;
        return taken.size() + known >= count || known == candidates.size();
    };
    bool complete = leadingKnown();
    for (auto entry = model.queue().begin(); !complete && entry != model.queue().end(); ++entry) {
        if (withSongs.insert(entry->singerId, true)) complete = leadingKnown();
    }
    for (const Singer* singer : candidates) {
        if (taken.size() == count) break;
        if (withSongs.contains(singer->id)) taken.push_back(singer);
    }
    return taken;
}

}  // namespace jexo::core
