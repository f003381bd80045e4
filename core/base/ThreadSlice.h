#pragma once

// The scheduler's time slice of a thread that wakes often for a little work
// and must then run at once: a server thread answering a request, a client
// timing one.

#include <cstdint>
#include <optional>

namespace jexo::core {

// Asks the shortest time slice the scheduler grants (0.1 ms) for the calling
// thread, keeping its policy and nice value; the share of CPU it gets stays
// the same. Where the kernel has no custom slices or refuses, the thread runs
// as before.
void askShortTimeSlice();

// The calling thread's time slice in nanoseconds as the scheduler reports it
// (its default where none was asked); nullopt where the kernel cannot tell.
std::optional<std::uint64_t> currentTimeSlice();

}  // namespace jexo::core
