#pragma once

// What the operator history tracks of an event, as whole records, so that a
// test can check that undo and redo give back exactly the earlier state: the
// rotation with the singers' states, the queue with its song copies and
// names, and the current performance. Counters are left out: undo never lowers them.

#include <optional>
#include <ostream>
#include <vector>

#include "core/event/EventModel.h"
#include "core/testing/ModelBuilder.h"

namespace jexo::core::testsupport {

struct TrackedState {
    std::vector<Singer> singers;
    std::vector<QueueEntry> queue;
    std::optional<QueueEntry> current;

    bool operator==(const TrackedState&) const = default;
};

inline TrackedState trackedState(const EventModel& model) {
    return TrackedState{{model.singers().begin(), model.singers().end()},
                        {model.queue().begin(), model.queue().end()},
                        model.current()};
}

inline void PrintTo(const TrackedState& state, std::ostream* out) {
    *out << "rotation [";
    for (const Singer& singer : state.singers) {
        *out << ' ' << singer.id << ':' << singer.name;
        if (singer.state != SingerState::Ready) {
            *out << '(' << static_cast<std::uint32_t>(singer.state) << ')';
        }
    }
    *out << " ] queue [";
    for (const QueueEntry& entry : state.queue) {
        *out << ' ' << entry.id << ':' << tokenOf(entry);
    }
    *out << " ] current " << (state.current ? tokenOf(*state.current) : "-");
}

}  // namespace jexo::core::testsupport
