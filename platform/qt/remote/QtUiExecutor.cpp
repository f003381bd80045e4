#include "platform/qt/remote/QtUiExecutor.h"

#include <utility>

#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {

bool QtUiExecutor::post(std::function<void()> work) {
    if (dispatcher_ == nullptr || dispatcher_->isShutDown()) return false;
    std::lock_guard lock(waiting_->mutex);
    if (!waiting_->turnPosted) {
        if (!postTurn(dispatcher_, waiting_)) return false;
        waiting_->turnPosted = true;
    }
    waiting_->work.push_back(std::move(work));
    return true;
}

bool QtUiExecutor::postTurn(UiDispatcher* dispatcher, const std::shared_ptr<Waiting>& waiting) {
    return dispatcher->tryEnqueue([dispatcher, waiting] {
        for (;;) {
            std::function<void()> next;
            bool more = false;
            bool posted = false;
            {
                std::lock_guard lock(waiting->mutex);
                next = std::move(waiting->work.front());
                waiting->work.pop_front();
                more = !waiting->work.empty();
                // Posted from inside a turn, the next piece waits for the
                // loop's next pass, after the input and timers that came
                // meanwhile.
                posted = more && postTurn(dispatcher, waiting);
                waiting->turnPosted = posted;
            }
            try {
                next();
            } catch (...) {
                // Each piece owns its error reporting; the rest still run.
            }
            // Once the dispatcher refuses posts, what was already handed over
            // runs now, as it would have had it been posted itself.
            if (!more || posted) return;
        }
    });
}

}  // namespace jexo::desktop
