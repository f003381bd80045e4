#include "core/base/ThreadSlice.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace jexo::core {

// With the default slice (a few milliseconds) a thread woken on a busy CPU
// stays queued until the running thread's slice ends; a waking thread whose
// slice is shorter preempts it at once. A thread that runs longer than its
// slice only switches more often.
constexpr std::uint64_t kShortSliceNs = 100'000;

namespace {

// The kernel's first layout of `struct sched_attr`, which every kernel with
// the call accepts; the header that declares it clashes with <sched.h>.
struct SchedulerAttributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};

std::optional<SchedulerAttributes> currentAttributes() {
    SchedulerAttributes attributes{};
    if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0) {
        return std::nullopt;
    }
    return attributes;
}

}  // namespace

void askShortTimeSlice() {
    auto attributes = currentAttributes();
    if (!attributes) return;
    attributes->size = sizeof *attributes;
    attributes->flags = 0;
    attributes->runtime = kShortSliceNs;
    ::syscall(SYS_sched_setattr, 0, &*attributes, 0);
}

std::optional<std::uint64_t> currentTimeSlice() {
    const auto attributes = currentAttributes();
    if (!attributes) return std::nullopt;
    return attributes->runtime;
}

}  // namespace jexo::core
