#pragma once

// The choice of the next performance, shared by START, the up-next panel and
// the rotation badges.

#include "core/base/Records.h"
#include "core/event/EventModel.h"

namespace jexo::core {

// The first queued entry of the first singer in rotation order who is ready
// (neither away nor skipped) and has a queued song; null when there is none.
// The current performance has left the queue and is not looked at. At most
// one pass over the rotation and two over the queue.
const QueueEntry* findNextEligibleSinger(const EventModel& model);

}  // namespace jexo::core
