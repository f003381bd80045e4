// The playback feature's transport (START/STOP with its two-activation guard, pause, seek, the
// position slider, the volume), the tick's playback half and the live state's queries.

#include "platform/qt/playback/Playback.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/event/NextEligibleSinger.h"
#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/audience/QtAppWindow.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/playback/PlayerTicks.h"
#include "platform/qt/system/Generation.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;

// Each seek button moves by this much, and seekBy clamps any delta to plus or minus this, so 5000
// ms is both the step and its bound.
constexpr std::int64_t kSeekStepMs = 5000;
// While playing, tick saves a changed position at most once per this interval; the first save
// comes at once because lastPeriodicSaveTime_ starts at the default time point.
constexpr auto kPeriodicSaveInterval = std::chrono::seconds(5);
// The volume a newly made player starts at, before setVolume or applyEventVolume hands it the
// event's value.
constexpr double kStartVolume = 0.85;

// "m:ss", or "h:mm:ss" from an hour on.
QString clockText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(0, seconds);
    // Negative counts show as 0:00. Example: 3725 s gives hours 1, minutes 62 % 60 = 2 and rest
    // "05", so "1:02:05"; 125 s gives "2:05", with minutes unpadded when under an hour.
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
    // Clamping to 0..kPositionCapMs before the cast keeps a negative position from wrapping to a
    // huge unsigned value.
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(ms, 0, kPositionCapMs));
}

}  // namespace

Playback::Playback(PlaybackDeps deps, PlaybackWidgets widgets)
    : deps_(std::move(deps)), widgets_(widgets), lyricsPreview_(widgets.lyrics) {
    // Its interval is set each time START/STOP is armed.
    armingTimer_.setSingleShot(true);
    // Single shot, so each arming gets at most one expiry, handled by onArmingExpired.
    connect(&armingTimer_, &QTimer::timeout, this, &Playback::onArmingExpired);
    connect(widgets_.startStop, &QPushButton::clicked, this, [this] { startStop(); });
    connect(widgets_.pause, &QPushButton::clicked, this, [this] { pause(); });
    connect(widgets_.seekBack, &QPushButton::clicked, this, [this] { seekBy(-kSeekStepMs); });
    connect(widgets_.seekForward, &QPushButton::clicked, this, [this] { seekBy(kSeekStepMs); });
    // valueChanged also fires for the code's own setValue calls; sliderUpdateInProgress_ is set
    // around those so onPositionSliderChanged does not seek in reply.
    connect(widgets_.position, &QSlider::valueChanged, this,
            [this](int value) { onPositionSliderChanged(value); });
}

Playback::~Playback() = default;

void Playback::createPlayer() {
    // Commands that use player_ check it for null, so until this runs they do nothing with the
    // player.
    player_ = deps_.makePlayer();
    player_->setVolume(kStartVolume);
}

void Playback::attachAudience(AudienceWindow* audience, QtAppWindow* operatorWindow) {
    audience_ = audience;
    operatorWindow_ = operatorWindow;
}

jexo::core::EventModel& Playback::model() const { return deps_.session->model(); }

std::chrono::steady_clock::time_point Playback::steadyNow() const {
    // An injected steady clock, when set, drives arming deadlines and periodic-save timing in
    // place of the system clock.
    return deps_.steadyClock ? deps_.steadyClock() : std::chrono::steady_clock::now();
}

void Playback::setStatus(const QString& text) { deps_.status->setStatus(text); }

// A new playback generation voids an armed START/STOP, since armedGeneration_ must equal
// playbackGeneration_ for the second activation to act.
std::uint64_t Playback::nextPlaybackGeneration() { return nextGeneration(playbackGeneration_); }

bool Playback::markCurrentPerformanceLive() {
    const auto& current = model().current();
    if (!current) return false;
    // The live flags describe liveStateEntryId_; for a different current entry they are reset
    // first. Returns true only when the performance was not already live, and a performance still
    // starting counts as not yet live.
    if (liveStateEntryId_ != current->id) resetLiveStateForCurrent();
    const bool already = live_ && !starting_;
    starting_ = false;
    live_ = true;
    completed_ = false;
    completionUndone_ = false;
    return !already;
}

