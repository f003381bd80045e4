#include "platform/qt/system/Coroutines.h"

#include <QThreadPool>

#include "platform/qt/system/BackgroundPool.h"

namespace jexo::desktop {

void BackgroundAwaiter::await_suspend(std::coroutine_handle<> handle) const {
    pool->start([handle, lower = pool == backgroundPool()] {
        if (lower) runBelowTheWindow();
        try {
            handle.resume();
        } catch (...) {
            // A pool thread has no one to report to; the coroutine's own
            // promise already decided what an escaping error means.
        }
    });
}

BackgroundAwaiter resumeBackground(QThreadPool* pool) {
    return BackgroundAwaiter{pool != nullptr ? pool : backgroundPool()};
}

}  // namespace jexo::desktop
