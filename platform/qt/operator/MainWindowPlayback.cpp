// The window side of playback: the transport commands (START/STOP with its
// two-activation guard, pause, seek, the position and volume sliders), the
// 33 ms position tick and the entry points through which the other
// concerns reach the playback lifecycle.

#include <QGuiApplication>
#include <QPushButton>
#include <QSlider>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/Generation.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;

constexpr std::int64_t kTicksPerMs = 10000;
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSeekStepMs = 5000;
constexpr auto kPeriodicSaveInterval = std::chrono::seconds(5);
constexpr auto kDiagnosticsRefreshInterval = std::chrono::seconds(1);

// "m:ss", or "h:mm:ss" from an hour on.
QString clockText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(0, seconds);
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest);
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(rest);
}

std::uint64_t cappedPositionMs(std::int64_t ms) {
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(ms, 0, kPositionCapMs));
}

QString messageOf(const std::exception& error) { return QString::fromUtf8(error.what()); }

const QString kVolumeNotSavedText = QStringLiteral(
    "The volume changed for this session, but Jexo could not save that "
    "preference.");

// The event keeps the volume clamped to 0..1; the player gets that value, never the raw one.
void putVolumeInForce(MainWindow& window, double volume) {
    window.session().model().setMusicVolume(volume);
    try {
        if (window.mediaPlayer)
            window.mediaPlayer->setVolume(window.session().model().musicVolume());
    } catch (...) {
        // The event keeps the volume; the next start applies it.
    }
}

}  // namespace

std::chrono::steady_clock::time_point MainWindow::steadyNow() const {
    return deps.steadyClock ? deps.steadyClock() : std::chrono::steady_clock::now();
}

std::uint64_t MainWindow::nextPlaybackGeneration() { return nextGeneration(playbackGeneration); }

void MainWindow::loadCurrentAndPlay() { playbackLifecycle.loadCurrentAndPlay(); }
void MainWindow::stopPlayback() { playbackLifecycle.stopPlayback(); }
void MainWindow::stopPlaybackWithStatus(const QString& text) {
    playbackLifecycle.stopWithStatus(text);
}
void MainWindow::shutdownPlayback() {
    playbackLifecycle.shutdownPlayback();
    disarmStartStop();
}

bool MainWindow::markCurrentPerformanceLive() {
    const auto& current = session_.model().current();
    if (!current) return false;
    if (liveStateEntryId != current->id) resetLiveStateForCurrent();
    const bool already = live && !starting;
    starting = false;
    live = true;
    completed = false;
    completionUndone = false;
    return !already;
}

std::optional<double> MainWindow::currentCompletedAt() const {
    const auto& current = session_.model().current();
    // The flags belong to liveStateEntryId; another current performance has
    // not been completed.
    if (!current || current->id != liveStateEntryId || !completed || completionUndone ||
        session_.model().playbackStatus() != PlaybackStatus::Stopped) {
        return std::nullopt;
    }
    return completedAt;
}

void MainWindow::showAudienceForPlayback() {
    if (audienceWindow) audienceWindow->showOnDisplay(&operatorAppWindow);
}

void MainWindow::setPositionText(const QString& text) {
    if (text == lastPositionText) return;
    lastPositionText = text;
    ui_->positionText->setText(text);
}

void MainWindow::activateStartStop() {
    const bool isStop =
        openGeneration != 0 || session_.model().playbackStatus() == PlaybackStatus::Playing;
    const auto& current = session_.model().current();
    std::uint32_t target = 0;
    if (openGeneration != 0 || session_.model().playbackStatus() != PlaybackStatus::Stopped) {
        target = current ? current->id : 0;
    } else if (const jexo::core::QueueEntry* next = currentOrNextPerformance()) {
        target = next->id;
    }
    if (!isStop && target == 0) {
        setStatus(QStringLiteral("No eligible singer has a queued song."));
        return;
    }
    if (preferences().doubleClickRequiredForPlayStop) {
        const auto now = steadyNow();
        const bool matches = armed && armedIsStop == isStop && armedTargetEntryId == target &&
                             armedPlayStatus == session_.model().playbackStatus() &&
                             armedGeneration == playbackGeneration && now <= armingDeadline;
        if (!matches) {
            disarmStartStop();
            const int ms = std::max(1, QGuiApplication::styleHints()->mouseDoubleClickInterval());
            armed = true;
            armedIsStop = isStop;
            armedTargetEntryId = target;
            armedPlayStatus = session_.model().playbackStatus();
            armedGeneration = playbackGeneration;
            armingDeadline = now + std::chrono::milliseconds(ms);
            startStopArmingTimer.setInterval(ms);
            startStopArmingTimer.start();
            updateStartStopLabel();
            setStatus(QStringLiteral("Activate ") +
                      (isStop ? QStringLiteral("STOP") : QStringLiteral("START")) +
                      QStringLiteral(" again within ") + QString::number(ms) +
                      QStringLiteral(" ms. The first activation changed nothing."));
            return;
        }
    }
    disarmStartStop();
    updateStartStopLabel();
    if (!isStop) {
        startOrResumePlayback();
    } else if (current) {
        completeCurrentPerformance(openGeneration != 0 ? QStringLiteral("Media loading cancelled")
                                                       : QStringLiteral("Playback stopped"));
    } else {
        setStatus(QStringLiteral("There is no loaded performance to stop."));
    }
}