std::optional<double> Playback::currentCompletedAt() const {
    const auto& current = model().current();
    // The flags belong to liveStateEntryId_; another current performance has not been
    // completed.
    if (!current || current->id != liveStateEntryId_ || !completed_ || completionUndone_ ||
        model().playbackStatus() != PlaybackStatus::Stopped) {
        // Only a stopped, completed, not-undone performance that is still current reports its
        // completion time.
        return std::nullopt;
    }
    return completedAt_;
}

std::uint64_t Playback::positionToSave(std::uint32_t currentEntryId) {
    // A new entry id resets the remembered position to 0, so one singer's position is never saved
    // for another.
    if (currentEntryId != rememberedEntryId_) {
        rememberedEntryId_ = currentEntryId;
        rememberedPositionMs_ = 0;
    }
    return rememberedPositionMs_;
}

PlaybackStage Playback::stage() const {
    // A nonzero openGeneration_ means an open is outstanding.
    return {starting_, live_, completed_, completionUndone_, openGeneration_ != 0, armed_};
}

bool Playback::isActive() const {
    // Active while playing, and also while media is still opening before the status says Playing.
    return model().playbackStatus() == PlaybackStatus::Playing || openGeneration_ != 0;
}

const jexo::core::QueueEntry* Playback::currentOrNextPerformance() const {
    const auto& current = model().current();
    // A stopped current performance that is starting or whose completion was undone is still the
    // one to start; otherwise the next eligible singer is.
    if (current && model().playbackStatus() == PlaybackStatus::Stopped &&
        (starting_ || completionUndone_)) {
        return &*current;
    }
    return jexo::core::findNextEligibleSinger(model());
}

StartStopLook Playback::startStopLook() {
    const PlaybackStatus status = model().playbackStatus();
    const bool opening = openGeneration_ != 0;
    StartStopLook look;
    look.stopMode = opening || status == PlaybackStatus::Playing;
    std::uint32_t target = 0;
    // Opening, playing or paused target the current entry; only a stopped event looks for the next
    // performance.
    if (opening || status != PlaybackStatus::Stopped) {
        if (model().current()) target = model().current()->id;
    } else if (const jexo::core::QueueEntry* next = currentOrNextPerformance()) {
        target = next->id;
    }
    if (armed_) {
        // The armed first activation holds only while mode, target, status, generation and
        // deadline all still match; any change disarms it, so a second activation cannot act on
        // different state than the first saw.
        const bool held = armedIsStop_ == look.stopMode && armedTargetEntryId_ == target &&
                          armedPlayStatus_ == status && armedGeneration_ == playbackGeneration_ &&
                          steadyNow() <= armingDeadline_;
        if (!held) disarmStartStop();
    }
    look.armed = armed_;
    // STOP is always enabled; START only when there is a performance to start.
    look.enabled = look.stopMode || target != 0;
    return look;
}

void Playback::onArmingExpired() {
    // Guards a timeout that arrives after the arming was already cleared.
    if (!armed_) return;
    disarmStartStop();
    emit startStopChanged();
    setStatus(QStringLiteral("Start/Stop activation expired; no playback change was made."));
}

void Playback::disarmStartStop() {
    // Stopping the timer first keeps a queued timeout from reporting expiry of an arming that is
    // gone.
    armingTimer_.stop();
    armed_ = false;
    armedIsStop_ = false;
    armedTargetEntryId_ = 0;
    armedPlayStatus_ = PlaybackStatus::Stopped;
    armedGeneration_ = 0;
    armingDeadline_ = {};
}

void Playback::cancelStartStopArming() {
    disarmStartStop();
    emit startStopChanged();
}

void Playback::showAudienceForPlayback() {
    // Nothing is shown until attachAudience has set an audience window.
    if (audience_) audience_->showOnDisplay(operatorWindow_);
}

void Playback::setPositionText(const QString& text) {
    // tick calls this on every pass; an unchanged text skips the label update.
    if (text == lastPositionText_) return;
    lastPositionText_ = text;
    widgets_.positionText->setText(text);
}

