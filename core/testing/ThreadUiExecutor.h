#pragma once

// A stand-in UI thread for the remote server's tests and benchmarks: one
// thread that runs posted work in order. Tests can make it refuse work or
// hold work back, as a busy or closing UI thread would.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/remote/RemoteRoutes.h"

namespace jexo::core::testing {

class ThreadUiExecutor : public UiExecutor {
  public:
    ThreadUiExecutor() : thread_([this] { run(); }) {}
    ~ThreadUiExecutor() override {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            held_ = false;
        }
        wake_.notify_all();
        thread_.join();
    }
    ThreadUiExecutor(const ThreadUiExecutor&) = delete;
    ThreadUiExecutor& operator=(const ThreadUiExecutor&) = delete;

    bool post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        if (refusing_ || ending_) return false;
        queue_.push_back(std::move(work));
        wake_.notify_all();
        return true;
    }

    void setRefusing(bool refusing) {
        std::lock_guard lock(mutex_);
        refusing_ = refusing;
    }

    // While held, posted work waits in the queue.
    void setHeld(bool held) {
        {
            std::lock_guard lock(mutex_);
            held_ = held;
        }
        wake_.notify_all();
    }

    // Waits until every queued piece of work has run.
    void drain() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !running_; });
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return ending_ || (!held_ && !queue_.empty()); });
            if (queue_.empty() && ending_) return;
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
            lock.unlock();
            work();
            work = nullptr;
            lock.lock();
            running_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool refusing_ = false;
    bool held_ = false;
    bool ending_ = false;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace jexo::core::testing