void MainWindow::startOrResumePlayback() {
    if (!session_.canEditEvent()) return;
    if (openGeneration != 0) {
        setStatus(resumePending
                      ? QStringLiteral("Jexo is still opening the media before applying its "
                                       "recovered position. Use STOP to cancel safely.")
                      : QStringLiteral("Jexo is still opening the selected media. Use STOP to "
                                       "cancel safely."));
        return;
    }
    if (session_.model().playbackStatus() == PlaybackStatus::Playing) {
        setStatus(QStringLiteral("Playback is already running."));
        return;
    }
    if (!session_.model().current() ||
        (session_.model().playbackStatus() != PlaybackStatus::Paused && !starting &&
         !completionUndone)) {
        if (!loadNextSingerFromRotation()) return;
    }
    // Starting is a new action: what redo offered belongs to the event before
    // it (redoing a completion would move the singer who is now on stage).
    session_.clearRedoHistory();
    if (completionUndone) {
        completionUndone = false;
        completed = false;
        live = false;
        starting = true;
        rememberedPositionMs = 0;
        resumeTargetMs = 0;
        resumePending = false;
    }
    const auto& current = session_.model().current();
    const bool hasSource = mediaPlayer && playbackLifecycle.hasSource();
    if (hasSource && current && current->id == loadedEntryId &&
        current->song.path == loadedMediaPath) {
        RotationMove moved = RotationMove::None;
        try {
            playbackLifecycle.attachMediaEndedHandler(nextPlaybackGeneration());
            moved = playbackLifecycle.beginPlaying();
        } catch (const std::exception& error) {
            stopPlaybackWithStatus(QStringLiteral("Could not resume playback: ") +
                                   messageOf(error));
            return;
        }
        refreshUpNextPanel();
        showAudienceForPlayback();
        setStatus(playbackRunningText(moved));
        return;
    }
    playbackLifecycle.loadCurrentAndPlay();
}

void MainWindow::pausePlayback() {
    if (openGeneration != 0) {
        nextPlaybackGeneration();
        openGeneration = 0;
        session_.model().setPlaybackStatus(PlaybackStatus::Stopped);
        stopPlayback();
        starting = session_.model().current().has_value();
        live = false;
        completed = false;
        completionUndone = false;
        disarmStartStop();
        session_.recovery().saveAfterAction();
        refreshUpNextPanel();
        setStatus(QStringLiteral(
            "Media loading was cancelled. Press Start to try this performance again."));
        return;
    }
    if (session_.model().playbackStatus() == PlaybackStatus::Playing && mediaPlayer &&
        playbackLifecycle.hasSource()) {
        nextPlaybackGeneration();
        openGeneration = 0;
        session_.model().setPlaybackStatus(PlaybackStatus::Paused);
        const bool paused = playbackLifecycle.pausePlayer();
        session_.recovery().saveAfterAction();
        refreshUpNextPanel();
        setStatus(paused ? QStringLiteral("Playback paused.")
                         : QStringLiteral("The event is paused and preserved, but the media "
                                          "player reported a playback-device error."));
        return;
    }
    setStatus(QStringLiteral("Playback is not running."));
}

