#pragma once

// Writes the session playback record's files off the UI thread, on the
// process's ordered writer, each through the verified writer (temporary
// sibling, read back, rename), so a crash mid-write leaves the previous whole
// file or the new one. When writes of one file queue up, only the newest still
// waiting is written: every caller waiting on a superseded write hears the
// outcome of the newer one, which holds its state too.
//
// request() and the outcomes run on the UI thread; the texts are built on the
// writer's thread, from data the caller handed over and no longer touches.

#include <functional>
#include <optional>
#include <string>

namespace jexo::desktop {

class UiDispatcher;

class SessionRecordWriter {
  public:
    // Builds a file's bytes on the writer's thread; nothing when they cannot
    // be built, which counts as a failed write.
    using Build = std::function<std::optional<std::string>()>;
    // Hears on the UI thread whether the file now holds the newest text.
    using Done = std::function<void(bool written)>;

    // Outcomes reach the UI thread through `dispatcher`; without one they
    // are dropped.
    explicit SessionRecordWriter(UiDispatcher* dispatcher);

    // Writes `build`'s bytes to `path`, replacing a write of the same path
    // that has not started yet. `done` may be empty.
    void request(const std::string& path, Build build, Done done);
    // Waits until every requested write, and every other durable save handed
    // over before this call, has finished (their outcomes are posted, not yet
    // run), for at most kWriteWaitLimit: a disk that stopped answering does
    // not hold the caller.
    void waitForWrites();

  private:
    UiDispatcher* dispatcher_;
};

}  // namespace jexo::desktop