void Playback::halt() {
    // A new generation is taken before the open is cleared and the player stopped, so the
    // generation the play was started with no longer matches.
    nextPlaybackGeneration();
    openGeneration_ = 0;
    stopPlayer();
}

void Playback::adoptRecoveredEvent(std::uint64_t positionMs) {
    rememberPositionForCurrent(positionMs);
    // A recovered performance that was playing comes back live but not playing; how it resumes
    // is up to the playback commands.
    const auto& current = model().current();
    // The live flags now belong to the current entry (0 when there is none), so
    // markCurrentPerformanceLive keeps them.
    liveStateEntryId_ = rememberedEntryId_;
    live_ = current && model().playbackStatus() != PlaybackStatus::Stopped;
    // A stopped recovered performance becomes starting, a paused or playing one live; with no
    // current entry both stay false.
    starting_ = current && !live_;
}

void Playback::rememberPositionForCurrent(std::uint64_t positionMs) {
    rememberedPositionMs_ = positionMs;
    rememberedEntryId_ = model().current() ? model().current()->id : 0;
}

void Playback::resetForNewEvent() {
    // Playback halts before the flags clear; disarming last also drops a first activation made for
    // the old event.
    halt();
    rememberedPositionMs_ = 0;
    rememberedEntryId_ = 0;
    starting_ = false;
    live_ = false;
    completed_ = false;
    completionUndone_ = false;
    disarmStartStop();
}

// The event keeps the volume clamped to 0..1; the player gets that value, never the raw one.
void Playback::setVolume(double volume) {
    // Example: 1.4 is stored as 1, and the player is then given 1.
    model().setMusicVolume(volume);
    try {
        if (player_) player_->setVolume(model().musicVolume());
    } catch (const MediaPlayerError&) {
        // The event keeps the volume; the next start applies it.
    }
}

void Playback::applyEventVolume() {
    // Unlike setVolume, a player error here is not caught and reaches the caller.
    if (player_) player_->setVolume(model().musicVolume());
}

void Playback::startStop() {
    // STOP while opening or playing; a paused performance gets START, which resumes it.
    const bool isStop = openGeneration_ != 0 || model().playbackStatus() == PlaybackStatus::Playing;
    const auto& current = model().current();
    std::uint32_t target = 0;
    if (openGeneration_ != 0 || model().playbackStatus() != PlaybackStatus::Stopped) {
        target = current ? current->id : 0;
    } else if (const jexo::core::QueueEntry* next = currentOrNextPerformance()) {
        target = next->id;
    }
    if (!isStop && target == 0) {
        setStatus(QStringLiteral("No eligible singer has a queued song."));
        return;
    }
    // With the two-activation guard on, the first activation only arms; a matching second one
    // within the window acts.
    if (deps_.doubleClickRequiredForStartStop()) {
        const auto now = steadyNow();
        const bool matches = armed_ && armedIsStop_ == isStop && armedTargetEntryId_ == target &&
                             armedPlayStatus_ == model().playbackStatus() &&
                             armedGeneration_ == playbackGeneration_ && now <= armingDeadline_;
        if (!matches) {
            disarmStartStop();
            // The window is the system double-click interval, at least 1 ms; at 400 ms the second
            // activation must come by now plus 400 ms with the same mode, target, status and
            // generation.
            const int ms = std::max(1, QGuiApplication::styleHints()->mouseDoubleClickInterval());
            armed_ = true;
            armedIsStop_ = isStop;
            armedTargetEntryId_ = target;
            armedPlayStatus_ = model().playbackStatus();
            armedGeneration_ = playbackGeneration_;
            armingDeadline_ = now + std::chrono::milliseconds(ms);
            armingTimer_.setInterval(ms);
            armingTimer_.start();
            emit startStopChanged();
            setStatus(QStringLiteral("Activate ") +
                      (isStop ? QStringLiteral("STOP") : QStringLiteral("START")) +
                      QStringLiteral(" again within ") + QString::number(ms) +
                      QStringLiteral(" ms. The first activation changed nothing."));
            return;
        }
    }
    // Reached by a matching second activation or with the guard off; either way the arming is
    // cleared before acting.
    disarmStartStop();
    emit startStopChanged();
    if (!isStop) {
        startOrResume();
    } else if (current) {
        // A stop during an open is reported as cancelled loading rather than a stopped
        // performance.
        completeCurrentPerformance(openGeneration_ != 0 ? QStringLiteral("Media loading cancelled")
                                                        : QStringLiteral("Playback stopped"));
    } else {
        setStatus(QStringLiteral("There is no loaded performance to stop."));
    }
}

