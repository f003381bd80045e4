#include "platform/qt/tests/WindowFixture.h"

#include <QThreadPool>

#include "platform/qt/operator/LibraryBackground.h"

namespace JexoWindows::testing {

WindowTest::WindowTest() { displays.displays = {fakeDisplay(1, 0, 0, 1920, 1080, true)}; }

WindowTest::~WindowTest() {
    // Library jobs still running use the dispatcher and the gate.
    libraryJobs.releaseAll();
    libraryBackgroundPool()->waitForDone();
    if (!window_) return;
    // Tearing down must not stop on a closing question.
    window_->quitProtectionEnabled = false;
    window_->editsLocked = true;
    window_.reset();
}

void WindowTest::destroyWindow() {
    if (!window_) return;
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
    deps.displays = &displays;
    deps.makeMediaPlayer = makePlayer;
    deps.makeAudienceAppWindow = [this] {
        auto made = std::make_unique<FakeAppWindow>();
        audienceAppWindow = made.get();
        return made;
    };
    deps.quitApplication = [this] { ++quitRequests; };
    deps.beforeLibraryJob = libraryJobs.hook();
    deps.openMediaFile = openMediaFile;
    deps.steadyClock = steadyClock;
    window_ = std::make_unique<WatchedMainWindow>(std::move(deps));
    return *window_;
}

}  // namespace JexoWindows::testing
