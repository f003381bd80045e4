#pragma once

// The scheduler's time slice of a thread that wakes often for a little work
// and must then run at once: a server thread answering a request, a client
// timing one.

namespace jexo::core {

// Asks the shortest time slice the scheduler grants (0.1 ms) for the calling
// thread, keeping its policy and nice value; the share of CPU it gets stays
// the same. Where the kernel has no custom slices or refuses, the thread runs
// as before.
void askShortTimeSlice();

}  // namespace jexo::core