void Playback::startOrResume() {
    if (!deps_.session->canEditEvent()) return;
    if (openGeneration_ != 0) {
        setStatus(resumePending_
                      ? QStringLiteral("Jexo is still opening the media before applying its "
                                       "recovered position. Use STOP to cancel safely.")
                      : QStringLiteral("Jexo is still opening the selected media. Use STOP to "
                                       "cancel safely."));
        return;
    }
    if (model().playbackStatus() == PlaybackStatus::Playing) {
        setStatus(QStringLiteral("Playback is already running."));
        return;
    }
    if (!model().current() ||
        (model().playbackStatus() != PlaybackStatus::Paused && !starting_ && !completionUndone_)) {
        if (!loadNextSinger()) return;
    }
    // Starting is a new action: what redo offered belongs to the event before
    // it (redoing a completion would move the singer who is now on stage).
    deps_.session->clearRedoHistory();
    if (completionUndone_) {
        // Starting again after an undone completion restarts from zero: back to starting, with the
        // remembered position and any recovered resume target dropped.
        completionUndone_ = false;
        completed_ = false;
        live_ = false;
        starting_ = true;
        rememberedPositionMs_ = 0;
        resumeTargetMs_ = 0;
        resumePending_ = false;
    }
    const auto& current = model().current();
    // Resumes in place only while the player still holds this entry's media, matched by id and
    // path; otherwise the current performance is loaded afresh.
    if (player_ && hasSource() && current && current->id == loadedEntryId_ &&
        current->song.path == loadedMediaPath_) {
        RotationMove moved = RotationMove::None;
        try {
            // The ended handler gets a fresh generation before playing begins, so an older play's
            // end no longer counts.
            attachMediaEndedHandler(nextPlaybackGeneration());
            moved = beginPlaying();
        } catch (const std::exception& error) {
            stopWithStatus(QStringLiteral("Could not resume playback: ") + messageOf(error));
            return;
        }
        emit upNextChanged();
        showAudienceForPlayback();
        setStatus(playbackRunningText(moved));
        return;
    }
    loadCurrentAndPlay();
}

void Playback::pause() {
    if (openGeneration_ != 0) {
        // Pause during an open cancels the load.
        stopWithStatus(QStringLiteral(
            "Media loading was cancelled. Press Start to try this performance again."));
        return;
    }
    if (model().playbackStatus() == PlaybackStatus::Playing && player_ && hasSource()) {
        nextPlaybackGeneration();
        openGeneration_ = 0;
        // The event is set to Paused and saved before and regardless of the player's answer, so a
        // device error still leaves the event paused and preserved.
        model().setPlaybackStatus(PlaybackStatus::Paused);
        const bool paused = pausePlayer();
        deps_.session->recovery().saveAfterAction();
        emit upNextChanged();
        setStatus(paused ? QStringLiteral("Playback paused.")
                         : QStringLiteral("The event is paused and preserved, but the media "
                                          "player reported a playback-device error."));
        return;
    }
    setStatus(QStringLiteral("Playback is not running."));
}

