/*
 * Raising sets the flag under the mutex and then wakes every waiter; a wait returns true once the
 * flag is set, and false at the deadline or on stop.
 */
#include "core/remote/SaveWait.h"

namespace jexo::core {

void SaveSignal::raise() {
    {
        const std::lock_guard lock(mutex_);
        up_ = true;
    }
    raised_.notify_all();
}

bool SaveSignal::waitFor(const SaveWait& wait) {
    std::unique_lock lock(mutex_);
    return raised_.wait_until(lock, wait.stop, wait.deadline, [this] { return up_; });
}

}  // namespace jexo::core
