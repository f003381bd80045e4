#include "platform/qt/system/OrderedWriter.h"

#include <algorithm>
#include <utility>

#include "platform/qt/system/BackgroundPool.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {

OrderedWriter::OrderedWriter()
    : thread_([this] {
          runBelowTheWindow();
          run();
      }) {}

OrderedWriter::~OrderedWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void OrderedWriter::submit(WriteJob job) {
    {
        std::lock_guard lock(mutex_);
        const auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& entry) {
            return !entry.mark && entry.path == job.path;
        });
        if (same != waiting_.end()) {
            // It keeps its place in the order: nothing handed over after it
            // and before this job touches the same file.
            same->write = std::move(job.write);
            same->callers.push_back(std::move(job));
        } else {
            Waiting entry{job.path, std::move(job.write), {}};
            entry.callers.push_back(std::move(job));
            waiting_.push_back(std::move(entry));
        }
    }
    changed_.notify_all();
}

void OrderedWriter::afterWrites(std::function<void()> reached) {
    WriteJob caller;
    caller.written = [reached = std::move(reached)](const FileResult&) { reached(); };
    {
        std::lock_guard lock(mutex_);
        Waiting entry{{}, [] { return FileResult::success(); }, {}, true};
        entry.callers.push_back(std::move(caller));
        waiting_.push_back(std::move(entry));
    }
    changed_.notify_all();
}

void OrderedWriter::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

bool OrderedWriter::drainUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const auto drained = [this] { return waiting_.empty() && !busy_; };
    if (busy_ && begun_ == givenUpOn_) return false;
    if (changed_.wait_until(lock, deadline, drained)) return true;
    if (busy_) givenUpOn_ = begun_;
    return false;
}

OrderedWriter::Running OrderedWriter::running() {
    std::lock_guard lock(mutex_);
    return running_;
}

void OrderedWriter::answer(const std::vector<WriteJob>& callers, const FileResult& result) {
    // The UI thread hears first: whoever `written` wakes may ask it next, and
    // must find the outcome taken in by then.
    for (const WriteJob& caller : callers) {
        if (caller.done && caller.dispatcher != nullptr) {
            try {
                caller.dispatcher->tryEnqueue([done = caller.done, result] { done(result); });
            } catch (...) {
                // No memory to queue the answer: only the answer is lost.
            }
        }
    }
    for (const WriteJob& caller : callers) {
        if (caller.written) caller.written(result);
    }
}

void OrderedWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        Waiting entry = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        ++begun_;
        running_ = {entry.path, std::chrono::steady_clock::now()};
        lock.unlock();
        // Whoever handed the job over (mostly the UI thread, in the middle of
        // handling an action) may have been put aside on this CPU to wake
        // the writer: it runs on first.
        giveWay();
        FileResult result;
        try {
            result = entry.write();
        } catch (...) {
            // Nothing may escape the thread; a write that throws wrote nothing
            // the caller can count on.
            result = FileResult::failed(FileFailure::OutOfMemory, entry.path);
        }
        answer(entry.callers, result);
        entry = Waiting{};
        lock.lock();
        busy_ = false;
        running_ = {};
        changed_.notify_all();
    }
}

std::function<FileResult()> durableBytesWrite(std::string path, std::string bytes) {
    return [path = std::move(path), bytes = std::move(bytes)] {
        return writeFileReplaceVerified(path, bytes) ? FileResult::success()
                                                     : FileResult::failed(FileFailure::Write, path);
    };
}

OrderedWriter& fileWriter() {
    static OrderedWriter* const writer = new OrderedWriter();
    return *writer;
}

}  // namespace jexo::desktop