void Playback::seekBy(std::int64_t deltaMs) {
    if (!deps_.session->canEditEvent()) return;
    // Example: −20000 becomes −5000; a zero delta does nothing.
    deltaMs = std::clamp(deltaMs, -kSeekStepMs, kSeekStepMs);
    if (deltaMs == 0) return;
    const auto& current = model().current();
    // Seeking is refused while an open or a recovered position is outstanding.
    if (openGeneration_ != 0 || resumePending_) {
        setStatus(QStringLiteral(
            "Wait for the media and its recovered position to finish loading before seeking."));
        return;
    }
    if (!current) {
        setStatus(QStringLiteral("There is no loaded performance to seek."));
        return;
    }
    if (!player_ || !hasSource()) {
        setStatus(QStringLiteral("Start or resume the loaded performance before seeking."));
        return;
    }
    // The player must hold this performance's media, by id and path, before a seek is allowed.
    if (current->id != loadedEntryId_ || current->song.path != loadedMediaPath_) {
        setStatus(QStringLiteral(
            "The current performance is not loaded yet. Press Start before seeking."));
        return;
    }
    std::int64_t targetMs = 0;
    std::int64_t duration = 0;
    try {
        duration = player_->naturalDuration();
        if (duration <= 0) {
            setStatus(QStringLiteral("The media duration is not available yet."));
            return;
        }
        const std::int64_t durationMs = std::max<std::int64_t>(0, duration / kTicksPerMs);
        const std::int64_t positionMs =
            std::clamp<std::int64_t>(player_->position() / kTicksPerMs, 0, durationMs);
        // The step is limited to the room left: at 3000 ms a back seek of 5000 moves −3000 to 0,
        // and at the end a forward step of 0 reports "already at the end".
        const std::int64_t step = deltaMs < 0 ? -std::min(-deltaMs, positionMs)
                                              : std::min(deltaMs, durationMs - positionMs);
        targetMs = positionMs + step;
        if (targetMs == positionMs) {
            setStatus(deltaMs < 0 ? QStringLiteral("Playback is already at the beginning.")
                                  : QStringLiteral("Playback is already at the end."));
            return;
        }
        // Converted back to ticks and capped at the duration, so the target never passes the end.
        player_->setPosition(std::min(targetMs * kTicksPerMs, duration));
    } catch (const std::exception& error) {
        // Clearing the flag keeps a failure from leaving later slider changes ignored.
        sliderUpdateInProgress_ = false;
        stopWithStatus(QStringLiteral("Could not seek playback: ") + messageOf(error));
        return;
    }
    // The remembered position follows the seek so the save below records it, and any pending
    // resume target is dropped.
    rememberedPositionMs_ = cappedPositionMs(targetMs);
    rememberedEntryId_ = current->id;
    resumeTargetMs_ = 0;
    resumePending_ = false;
    deps_.session->recovery().markUnsaved();
    // The flag is set around setMaximum and setValue so the slider's own change is not taken as a
    // user seek.
    sliderUpdateInProgress_ = true;
    lastShownDurationSeconds_ = duration / kTicksPerSecond;
    const int maximum = static_cast<int>(std::max<std::int64_t>(lastShownDurationSeconds_, 1));
    widgets_.position->setMaximum(maximum);
    widgets_.position->setValue(
        static_cast<int>(std::clamp<std::int64_t>(targetMs / 1000, 0, maximum)));
    sliderUpdateInProgress_ = false;
    setPositionText(clockText(targetMs / 1000) + QStringLiteral(" / ") +
                    clockText(duration / kTicksPerSecond));
    // Counting this save as the periodic one pushes tick's next periodic save a full interval on.
    lastPeriodicSaveTime_ = steadyNow();
    // The seek's status appears only when the save succeeded.
    if (deps_.session->recovery().saveAfterAction()) {
        setStatus(deltaMs < 0 ? QStringLiteral("Moved playback back 5 seconds.")
                              : QStringLiteral("Moved playback forward 5 seconds."));
    }
}

void Playback::onPositionSliderChanged(double value) {
    // Ignores changes made by the code itself, changes during a recovered resume and changes
    // without a player.
    if (sliderUpdateInProgress_ || resumePending_ || !player_) return;
    try {
        if (!hasSource()) return;
        const std::int64_t duration = player_->naturalDuration();
        // No duration yet, or a non-finite or negative value, means no seek.
        if (duration < 1 || !std::isfinite(value) || value < 0) return;
        const std::int64_t durationMs = std::max<std::int64_t>(0, duration / kTicksPerMs);
        const double seconds = std::min(value, static_cast<double>(durationMs) / 1000.0);
        // Example: 12.3 s rounds to 12300 ms, converted to ticks and capped at the duration.
        const std::int64_t ticks =
            std::min<std::int64_t>(std::llround(seconds * 1000) * kTicksPerMs, duration);
        player_->setPosition(ticks);
        rememberedPositionMs_ = cappedPositionMs(ticks / kTicksPerMs);
    } catch (const std::exception& error) {
        sliderUpdateInProgress_ = false;
        stopWithStatus(QStringLiteral("Could not seek playback: ") + messageOf(error));
        return;
    }
    const auto& current = model().current();
    rememberedEntryId_ = current ? current->id : 0;
    resumeTargetMs_ = 0;
    resumePending_ = false;
    // No immediate save here: positionUnsaved_ leaves the slider's position to tick's periodic
    // save.
    positionUnsaved_ = true;
}

