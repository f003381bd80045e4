// The operator window's performance player and the audience window that shows it: made during
// construction, shown at its end, closed and released when the window closes.

#include <QPushButton>
#include <utility>

#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
// Makes the audience window over the displays it was handed, posting its placement work through
// the window's dispatcher, and attaches the performance player to it.
void MainWindow::createAudienceWindow() {
    AudienceWindowDeps audienceDeps;
    audienceDeps.displays = deps.displays;
    if (deps.makeAudienceAppWindow) audienceDeps.appWindow = deps.makeAudienceAppWindow();
    if (deps.dispatcher != nullptr) {
        audienceDeps.tryEnqueue = [dispatcher = deps.dispatcher](std::function<void()> work) {
            return dispatcher->tryEnqueue(std::move(work));
        };
    }
    // A top-level window of its own: no parent.
    audienceWindow = std::make_unique<AudienceWindow>(std::move(audienceDeps));
    audienceWindow->setMediaPlayer(playback_->player());
    playback_->attachAudience(audienceWindow.get(), &operatorAppWindow);
}

bool MainWindow::audienceWindowExists() const { return audienceWindow != nullptr; }

// Shows the audience window on its display, full screen where that is safe, without taking the
// focus from the operator.
void MainWindow::showAudienceOutputAtStartup() {
    if (audienceWindow) audienceWindow->showOnDisplay(&operatorAppWindow);
}

void MainWindow::closeAudienceWindowForGood() {
    // Also detaches the player from the video element, which holds it by a plain pointer: this
    // must come before the player goes.
    if (audienceWindow) audienceWindow->closeForShutdown();
}

void MainWindow::showAudienceOutput() {
    const bool shown = audienceWindow && audienceWindow->showOnDisplay(&operatorAppWindow);
    setStatus(shown ? QStringLiteral("Audience output shown without changing operator focus.")
                    : QStringLiteral("Audience output could not be shown; the operator window was "
                                     "not changed."));
}

void MainWindow::toggleAudienceFullScreen() {
    const bool shown = audienceWindow && audienceWindow->toggleFullScreen(&operatorAppWindow);
    setStatus(shown ? QStringLiteral("Audience full-screen mode toggled. Output on the operator or "
                                     "only display stays safely windowed.")
                    : QStringLiteral("Audience presentation could not be shown; the operator "
                                     "window was not changed."));
}

void MainWindow::moveAudienceToNextDisplay() {
    const bool moved = audienceWindow && audienceWindow->moveToNextDisplay(&operatorAppWindow);
    setStatus(moved ? QStringLiteral("Audience output moved to the next connected display.")
                    : QStringLiteral("Audience display was not changed. It remains on a safe "
                                     "windowed fallback."));
}

}  // namespace jexo::desktop
