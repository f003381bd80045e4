#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/media/MediaFileOpener.h"
#include "platform/qt/system/BackgroundPool.h"
#include "platform/qt/system/Coroutines.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/tests/TestSupport.h"
#include "platform/qt/tests/WindowTestSupport.h"

namespace jexo::desktop {
namespace {

using testing::readFileBytes;
using testing::TempFolder;

WriteJob jobOf(std::string path, std::function<FileResult()> write,
               std::function<void(const FileResult&)> done = {},
               UiDispatcher* dispatcher = nullptr) {
    WriteJob job;
    job.path = std::move(path);
    job.write = std::move(write);
    job.done = std::move(done);
    job.dispatcher = dispatcher;
    return job;
}

// What the writer's thread did, in order: the jobs it ran.
struct Log {
    std::mutex mutex;
    std::vector<std::string> ran;

    std::function<FileResult()> job(std::string name) {
        return [this, name = std::move(name)] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
            return FileResult::success();
        };
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return ran;
    }
};

// Holds the writer's thread in a first job until released, so that later
// jobs are sure to wait.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();

    WriteJob blocker() {
        return jobOf("blocker", [opened = opened] {
            opened.wait();
            return FileResult::success();
        });
    }
};

int ownNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

FireAndForget niceOfABackgroundCoroutine(std::promise<int>& nice) {
    co_await resumeBackground();
    nice.set_value(ownNice());
}

// The writer's thread and every way onto the background pool run below the
// thread that hands them work, which keeps its own priority.
TEST(OrderedWriterTest, BackgroundWorkRunsBelowTheWindow) {
    const int window = ownNice();
    if (window >= 19) GTEST_SKIP() << "already at the lowest priority";
    OrderedWriter writer;
    std::promise<int> writerNice;
    writer.submit(jobOf("nice", [&writerNice] {
        writerNice.set_value(ownNice());
        return FileResult::success();
    }));
    std::promise<int> coroutineNice;
    niceOfABackgroundCoroutine(coroutineNice);
    std::promise<int> openerNice;
    openMediaFileInBackground(
        "/nonexistent", [&openerNice](const std::string&) { openerNice.set_value(ownNice()); });
    for (std::promise<int>* nice : {&writerNice, &coroutineNice, &openerNice}) {
        EXPECT_GT(nice->get_future().get(), window);
    }
    EXPECT_EQ(ownNice(), window);
    writer.drain();
}

TEST(OrderedWriterTest, WritesInOrderAndTheNewestWaitingSnapshotOfAFileWins) {
    OrderedWriter writer;
    Log log;
    Gate gate;
    UiDispatcher dispatcher;
    std::vector<std::string> answers;
    const auto answered = [&](std::string name) {
        return [&answers, name](const FileResult& result) {
            EXPECT_TRUE(result);
            answers.push_back(name);
        };
    };

    writer.submit(gate.blocker());
    writer.submit(jobOf("a", log.job("a1"), answered("a1"), &dispatcher));
    writer.submit(jobOf("b", log.job("b1"), answered("b1"), &dispatcher));
    writer.submit(jobOf("a", log.job("a2"), answered("a2"), &dispatcher));
    writer.submit(jobOf("c", log.job("c1"), answered("c1"), &dispatcher));
    writer.submit(jobOf("a", log.job("a3"), answered("a3"), &dispatcher));
    gate.open.set_value();
    writer.drain();

    // "a" keeps the place of its first waiting snapshot and writes its newest;
    // every caller is answered by the write that holds its state.
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"a3", "b1", "c1"}));
    ASSERT_TRUE(testing::pumpUntil([&] { return answers.size() == 5; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"a1", "a2", "a3", "b1", "c1"}));

    // A snapshot handed over while its file is being written waits for it.
    Gate second;
    writer.submit(second.blocker());
    writer.submit(jobOf("blocker", log.job("after")));
    second.open.set_value();
    writer.drain();
    EXPECT_EQ(log.snapshot().back(), "after");
}