void MainWindow::seekBy(std::int64_t deltaMs) {
    if (!session_.canEditEvent()) return;
    deltaMs = std::clamp(deltaMs, -kSeekStepMs, kSeekStepMs);
    if (deltaMs == 0) return;
    const auto& current = session_.model().current();
    if (openGeneration != 0 || resumePending) {
        setStatus(QStringLiteral(
            "Wait for the media and its recovered position to finish loading before seeking."));
        return;
    }
    if (!current) {
        setStatus(QStringLiteral("There is no loaded performance to seek."));
        return;
    }
    if (!mediaPlayer || !playbackLifecycle.hasSource()) {
        setStatus(QStringLiteral("Start or resume the loaded performance before seeking."));
        return;
    }
    if (current->id != loadedEntryId || current->song.path != loadedMediaPath) {
        setStatus(QStringLiteral(
            "The current performance is not loaded yet. Press Start before seeking."));
        return;
    }
    std::int64_t targetMs = 0;
    std::int64_t duration = 0;
    try {
        duration = mediaPlayer->naturalDuration();
        if (duration <= 0) {
            setStatus(QStringLiteral("The media duration is not available yet."));
            return;
        }
        const std::int64_t durationMs = std::max<std::int64_t>(0, duration / kTicksPerMs);
        const std::int64_t positionMs =
            std::clamp<std::int64_t>(mediaPlayer->position() / kTicksPerMs, 0, durationMs);
        const std::int64_t step = deltaMs < 0 ? -std::min(-deltaMs, positionMs)
                                              : std::min(deltaMs, durationMs - positionMs);
        targetMs = positionMs + step;
        if (targetMs == positionMs) {
            setStatus(deltaMs < 0 ? QStringLiteral("Playback is already at the beginning.")
                                  : QStringLiteral("Playback is already at the end."));
            return;
        }
        mediaPlayer->setPosition(std::min(targetMs * kTicksPerMs, duration));
    } catch (const std::exception& error) {
        sliderUpdateInProgress = false;
        stopPlaybackWithStatus(QStringLiteral("Could not seek playback: ") + messageOf(error));
        return;
    }
    rememberedPositionMs = cappedPositionMs(targetMs);
    rememberedEntryId = current->id;
    resumeTargetMs = 0;
    resumePending = false;
    session_.recovery().markUnsaved();
    sliderUpdateInProgress = true;
    lastShownDurationSeconds = duration / kTicksPerSecond;
    const int maximum = static_cast<int>(std::max<std::int64_t>(lastShownDurationSeconds, 1));
    ui_->positionSlider->setMaximum(maximum);
    ui_->positionSlider->setValue(
        static_cast<int>(std::clamp<std::int64_t>(targetMs / 1000, 0, maximum)));
    sliderUpdateInProgress = false;
    setPositionText(clockText(targetMs / 1000) + QStringLiteral(" / ") +
                    clockText(duration / kTicksPerSecond));
    lastPeriodicSaveTime = steadyNow();
    if (session_.recovery().saveAfterAction()) {
        setStatus(deltaMs < 0 ? QStringLiteral("Moved playback back 5 seconds.")
                              : QStringLiteral("Moved playback forward 5 seconds."));
    }
}

void MainWindow::onPositionSliderChanged(double value) {
    if (sliderUpdateInProgress || resumePending || !mediaPlayer) return;
    try {
        if (!playbackLifecycle.hasSource()) return;
        const std::int64_t duration = mediaPlayer->naturalDuration();
        if (duration < 1 || !std::isfinite(value) || value < 0) return;
        const std::int64_t durationMs = std::max<std::int64_t>(0, duration / kTicksPerMs);
        const double seconds = std::min(value, static_cast<double>(durationMs) / 1000.0);
        const std::int64_t ticks =
            std::min<std::int64_t>(std::llround(seconds * 1000) * kTicksPerMs, duration);
        mediaPlayer->setPosition(ticks);
        rememberedPositionMs = cappedPositionMs(ticks / kTicksPerMs);
    } catch (const std::exception& error) {
        sliderUpdateInProgress = false;
        stopPlaybackWithStatus(QStringLiteral("Could not seek playback: ") + messageOf(error));
        return;
    }
    const auto& current = session_.model().current();
    rememberedEntryId = current ? current->id : 0;
    resumeTargetMs = 0;
    resumePending = false;
    playbackPositionUnsaved = true;
}

void MainWindow::onVolumeSliderValueChanged(double value) {
    // Construction sets the slider from the volume it has already applied.
    if (!settings().loaded()) return;
    putVolumeInForce(*this, value / 100.0);
    if (!settings().saveSettings()) setStatus(kVolumeNotSavedText);
}

