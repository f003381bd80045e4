#pragma once

// One background thread for durable file writes, so that the UI thread never
// waits for the disk. Writes run one at a time in the order they were handed
// over. A write that still waits when a newer one for the same path arrives
// is replaced by the newer one (the newest state wins); the newer write then
// answers both callers. Each result comes back on the UI thread.
//
// Hand work over from the UI thread only: the order of submissions is the
// order of writes only when one thread submits.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {

class UiDispatcher;

// How long anyone waits for the writer before taking the write it runs as
// hung (a data folder on a network mount that went away): closing, a new
// event and the end of the process go on without it.
inline constexpr std::chrono::seconds kWriteWaitLimit{5};

// One file to write.
struct WriteJob {
    // The file written: a waiting job for the same path is replaced.
    std::string path;
    // Builds and writes the file on the writer's thread. Must not throw.
    std::function<FileResult()> write;
    // Gets the result on the UI thread, through `dispatcher`; dropped when the
    // dispatcher refuses (it has shut down).
    std::function<void(const FileResult&)> done;
    UiDispatcher* dispatcher = nullptr;
    // Gets the result on the writer's thread as soon as the file is written,
    // for a caller that waits on another thread; `done` has been handed to
    // the dispatcher by then. Must not throw.
    std::function<void(const FileResult&)> written;
};

class OrderedWriter {
  public:
    OrderedWriter();
    // Writes what is still waiting, then ends the thread.
    ~OrderedWriter();
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    void submit(WriteJob job);
    // Calls `reached` on the writer's thread once every job handed over
    // before it is written, for a caller on another thread that must not tell
    // anything the disk does not hold yet. Must not throw.
    void afterWrites(std::function<void()> reached);
    // Waits until every job handed over so far is written. Their `done` calls
    // still come later, through their dispatchers.
    void drain();
    // drain, giving up at `deadline`; false then. A write that outlasted one
    // such wait is not waited for again: while it runs, the next wait gives
    // up at once.
    bool drainUntil(std::chrono::steady_clock::time_point deadline);
    // The path of the write running now, and when it began; an empty path
    // when the writer is idle.
    struct Running {
        std::string path;
        std::chrono::steady_clock::time_point since;
    };
    Running running();

  private:
    struct Waiting {
        std::string path;
        std::function<FileResult()> write;
        // Every caller the write answers: its own and those it replaced.
        std::vector<WriteJob> callers;
        // A mark of afterWrites: it writes nothing and no job joins it.
        bool mark = false;
    };

    void run();
    static void answer(const std::vector<WriteJob>& callers, const FileResult& result);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiting> waiting_;
    bool busy_ = false;
    // The write running now; writes begun so far, and the one a wait gave up
    // on (0: none).
    Running running_;
    std::uint64_t begun_ = 0;
    std::uint64_t givenUpOn_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// A job that writes `bytes` to `path` durably (writeFileReplaceVerified).
std::function<FileResult()> durableBytesWrite(std::string path, std::string bytes);

// The process's writer for every durable save. Never destroyed, so that a
// write still running when the process ends is cut off as a power cut would
// cut it (every save leaves the old file or the new).
OrderedWriter& fileWriter();

}  // namespace jexo::desktop
