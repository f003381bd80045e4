// The window's wiring of the playback feature: what it is built with, the lists it has refreshed,
// the volume slider whose value is a saved setting, and the audience output buttons.

#include <QPushButton>
#include <QSlider>
#include <algorithm>

#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"
#include "ui_OperatorPanel.h"
#include "ui_StagePanel.h"

namespace jexo::desktop {
namespace {

const QString kVolumeNotSavedText = QStringLiteral(
    "The volume changed for this session, but Jexo could not save that "
    "preference.");

}  // namespace

void MainWindow::attachPlayback() {
    Ui::StagePanel& stage = ui_->stagePanel->ui();
    Ui::OperatorPanel& settingsPanel = ui_->operatorPanel->ui();
    PlaybackDeps playbackDeps;
    playbackDeps.session = &session_;
    playbackDeps.status = this;
    playbackDeps.selection = this;
    playbackDeps.timings = &timings_;
    playbackDeps.fillerTunes = fillerTunes_.get();
    playbackDeps.dispatcher = deps_.dispatcher;
    playbackDeps.makePlayer = deps_.makeMediaPlayer;
    playbackDeps.openMediaFile = deps_.openMediaFile;
    playbackDeps.steadyClock = deps_.steadyClock;
    playbackDeps.doubleClickRequiredForStartStop = [this] {
        return preferences().doubleClickRequiredForPlayStop;
    };
    playbackDeps.moveSingerToBottomWhenLive = [this] {
        return preferences().moveSingerToBottomWhenLive;
    };
    PlaybackWidgets widgets;
    widgets.startStop = stage.startStopButton;
    widgets.pause = stage.pausePlaybackButton;
    widgets.seekBack = stage.seekBackButton;
    widgets.seekForward = stage.seekForwardButton;
    widgets.position = stage.positionSlider;
    widgets.positionText = stage.positionText;
    widgets.lyrics = {stage.lyricsPreviewImage, stage.lyricsPlaceholderPanel,
                      stage.lyricsPlaceholderTitle, stage.lyricsPlaceholderText};
    playback_ = std::make_unique<Playback>(std::move(playbackDeps), widgets);
    session_.recovery().setPlayback(playback_.get());

    connect(playback_.get(), &Playback::performanceCompleted, this, &MainWindow::recordSessionStep);

    connect(stage.volumeSlider, &QSlider::valueChanged, this,
            [this](int value) { onVolumeSliderValueChanged(value); });
    connect(stage.volumeSlider, &QSlider::sliderReleased, this,
            [this] { applyVolumeFromSlider(); });
    connect(stage.showAudienceButton, &QPushButton::clicked, this,
            [this] { showAudienceOutput(); });
    for (QPushButton* button :
         {stage.audienceFullScreenButton, settingsPanel.panelAudienceFullScreenButton}) {
        // Pressed, the button checks or unchecks itself before it tells; so does a screen
        // reader's toggle, which is no click. Set to show the request, it asks for nothing.
        connect(button, &QPushButton::toggled, this, [this](bool checked) {
            if (checked != (audienceWindow_ && audienceWindow_->fullScreenRequested())) {
                toggleAudienceFullScreen();
            }
        });
    }
    for (QPushButton* button :
         {stage.audienceNextDisplayButton, settingsPanel.panelAudienceNextDisplayButton}) {
        connect(button, &QPushButton::clicked, this, [this] { moveAudienceToNextDisplay(); });
    }
}

void MainWindow::onVolumeSliderValueChanged(double value) {
    // Construction sets the slider from the volume it has already applied.
    if (!settings().loaded()) return;
    playback_->setVolume(value / 100.0);
    settings().saveSettings([this](bool saved) {
        if (!saved) setStatus(kVolumeNotSavedText);
    });
}

void MainWindow::applyVolumeFromSlider() {
    playback_->setVolume(std::clamp(ui_->stagePanel->ui().volumeSlider->value() / 100.0, 0.0, 1.0));
    settings().saveSettings([this](bool saved) {
        if (!saved) setStatus(kVolumeNotSavedText);
    });
}

}  // namespace jexo::desktop