TEST(OrderedWriterTest, AnswersOnTheUiThreadAndTellsAWaitingThreadOnTheWritersThread) {
    OrderedWriter writer;
    UiDispatcher dispatcher;
    const TempFolder folder;
    const std::string path = folder.file("keys.json");
    QThread* doneThread = nullptr;
    std::promise<FileResult> written;
    std::future<FileResult> writtenResult = written.get_future();

    WriteJob job = jobOf(
        path, durableBytesWrite(path, "{\"a\":1}"),
        [&](const FileResult& result) {
            EXPECT_TRUE(result);
            doneThread = QThread::currentThread();
        },
        &dispatcher);
    job.written = [&](const FileResult& result) { written.set_value(result); };
    writer.submit(std::move(job));
    // A thread other than the UI thread may wait for the write itself.
    const FileResult result =
        std::async(std::launch::async, [&] { return writtenResult.get(); }).get();
    EXPECT_TRUE(result);
    EXPECT_EQ(readFileBytes(path), "{\"a\":1}");
    ASSERT_TRUE(testing::pumpUntil([&] { return doneThread != nullptr; }));
    EXPECT_EQ(doneThread, QThread::currentThread());

    // A failed write is answered as failed; one that throws too.
    std::vector<FileFailure> failures;
    writer.submit(jobOf(
        folder.file("missing/folder/x"), durableBytesWrite(folder.file("missing/folder/x"), "x"),
        [&](const FileResult& r) { failures.push_back(r.failure); }, &dispatcher));
    writer.submit(jobOf(
        "throws", []() -> FileResult { throw std::bad_alloc(); },
        [&](const FileResult& r) { failures.push_back(r.failure); }, &dispatcher));
    ASSERT_TRUE(testing::pumpUntil([&] { return failures.size() == 2; }));
    EXPECT_EQ(failures, (std::vector<FileFailure>{FileFailure::Write, FileFailure::OutOfMemory}));
}

TEST(OrderedWriterTest, DrainWaitsForEveryJobAndTheWriterWritesWhatWaitsBeforeItEnds) {
    Log log;
    std::atomic<int> slowDone{0};
    {
        OrderedWriter writer;
        Gate gate;
        writer.submit(gate.blocker());
        writer.submit(jobOf("slow", [&] {
            QThread::msleep(20);
            ++slowDone;
            return FileResult::success();
        }));
        std::thread opener([&] {
            QThread::msleep(10);
            gate.open.set_value();
        });
        writer.drain();
        EXPECT_EQ(slowDone.load(), 1);
        opener.join();

        writer.submit(jobOf("x", log.job("x")));
        writer.submit(jobOf("y", log.job("y")));
    }
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"x", "y"}));
}

// A write that never ends (a disk that stopped answering) holds a bounded
// wait only once: the wait gives up naming it, and the next gives up at once
// while it still runs. Once it ends, the writer is waited for again.
TEST(OrderedWriterTest, AWriteThatHangsIsNamedAndWaitedForOnlyOnce) {
    using Clock = std::chrono::steady_clock;
    OrderedWriter writer;
    Gate gate;
    EXPECT_TRUE(writer.drainUntil(Clock::now()));
    EXPECT_TRUE(writer.running().path.empty());

    writer.submit(gate.blocker());
    Log log;
    writer.submit(jobOf("after", log.job("after")));
    EXPECT_FALSE(writer.drainUntil(Clock::now() + std::chrono::milliseconds(50)));
    EXPECT_EQ(writer.running().path, "blocker");
    EXPECT_FALSE(writer.drainUntil(Clock::time_point::max()));

    gate.open.set_value();
    writer.drain();
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{"after"});

    // A new write is waited for again.
    Gate second;
    writer.submit(second.blocker());
    std::thread opener([&] {
        QThread::msleep(20);
        second.open.set_value();
    });
    EXPECT_TRUE(writer.drainUntil(Clock::now() + std::chrono::seconds(30)));
    opener.join();
}

TEST(OrderedWriterTest, AfterWritesAnswersOnceEveryJobHandedOverBeforeItIsWritten) {
    OrderedWriter writer;
    Log log;
    Gate gate;
    std::promise<std::vector<std::string>> first;
    std::promise<std::vector<std::string>> second;

    writer.submit(gate.blocker());
    writer.submit(jobOf("a", log.job("a1")));
    writer.afterWrites([&] { first.set_value(log.snapshot()); });
    // A newer snapshot of a file waiting before the mark takes its place there;
    // a job for a path the mark never had is not folded into the mark.
    writer.submit(jobOf("a", log.job("a2")));
    writer.submit(jobOf("b", log.job("b")));
    writer.afterWrites([&] { second.set_value(log.snapshot()); });
    gate.open.set_value();

    EXPECT_EQ(first.get_future().get(), (std::vector<std::string>{"a2"}));
    EXPECT_EQ(second.get_future().get(), (std::vector<std::string>{"a2", "b"}));
}

}  // namespace
}  // namespace jexo::desktop
