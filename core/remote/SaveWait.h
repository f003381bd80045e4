#pragma once

// How a connection waits for the save its reply speaks of: never longer than
// a deadline, and not at all once the server stops, so that a disk that
// stops answering holds neither the phones' slots nor the quit.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace jexo::core {

// What became of the change a reply acknowledges on its way to disk (for a
// reply that shows the event: of the changes it shows).
enum class SaveOutcome {
    // On disk.
    Saved,
    // Its save failed and it was taken out of the event again.
    NotKept,
    // The event holds it, but it is not on disk: its save failed and it could
    // not be taken back on its own, or the save had not ended by the
    // deadline. A later save that succeeds writes it.
    KeptUnsaved,
    // The server stops: the connection ends without a reply.
    Stopped,
};

// When a wait for a save ends, whatever the save does: at `deadline`, or as
// soon as `stop` is asked.
struct SaveWait {
    std::chrono::steady_clock::time_point deadline;
    std::stop_token stop;
};

// A flag one thread raises once and others wait for within a SaveWait.
class SaveSignal {
  public:
    void raise();
    // True once raised; false when the wait ended first.
    bool waitFor(const SaveWait& wait);

  private:
    std::mutex mutex_;
    std::condition_variable_any raised_;
    bool up_ = false;
};

}  // namespace jexo::core