void MainWindow::applyVolumeFromSlider() {
    putVolumeInForce(*this, std::clamp(ui_->volumeSlider->value() / 100.0, 0.0, 1.0));
    if (!settings().saveSettings()) setStatus(kVolumeNotSavedText);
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

void MainWindow::refreshPlaybackPosition() {
    try {
        if (!ui_->diagnosticsOverlay->isHidden()) {
            const auto now = steadyNow();
            if (lastDiagnosticsRefreshTime == std::chrono::steady_clock::time_point{} ||
                now - lastDiagnosticsRefreshTime >= kDiagnosticsRefreshInterval) {
                lastDiagnosticsRefreshTime = now;
                refreshDiagnosticsReport();
            }
        }
    } catch (...) {
        // A report that cannot be rebuilt keeps its last text; playback is not its concern.
    }
    try {
        const bool hasSource = mediaPlayer && playbackLifecycle.hasSource();
        if (!hasSource) {
            if (audienceWindow) audienceWindow->updateLayout(false, 0, 0);
            // Nothing is loaded: the slider goes back to the start with the text.
            sliderUpdateInProgress = true;
            ui_->positionSlider->setValue(0);
            sliderUpdateInProgress = false;
            setPositionText(QStringLiteral("0:00 / 0:00"));
            return;
        }
        const std::int64_t duration = mediaPlayer->naturalDuration();
        if (resumePending) {
            if (audienceWindow) audienceWindow->updateLayout(false, 0, 0);
            setPositionText(clockText(static_cast<std::int64_t>(resumeTargetMs / 1000)) +
                            QStringLiteral(" / loading"));
            return;
        }
        const std::int64_t position = mediaPlayer->position();
        const std::uint64_t positionMs = cappedPositionMs(position / kTicksPerMs);
        if (positionMs != rememberedPositionMs) playbackPositionUnsaved = true;
        rememberedPositionMs = positionMs;
        const auto& current = session_.model().current();
        rememberedEntryId = current ? current->id : 0;

        const std::int64_t seconds = position / kTicksPerSecond;
        const std::int64_t durationSeconds = duration / kTicksPerSecond;
        sliderUpdateInProgress = true;
        if (durationSeconds != lastShownDurationSeconds) {
            lastShownDurationSeconds = durationSeconds;
            ui_->positionSlider->setMaximum(
                static_cast<int>(std::max<std::int64_t>(durationSeconds, 1)));
        }
        ui_->positionSlider->setValue(
            static_cast<int>(std::clamp<std::int64_t>(seconds, 0, ui_->positionSlider->maximum())));
        sliderUpdateInProgress = false;
        setPositionText(clockText(seconds) + QStringLiteral(" / ") + clockText(durationSeconds));
        if (audienceWindow) {
            audienceWindow->updateLayout(true, position / kTicksPerMs, duration / kTicksPerMs);
        }
        if (hasCdgLyrics &&
            cdgDecoder.renderUntil(static_cast<double>(position) / kTicksPerSecond)) {
            if (audienceWindow) audienceWindow->uploadLyricsFrame(cdgDecoder.pixels());
            lyricsPreview.uploadFrame(cdgDecoder.pixels());
        }
        const auto now = steadyNow();
        if (session_.model().playbackStatus() == PlaybackStatus::Playing &&
            playbackPositionUnsaved &&
            (lastPeriodicSaveTime == std::chrono::steady_clock::time_point{} ||
             now - lastPeriodicSaveTime >= kPeriodicSaveInterval)) {
            lastPeriodicSaveTime = now;
            if (session_.recovery().saveAfterAction()) playbackPositionUnsaved = false;
        }
    } catch (const std::exception& error) {
        sliderUpdateInProgress = false;
        stopPlaybackWithStatus(QStringLiteral("Playback device error: ") + messageOf(error));
    } catch (...) {
        sliderUpdateInProgress = false;
        stopPlaybackWithStatus(QStringLiteral("Playback device error."));
    }
}

void MainWindow::attachPlaybackControls() {
    connect(ui_->startStopButton, &QPushButton::clicked, this, [this] { activateStartStop(); });
    connect(ui_->pausePlaybackButton, &QPushButton::clicked, this, [this] { pausePlayback(); });
    connect(ui_->seekBackButton, &QPushButton::clicked, this, [this] { seekBy(-kSeekStepMs); });
    connect(ui_->seekForwardButton, &QPushButton::clicked, this, [this] { seekBy(kSeekStepMs); });
    connect(ui_->positionSlider, &QSlider::valueChanged, this,
            [this](int value) { onPositionSliderChanged(value); });
    connect(ui_->volumeSlider, &QSlider::valueChanged, this,
            [this](int value) { onVolumeSliderValueChanged(value); });
    connect(ui_->volumeSlider, &QSlider::sliderReleased, this, [this] { applyVolumeFromSlider(); });
    connect(ui_->showAudienceButton, &QPushButton::clicked, this, [this] { showAudienceOutput(); });
    for (QPushButton* button :
         {ui_->audienceFullScreenButton, ui_->panelAudienceFullScreenButton}) {
        connect(button, &QPushButton::clicked, this, [this] { toggleAudienceFullScreen(); });
    }
    for (QPushButton* button :
         {ui_->audienceNextDisplayButton, ui_->panelAudienceNextDisplayButton}) {
        connect(button, &QPushButton::clicked, this, [this] { moveAudienceToNextDisplay(); });
    }
}

}  // namespace jexo::desktop
