#pragma once

// Whether a shared object may be changed in place: true when `shared` is its
// only owner. Owners on other threads let go of it with a release after their
// last read; the acquire fence orders the caller's changes after those reads.

#include <atomic>
#include <memory>

namespace jexo::core {

template <typename T>
bool ownsAlone(const std::shared_ptr<T>& shared) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer does not model fences: there the caller copies.
    (void)shared;
    return false;
#else
    if (shared.use_count() != 1) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
#endif
}

}  // namespace jexo::core
