// The operator window's performance player and the audience window that shows it: made during
// construction, shown at its end, closed and released when the window closes.

#include <utility>

#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
namespace {

constexpr double kStartVolume = 0.85;

}  // namespace

// Makes the performance player at its start volume; like every new player it plays nothing
// until told to. A player that cannot be made ends the construction (MediaPlayerError).
void MainWindow::createMediaPlayer() {
    mediaPlayer = deps.makeMediaPlayer();
    mediaPlayer->setVolume(kStartVolume);
}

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
    audienceWindow->setMediaPlayer(mediaPlayer.get());
}

bool MainWindow::audienceWindowExists() const { return audienceWindow != nullptr; }

// Sets the performance player to the event's music volume; throws MediaPlayerError when the
// player refuses.
void MainWindow::applyPlayerVolume() {
    if (mediaPlayer) mediaPlayer->setVolume(session_.model().musicVolume());
}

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

// Pauses, clears, closes and releases the performance player.
void MainWindow::disposePlayers() { playbackLifecycle.disposePlayers(); }

}  // namespace jexo::desktop
