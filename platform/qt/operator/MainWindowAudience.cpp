// The operator window's performance player and the audience window that shows it: made during
// construction, shown at its end, closed and released when the window closes; and the places of
// both windows, kept from one run to the next.

#include <QPushButton>
#include <utility>

#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/WindowPlaces.h"
#include "platform/qt/system/UiDispatcher.h"
#include "ui_MainWindow.h"
#include "ui_OperatorPanel.h"
#include "ui_StagePanel.h"

namespace jexo::desktop {

void MainWindow::restoreOperatorPlace() {
    const LocalSettings store;
    const std::optional<QRect> stored = readWindowPlace(store, kOperatorWindowPlaceKey);
    const bool maximized = readWindowMaximized(store, kOperatorWindowPlaceKey);
    const std::optional<QRect> place =
        stored ? rememberedWindowRect(*deps_.displays, *stored) : std::nullopt;
    if (place) {
        setGeometry(*place);
    } else if (const std::optional<DisplayArea> primary = deps_.displays->primary()) {
        // Placed by the window manager, which may still add a frame that does not fit: the app
        // window fits it once shown.
        resize(firstWindowSize(size(), primary->workArea));
    }
    // Maximised over the normal place set above, to which it comes back.
    if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
    // Only a shown window has a place of its own: before, it is where it will be placed.
    windowPlaces_.follow(
        operatorAppWindow_, kOperatorWindowPlaceKey,
        [this]() -> std::optional<WindowPlace> {
            if (!isVisible()) return std::nullopt;
            return WindowPlace{operatorAppWindow_.normalBounds(), isMaximized()};
        },
        stored ? std::optional<WindowPlace>(WindowPlace{*stored, maximized}) : std::nullopt);
}

// Makes the audience window over the displays it was handed, posting its placement work through
// the window's dispatcher, where it was a window in the last run, and attaches the performance
// player to it.
void MainWindow::createAudienceWindow() {
    const std::optional<QRect> stored = readWindowPlace(LocalSettings(), kAudienceWindowPlaceKey);
    AudienceWindowDeps audienceDeps;
    audienceDeps.displays = deps_.displays;
    audienceDeps.rememberedPlace = stored;
    if (deps_.makeAudienceAppWindow) audienceDeps.appWindow = deps_.makeAudienceAppWindow();
    if (deps_.dispatcher != nullptr) {
        audienceDeps.tryEnqueue = [dispatcher = deps_.dispatcher](std::function<void()> work) {
            return dispatcher->tryEnqueue(std::move(work));
        };
    }
    audienceDeps.fullScreenRequestChanged = [this] { showFullScreenRequest(); };
    // A top-level window of its own: no parent.
    audienceWindow_ = std::make_unique<AudienceWindow>(std::move(audienceDeps));
    windowPlaces_.follow(
        audienceWindow_->appWindow(), kAudienceWindowPlaceKey,
        [this]() -> std::optional<WindowPlace> {
            const std::optional<QRect> place = audienceWindow_->windowedPlace();
            if (!place) return std::nullopt;
            return WindowPlace{*place, std::nullopt};
        },
        stored ? std::optional<WindowPlace>(WindowPlace{*stored, std::nullopt}) : std::nullopt);
    // After the first paint, the video comes in once libmpv is set up off
    // the UI thread (openPlayerAhead).
    if (!deps_.startOutputsAfterFirstPaint) audienceWindow_->setMediaPlayer(playback_->player());
    playback_->attachAudience(audienceWindow_.get(), &operatorAppWindow_);
}

// Builds the audience section's controller over the operator panel, once playback and the file
// picker exist; the marquee's next singers follow every refresh of the up-next panel.
void MainWindow::attachAudienceSettings() {
    AudienceSettingsDeps audienceDeps;
    audienceDeps.settings = settings_.get();
    audienceDeps.session = &session_;
    audienceDeps.status = this;
    audienceDeps.filePicker = deps_.filePicker;
    audienceDeps.pickerOwner = this;
    audienceDeps.audienceWindow = [this] { return audienceWindow_.get(); };
    audienceDeps.upNextSingerId = [this] {
        const jexo::core::QueueEntry* next = playback_->currentOrNextPerformance();
        return next != nullptr ? next->singerId : 0u;
    };
    audienceDeps.startStopSafetyChanged = [this] { playback_->cancelStartStopArming(); };
    audienceSettings_ = std::make_unique<AudienceSettingsController>(std::move(audienceDeps),
                                                                     ui_->operatorPanel->ui());
    connect(lists_.get(), &Lists::upNextRefreshed, audienceSettings_.get(),
            &AudienceSettingsController::refreshUpNext);
}

void MainWindow::loadAudienceSettings() { audienceSettings_->load(); }

void MainWindow::populateAudienceSettingsControls() { audienceSettings_->populateControls(); }

bool MainWindow::audienceWindowExists() const { return audienceWindow_ != nullptr; }

// Shows the audience window on its display, full screen where that is safe, without taking the
// focus from the operator.
void MainWindow::showAudienceOutputAtStartup() {
    if (audienceWindow_) audienceWindow_->showOnDisplay(&operatorAppWindow_);
}

void MainWindow::closeAudienceWindowForGood() {
    // Also detaches the player from the video element, which holds it by a plain pointer: this
    // must come before the player goes.
    if (audienceWindow_) audienceWindow_->closeForShutdown();
}

void MainWindow::showAudienceOutput() {
    const bool shown = audienceWindow_ && audienceWindow_->showOnDisplay(&operatorAppWindow_);
    setStatus(shown ? QStringLiteral("Audience output shown without changing operator focus.")
                    : QStringLiteral("Audience output could not be shown; the operator window was "
                                     "not changed."));
}

void MainWindow::showFullScreenRequest() {
    const bool requested = audienceWindow_ && audienceWindow_->fullScreenRequested();
    for (QPushButton* button : {ui_->stagePanel->ui().audienceFullScreenButton,
                                ui_->operatorPanel->ui().panelAudienceFullScreenButton}) {
        button->setChecked(requested);
    }
}

void MainWindow::toggleAudienceFullScreen() {
    const bool shown = audienceWindow_ && audienceWindow_->toggleFullScreen(&operatorAppWindow_);
    // A button pressed checks itself; it shows the request, whether or not that changed.
    showFullScreenRequest();
    setStatus(shown ? QStringLiteral("Audience full-screen mode toggled. Output on the operator or "
                                     "only display stays safely windowed.")
                    : QStringLiteral("Audience presentation could not be shown; the operator "
                                     "window was not changed."));
}

void MainWindow::moveAudienceToNextDisplay() {
    const bool moved = audienceWindow_ && audienceWindow_->moveToNextDisplay(&operatorAppWindow_);
    setStatus(moved ? QStringLiteral("Audience output moved to the next connected display.")
                    : QStringLiteral("Audience display was not changed. It remains on a safe "
                                     "windowed fallback."));
}

}  // namespace jexo::desktop
