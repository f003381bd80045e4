/*
 * Test helpers that drive the Qt event loop and the shared file writer. pumpUntil polls a
 * condition between short event passes, and settleWrites drains the writer on both sides of
 * delivering posted events. HeldWriter blocks the writer's queue behind a job that waits on a
 * promise. The scripted services record each request and answer from queues the test fills.
 */
#include "platform/qt/tests/WindowTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <stdexcept>
#include <utility>

#include "platform/qt/system/OrderedWriter.h"

namespace jexo::desktop::testing {

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // `done` is checked before each pass, so a condition that already holds returns true at once
    // without processing any events.
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        // Each pass handles events for at most 10 ms, then sleeps 1 ms so a wait on another thread
        // does not spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void settleWrites() {
    fileWriter().drain();
    QCoreApplication::sendPostedEvents();
    // An answer may hand over one more write: a settings save's local
    // settings mirror.
    fileWriter().drain();
}

HeldWriter::HeldWriter() {
    WriteJob held;
    held.path = "held";
    held.write = [opened = open_.get_future().share()] {
        opened.wait();
        return FileResult::success();
    };
    fileWriter().submit(std::move(held));
}

void HeldWriter::release() {
    // std::exchange lets release run only once: the destructor calls it again, and set_value on a
    // promise that is already satisfied throws.
    if (std::exchange(released_, true)) return;
    open_.set_value();
}

MessageBoxAnswer ScriptedMessageBoxService::show(const MessageBoxRequest& request) {
    // The request is recorded before the answer is chosen, so `shown` counts every box, scripted
    // or not.
    shown.push_back(request);
    if (answers.empty()) {
        return request.buttons == MessageBoxButtons::Ok ? MessageBoxAnswer::Ok
                                                        : MessageBoxAnswer::Cancel;
    }
    const MessageBoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptedDialogPresenter::open(const ContentDialogRequest& request,
                                   std::function<void(ContentDialogResult)> finished) {
    // The throw comes before the request is recorded, so `requests` lists only dialogs that
    // opened.
    if (failToOpen) throw std::runtime_error("scripted dialog failure");
    requests.push_back(request);
    if (!immediateAnswers.empty()) {
        const ContentDialogResult result = immediateAnswers.front();
        immediateAnswers.pop_front();
        // An immediate answer runs `finished` before open returns, and that callback never enters
        // `open_`.
        finished(result);
        return;
    }
    open_.push_back(std::move(finished));
}

bool ScriptedDialogPresenter::answer(ContentDialogResult result) {
    if (open_.empty()) return false;
    // The callback is taken out of the queue before it runs, so a callback that opens another
    // dialog or calls answer sees the queue without it.
    auto finished = std::move(open_.front());
    open_.pop_front();
    finished(result);
    return true;
}

}  // namespace jexo::desktop::testing
