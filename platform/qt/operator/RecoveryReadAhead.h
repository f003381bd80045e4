#pragma once

// The previous event, read on a thread of its own while Qt starts, for the
// operator window to take in place of reading it (MainWindowDeps::
// takeRecoveredEvent). Start it once the single-instance lock is held. take()
// answers what loadEventRecovery({}) answered, or throws what it threw; with
// no thread to spare it reads the file itself. The destructor waits for a
// read still running.

#include <future>

#include "platform/qt/store/recovery/RecoveryLoad.h"

namespace jexo::desktop {

class RecoveryReadAhead {
  public:
    void start() noexcept;
    // At most once per start.
    RecoveredEvent take();

  private:
    std::future<RecoveredEvent> read_;
};

}  // namespace jexo::desktop