void Playback::tick() {
    try {
        // A slow open is given up before any player query in this pass.
        giveUpSlowOpen();
        if (!player_ || !hasSource()) {
            if (audience_) audience_->updateLayout(false, 0, 0);
            // Nothing is loaded: the slider goes back to the start with the text.
            sliderUpdateInProgress_ = true;
            widgets_.position->setValue(0);
            sliderUpdateInProgress_ = false;
            setPositionText(QStringLiteral("0:00 / 0:00"));
            return;
        }
        const std::int64_t duration = player_->naturalDuration();
        // During a recovered resume the target position is shown with "loading", and the audience
        // layout is told nothing is playing.
        if (resumePending_) {
            if (audience_) audience_->updateLayout(false, 0, 0);
            setPositionText(clockText(static_cast<std::int64_t>(resumeTargetMs_ / 1000)) +
                            QStringLiteral(" / loading"));
            return;
        }
        const std::int64_t position = player_->position();
        const std::uint64_t positionMs = cappedPositionMs(position / kTicksPerMs);
        // Only a changed position marks the event unsaved, so a paused player triggers no saves.
        if (positionMs != rememberedPositionMs_) positionUnsaved_ = true;
        rememberedPositionMs_ = positionMs;
        const auto& current = model().current();
        rememberedEntryId_ = current ? current->id : 0;

        const std::int64_t seconds = position / kTicksPerSecond;
        const std::int64_t durationSeconds = duration / kTicksPerSecond;
        sliderUpdateInProgress_ = true;
        // The maximum changes only when the whole-second duration does, and is never below 1.
        if (durationSeconds != lastShownDurationSeconds_) {
            lastShownDurationSeconds_ = durationSeconds;
            widgets_.position->setMaximum(
                static_cast<int>(std::max<std::int64_t>(durationSeconds, 1)));
        }
        widgets_.position->setValue(
            static_cast<int>(std::clamp<std::int64_t>(seconds, 0, widgets_.position->maximum())));
        sliderUpdateInProgress_ = false;
        setPositionText(clockText(seconds) + QStringLiteral(" / ") + clockText(durationSeconds));
        if (audience_) {
            audience_->updateLayout(true, position / kTicksPerMs, duration / kTicksPerMs);
        }
        if (hasLyrics() &&
            cdgDecoder_->renderUntil(static_cast<double>(position) / kTicksPerSecond)) {
            if (audience_) audience_->uploadLyricsFrame(cdgDecoder_->pixels());
            lyricsPreview_.uploadFrame(cdgDecoder_->pixels());
        }
        const auto now = steadyNow();
        // Saves only while playing with an unsaved position, the first time or once the interval
        // has passed; a failed save keeps positionUnsaved_ set, so it is retried after the next
        // interval.
        if (model().playbackStatus() == PlaybackStatus::Playing && positionUnsaved_ &&
            (lastPeriodicSaveTime_ == std::chrono::steady_clock::time_point{} ||
             now - lastPeriodicSaveTime_ >= kPeriodicSaveInterval)) {
            lastPeriodicSaveTime_ = now;
            if (deps_.session->recovery().saveAfterAction()) positionUnsaved_ = false;
        }
    } catch (const std::exception& error) {
        // Any player error during a tick clears the slider flag and stops playback with the error
        // on the status line.
        sliderUpdateInProgress_ = false;
        stopWithStatus(QStringLiteral("Playback device error: ") + messageOf(error));
    }
}

}  // namespace jexo::desktop
