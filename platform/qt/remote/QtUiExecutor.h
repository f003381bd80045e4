#pragma once

// The remote queue server's road to the UI thread: work the server posts runs
// through the UI dispatcher, in the order it was posted, one piece per turn of
// the event loop. A burst of phone requests therefore never holds the window
// for all of them at once: the window's input, timers and paints run between
// two requests.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/remote/RemoteRoutes.h"

namespace jexo::desktop {

class UiDispatcher;

class QtUiExecutor : public jexo::core::UiExecutor {
  public:
    // `dispatcher` may be null (every post is then refused); it must outlive
    // the executor.
    explicit QtUiExecutor(UiDispatcher* dispatcher)
        : dispatcher_(dispatcher), waiting_(std::make_shared<Waiting>()) {}

    // False, with `work` dropped, when there is no dispatcher or it has shut
    // down. Safe from any thread. Work already posted still runs after the
    // executor is gone, as work posted to the dispatcher does.
    bool post(std::function<void()> work) override;

  private:
    struct Waiting {
        std::mutex mutex;
        std::deque<std::function<void()>> work;
        // True while a turn that runs the next piece is posted.
        bool turnPosted = false;
    };

    // Posts the turn that runs the oldest waiting piece; false when the
    // dispatcher refuses it.
    static bool postTurn(UiDispatcher* dispatcher, const std::shared_ptr<Waiting>& waiting);

    UiDispatcher* dispatcher_;
    std::shared_ptr<Waiting> waiting_;
};

}  // namespace jexo::desktop
