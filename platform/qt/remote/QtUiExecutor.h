#pragma once

// The remote queue server's road to the UI thread: work the server posts runs
// through the UI dispatcher.

#include <functional>

#include "core/remote/RemoteRoutes.h"

namespace jexo::desktop {

class UiDispatcher;

class QtUiExecutor : public jexo::core::UiExecutor {
  public:
    // `dispatcher` may be null (every post is then refused); it must outlive
    // the executor.
    explicit QtUiExecutor(UiDispatcher* dispatcher) : dispatcher_(dispatcher) {}

    // False, with `work` dropped, when there is no dispatcher or it has shut
    // down. Safe from any thread.
    bool post(std::function<void()> work) override;

  private:
    UiDispatcher* dispatcher_;
};

}  // namespace jexo::desktop
