#pragma once

// The choice of the next performance, shared by START, the up-next panel and
// the rotation badges, and the singers whose turns follow it, which the
// audience's waiting screen names.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/Records.h"
#include "core/event/EventModel.h"

namespace jexo::core {

// The first queued entry of the first singer in rotation order who is ready
// (neither away nor skipped) and has a queued song; null when there is none.
// The current performance has left the queue and is not looked at. At most
// one pass over the rotation and two over the queue.
const QueueEntry* findNextEligibleSinger(const EventModel& model);

// The singers of the coming turns in the order they will sing, at most
// `count`: the singer `upNextSingerId` (whose performance is up next, the
// current one waiting for START or findNextEligibleSinger's; 0 for none),
// then every other singer of the rotation who is ready and has a queued song,
// in rotation order. A singer who has sung moves to the bottom of the
// rotation, so after the singer up next the turns go down the rotation from
// its top. At most one pass over the rotation and one over the queue.
std::vector<const Singer*> nextEligibleSingers(const EventModel& model,
                                               std::uint32_t upNextSingerId, std::size_t count);

}  // namespace jexo::core
