#include "platform/qt/tests/WindowFixture.h"

namespace JexoWindows::testing {

WindowTest::~WindowTest() {
    if (!window_) return;
    // Tearing down must not stop on a closing question.
    window_->quitProtectionEnabled = false;
    window_->editsLocked = true;
    window_.reset();
}

WatchedMainWindow& WindowTest::makeWindow() {
    MainWindowDeps deps;
    deps.messageBoxes = &boxes;
    deps.dialogs = &dialogs;
    deps.dispatcher = &dispatcher;
    deps.shellReveal = &shellReveal;
    deps.quitApplication = [this] { ++quitRequests; };
    window_ = std::make_unique<WatchedMainWindow>(std::move(deps));
    return *window_;
}

}  // namespace JexoWindows::testing
