/*
 * Drives one performance from file to sound: loadCurrentAndPlay opens the current entry's media
 * through an injected opener or a background open, the completion is queued onto the UI thread,
 * onMediaOpened checks it is still wanted, and startOpenedMedia loads lyrics, attaches the ended
 * and failed handlers and either plays at once or waits for the opened event to seek to a
 * remembered position. Every callback carries the generation it was started with and a QPointer to
 * the window, and acts only while the window's playbackGeneration and the loaded entry id and path
 * still match. The playback state itself lives on the window; this controller keeps the pending
 * open, the handler tokens and the source path.
 */
#include "platform/qt/playback/PlaybackLifecycleController.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/media/MediaPreflight.h"
#include "platform/qt/media/MediaFileOpener.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/playback/LyricsPreviewPresenter.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;
using Clock = std::chrono::steady_clock;

// Timing point under which each load records how long it took from loadStart and how it ended.
const QString kSyncPoint = QStringLiteral("Playback.Sync");
const QString kWaitingText = QStringLiteral("Waiting for the next singer");
// Player positions and durations are in ticks of 100 ns, so 1 ms is 10,000 ticks: a 90,000 ms
// target becomes 900,000,000 ticks.
constexpr std::int64_t kTicksPerMs = 10000;

QString messageOf(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

QString playbackRunningText(RotationMove moved) {
    return moved == RotationMove::MovedUnrecorded
               ? QStringLiteral(
                     "Playback is running, and the singer moved safely, but Session "
                     "Timeline History could not retain that move.")
               : QStringLiteral("Playback running.");
}

QString nowPlayingText(const std::string& singer, const std::string& title) {
    return QString::fromStdString(singer) + QStringLiteral(" \u2014 ") +
           QString::fromStdString(title);
}

// The elapsed time is clamped at zero before the cast to unsigned, so a reading earlier than
// loadStart records 0 instead of wrapping to a huge value.
void PlaybackLifecycleController::recordSync(Clock::time_point loadStart, const QString& detail) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(window_->steadyNow() - loadStart);
    window_->timings().record(
        kSyncPoint, static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count())), detail);
}

void PlaybackLifecycleController::loadCurrentAndPlay() {
    MainWindow& window = *window_;
    const Clock::time_point loadStart = window.steadyNow();
    const auto& current = window.session().model().current();
    // With no current performance nothing is stopped or opened; only the timing is recorded.
    if (!current) {
        recordSync(loadStart, QStringLiteral("no current performance"));
        return;
    }
    // Live state is reset only when the current entry is not the one it belongs to, so reopening
    // the same entry keeps its remembered position for a resume.
    if (window.liveStateEntryId != current->id) window.resetLiveStateForCurrent();
    const std::uint64_t generation = window.nextPlaybackGeneration();
    // openGeneration marks an open in flight for this generation; the later steps clear it once
    // the open is finished, abandoned or superseded.
    window.openGeneration = generation;
    const std::uint32_t entryId = current->id;
    // Path strings are copied because the callbacks below run after this call returns and must not
    // refer into the model.
    std::string mediaPath = current->song.path;
    std::string cdgPath = jexo::core::resolveSongCdgPath(current->song);

    // stopPlayback cancels the previous pending open, so it must run before the new PendingOpen is
    // stored or the new one would be marked cancelled.
    stopPlayback();
    window.refreshUpNextPanel();

    // Shared between this controller and the completion, so cancelPendingOpen can flag the open
    // even after the completion has been handed to the opener.
    auto pending = std::make_shared<PendingOpen>();
    pendingOpen_ = pending;
    UiDispatcher* dispatcher = window.deps.dispatcher;
    // The QPointer becomes null if the window is destroyed, so a completion arriving afterwards
    // does nothing.
    QPointer<MainWindow> alive(&window);
    // The completion may run on the opener's thread; it touches no window state itself and only
    // queues the real work onto the UI dispatcher.
    auto done = [dispatcher, alive, pending, generation, entryId, mediaPath, cdgPath,
                 loadStart](std::string error) {
        dispatcher->tryEnqueue([alive, pending, generation, entryId, mediaPath, cdgPath, loadStart,
                                error = std::move(error)] {
            if (!alive) return;
            PlaybackLifecycleController& self = alive->playbackLifecycle;
            // Clears the pending slot only if it still holds this open; a newer open started
            // meanwhile keeps its own.
            if (self.pendingOpen_ == pending) self.pendingOpen_.reset();
            try {
                self.onMediaOpened(
                    generation, entryId, mediaPath, cdgPath, loadStart,
                    pending->cancelled ? std::string("The open was cancelled.") : error);
            } catch (const std::exception& failure) {
                // Exceptions are caught inside the queued task so none escapes into the
                // dispatcher; the window is stopped with the reason.
                alive->stopPlaybackWithStatus(QStringLiteral("Could not open media: ") +
                                              messageOf(failure));
            } catch (...) {
                alive->stopPlaybackWithStatus(QStringLiteral("Could not open media."));
            }
        });
    };
    const MediaFileOpener& opener = window.deps.openMediaFile;
    // An injected opener takes precedence; without one the built-in background open is used.
    if (opener) {
        opener(mediaPath, std::move(done));
    } else {
        openMediaFileInBackground(mediaPath, std::move(done));
    }
}

// Checks in order: stale generation, then open error, then whether the current entry is still the
// one opened; only when all pass does playback start.
void PlaybackLifecycleController::onMediaOpened(std::uint64_t generation, std::uint32_t entryId,
                                                std::string mediaPath, std::string cdgPath,
                                                Clock::time_point loadStart,
                                                const std::string& error) {
    MainWindow& window = *window_;
    if (window.playbackGeneration != generation) {
        // openGeneration is cleared only if it still belongs to this open; a newer open's marker
        // is left in place.
        if (window.openGeneration == generation) window.openGeneration = 0;
        recordSync(loadStart, error.empty()
                                  ? QStringLiteral("generation changed before media opened")
                                  : QStringLiteral("generation changed after media open failure"));
        return;
    }
    if (!error.empty()) {
        recordSync(loadStart, QStringLiteral("open failed: ") + QString::fromStdString(error));
        // stopWithStatus also moves the generation on and saves recovery, unlike the stale cases
        // above, which only record.
        stopWithStatus(QStringLiteral("Could not open media: ") + QString::fromStdString(error));
        return;
    }
    const auto& current = window.session().model().current();
    // Both the entry id and the media path must still match, since either can change while the
    // file is opening.
    if (!current || current->id != entryId || current->song.path != mediaPath) {
        window.openGeneration = 0;
        recordSync(loadStart, QStringLiteral("current item changed before media opened"));
        return;
    }
    startOpenedMedia(generation, entryId, mediaPath, cdgPath, loadStart);
}

// Lyrics are shown only when the CDG path is non-empty, the decoder loads it and the audience
// window accepts a lyrics surface; otherwise the decoder is cleared and the preview shows a
// placeholder. atMs is converted to seconds for rendering, so 90,000 ms renders up to 90.0 s.
void PlaybackLifecycleController::prepareLyrics(const std::string& cdgPath, std::int64_t atMs) {
    MainWindow& window = *window_;
    window.hasCdgLyrics = !cdgPath.empty() && window.cdgDecoder.load(cdgPath);
    const bool surface = window.audienceWindow &&
                         window.audienceWindow->setLyricsSurfaceVisible(window.hasCdgLyrics);
    // Without an audience window or when the surface is refused, a successfully loaded decoder is
    // discarded so hasCdgLyrics never claims lyrics nobody can see.
    if (!surface && window.hasCdgLyrics) {
        window.hasCdgLyrics = false;
        window.cdgDecoder.clear();
    }
    if (window.hasCdgLyrics) {
        window.lyricsPreview.setActive(true);
        // Frames are uploaded only when renderUntil reports something to draw.
        if (window.cdgDecoder.renderUntil(static_cast<double>(atMs) / 1000.0)) {
            window.audienceWindow->uploadLyricsFrame(window.cdgDecoder.pixels());
            window.lyricsPreview.uploadFrame(window.cdgDecoder.pixels());
        }
    } else {
        window.lyricsPreview.setActive(false);
        window.lyricsPreview.showPlaceholder(
            QStringLiteral("No CDG lyrics available"),
            QStringLiteral("Audience media playback continues normally for this performance."));
    }
}

void PlaybackLifecycleController::startOpenedMedia(std::uint64_t generation, std::uint32_t entryId,
                                                   const std::string& mediaPath,
                                                   const std::string& cdgPath,
                                                   Clock::time_point loadStart) {
    MainWindow& window = *window_;
    // Dereferences without a check because onMediaOpened has just confirmed the current entry
    // matches.
    const jexo::core::QueueEntry& entry = *window.session().model().current();
    const QString nowPlaying = nowPlayingText(entry.singer, entry.song.title);

    // Resume only when the remembered position belongs to this entry and is past zero; otherwise
    // the remembered state is rebound to this entry starting at 0.
    const bool resume = window.rememberedEntryId == entryId && window.rememberedPositionMs > 0;
    if (resume) {
        window.resumePending = true;
        window.resumeTargetMs = window.rememberedPositionMs;
    } else {
        window.rememberedEntryId = entryId;
        window.rememberedPositionMs = 0;
        window.resumeTargetMs = 0;
        window.resumePending = false;
    }
    window.loadedEntryId = entryId;
    window.loadedMediaPath = mediaPath;
    // Lyrics are rendered at the resume target so the first frame matches the position playback
    // will seek to.
    prepareLyrics(cdgPath, resume ? static_cast<std::int64_t>(window.resumeTargetMs) : 0);
    // Ended and failed handlers are bound to this generation before the source is set, so events
    // from the new source are already filtered.
    attachMediaEndedHandler(generation);

    // Resume path: playback cannot seek until the player reports the media opened, so
    // openGeneration stays set and the opened handler finishes the job in
    // resumeAtRecoveredPosition.
    if (resume) {
        ResumeOpenedCapture capture{generation, entryId, mediaPath, nowPlaying, loadStart};
        UiDispatcher* dispatcher = window.deps.dispatcher;
        QPointer<MainWindow> alive(&window);
        // Only one opened handler exists at a time; an older one is removed before the new token
        // is stored.
        removeOpenedHandler();
        openedToken_ = window.mediaPlayer->addMediaOpened([dispatcher, alive, capture] {
            dispatcher->tryEnqueue([alive, capture] {
                if (!alive) return;
                try {
                    alive->playbackLifecycle.resumeAtRecoveredPosition(capture);
                } catch (const std::exception& failure) {
                    alive->playbackLifecycle.recordSync(
                        capture.loadStart,
                        QStringLiteral("recovered seek failed: ") + messageOf(failure));
                    alive->stopPlaybackWithStatus(
                        QStringLiteral("Could not restore the recovered playback position: ") +
                        messageOf(failure));
                } catch (...) {
                    alive->stopPlaybackWithStatus(
                        QStringLiteral("Could not restore the recovered playback position."));
                }
            });
        });
        setPlayerSource(mediaPath);
        if (window.audienceWindow) window.audienceWindow->setIdleMode(nowPlaying, false);
        window.setStatus(
            QStringLiteral("Loading media before restoring the saved playback position."));
        return;
    }

    setPlayerSource(mediaPath);
    // Without a resume the open is finished here, so the in-flight marker is cleared before
    // playing.
    window.openGeneration = 0;
    const RotationMove moved = beginPlaying();
    window.refreshUpNextPanel();
    if (window.audienceWindow) window.audienceWindow->setIdleMode(nowPlaying, false);
    window.showAudienceForPlayback();
    window.setStatus(playbackRunningText(moved));
    recordSync(loadStart, window.hasCdgLyrics ? QStringLiteral("started with CDG")
                                              : QStringLiteral("started without CDG"));
}

// Order: status Playing, mark live, save recovery, run the performance-starting hook, then start
// the player; the hook runs before play so whatever it silences stops before the performance
// sounds.
RotationMove PlaybackLifecycleController::beginPlaying() {
    MainWindow& window = *window_;
    window.session().model().setPlaybackStatus(PlaybackStatus::Playing);
    const bool newlyLive = window.markCurrentPerformanceLive();
    window.session().recovery().markUnsaved();
    window.session().recovery().saveAfterAction();
    window.lastPeriodicSaveTime = window.steadyNow();
    if (performanceStarting_) performanceStarting_();
    window.mediaPlayer->play();
    // Only the first start of a performance moves its singer: a resume after a pause or a crash
    // finds it live already.
    if (!newlyLive || !window.preferences().moveSingerToBottomWhenLive) return RotationMove::None;
    return window.moveLiveSingerToBottom(window.session().model().current()->singerId,
                                         QStringLiteral("Move live singer to bottom"));
}

void PlaybackLifecycleController::resumeAtRecoveredPosition(const ResumeOpenedCapture& capture) {
    MainWindow& window = *window_;
    // Both generations must match; a stale opened event returns without touching anything.
    if (window.playbackGeneration != capture.generation ||
        window.openGeneration != capture.generation) {
        return;
    }
    removeOpenedHandler();
    const auto& current = window.session().model().current();
    // If the current or loaded entry changed while loading, the generation is moved on so other
    // pending callbacks for this open are ignored, and the player is emptied.
    if (!current || current->id != capture.entryId || current->song.path != capture.mediaPath ||
        window.loadedEntryId != capture.entryId || window.loadedMediaPath != capture.mediaPath) {
        window.nextPlaybackGeneration();
        window.openGeneration = 0;
        stopPlayback();
        window.setStatus(
            QStringLiteral("The current performance changed while media was loading. Playback "
                           "was not started."));
        recordSync(capture.loadStart, QStringLiteral("current item changed before recovered seek"));
        return;
    }
    const std::int64_t duration = window.mediaPlayer->naturalDuration();
    // The seek target is clamped to the duration, so an unknown or zero duration stops playback
    // rather than seeking blind.
    if (duration <= 0) {
        recordSync(capture.loadStart, QStringLiteral("recovered media duration unavailable"));
        window.stopPlaybackWithStatus(
            QStringLiteral("The recovered playback position is protected, but the media duration "
                           "is unavailable. Retry Start after checking the file."));
        return;
    }
    // Milliseconds to ticks, clamped to the media length: a 90,000 ms target on a 60 s file gives
    // min(900,000,000, 600,000,000) = 600,000,000 ticks, and rememberedPositionMs becomes 60,000.
    const std::int64_t target =
        std::min(static_cast<std::int64_t>(window.resumeTargetMs) * kTicksPerMs, duration);
    window.mediaPlayer->setPosition(target);
    window.rememberedPositionMs =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, target / kTicksPerMs));
    window.resumeTargetMs = 0;
    window.resumePending = false;
    window.openGeneration = 0;

    const RotationMove moved = beginPlaying();
    window.refreshUpNextPanel();
    if (window.audienceWindow) window.audienceWindow->setIdleMode(capture.nowPlaying, false);
    window.showAudienceForPlayback();
    window.setStatus(moved == RotationMove::MovedUnrecorded
                         ? QStringLiteral("Playback resumed, and the singer moved safely, but "
                                          "Session Timeline History could not retain that move.")
                         : QStringLiteral("Playback resumed at the recovered position."));
    recordSync(capture.loadStart, QStringLiteral("resumed recovered position"));
}

// Old ended and failed handlers are removed and their tokens zeroed with std::exchange before new
// ones are added, so at most one of each is registered.
void PlaybackLifecycleController::attachMediaEndedHandler(std::uint64_t generation) {
    MainWindow& window = *window_;
    MediaPlayer& player = *window.mediaPlayer;
    if (endedToken_ != 0) player.removeHandler(std::exchange(endedToken_, 0));
    if (failedToken_ != 0) player.removeHandler(std::exchange(failedToken_, 0));
    UiDispatcher* dispatcher = window.deps.dispatcher;
    QPointer<MainWindow> alive(&window);
    // Player events are queued onto the UI thread; the generation is checked there by actsFor, not
    // here.
    endedToken_ = player.addMediaEnded([dispatcher, alive, generation] {
        dispatcher->tryEnqueue([alive, generation] {
            if (alive) alive->playbackLifecycle.onMediaEndedOnUi(generation);
        });
    });
    failedToken_ =
        player.addMediaFailed([dispatcher, alive, generation](const std::string& message) {
            dispatcher->tryEnqueue([alive, generation, message = QString::fromStdString(message)] {
                if (alive) alive->playbackLifecycle.onMediaFailedOnUi(generation, message);
            });
        });
}

// True only when the generation is current and the current entry is the one loaded into the
// player, by id and path; stopPlayback zeroes the loaded id, so events after a stop fail this.
bool PlaybackLifecycleController::actsFor(std::uint64_t generation) const {
    const MainWindow& window = *window_;
    const auto& current = window.session().model().current();
    return window.playbackGeneration == generation && current &&
           current->id == window.loadedEntryId && current->song.path == window.loadedMediaPath;
}

// Exceptions are caught here so a queued event never throws into the dispatcher.
void PlaybackLifecycleController::onMediaEndedOnUi(std::uint64_t generation) {
    try {
        if (!actsFor(generation)) return;
        const jexo::core::QueueEntry& entry = *window_->session().model().current();
        window_->completeCurrentPerformance(
            QStringLiteral("Finished ") + QString::fromStdString(entry.singer) +
            QStringLiteral(": ") + QString::fromStdString(entry.song.title));
    } catch (...) {
        window_->setStatus(QStringLiteral("Could not complete the finished performance."));
    }
}

void PlaybackLifecycleController::onMediaFailedOnUi(std::uint64_t generation,
                                                    const QString& message) {
    try {
        if (!actsFor(generation)) return;
        window_->stopPlaybackWithStatus(
            QStringLiteral("Playback failed; the performance remains current and can be retried "
                           "or skipped. ") +
            message);
    } catch (...) {
        window_->setStatus(QStringLiteral("Could not stop the failed performance."));
    }
}

// The token is zeroed even when removal throws, so the same token is never removed twice.
void PlaybackLifecycleController::removeOpenedHandler() noexcept {
    if (openedToken_ == 0) return;
    try {
        if (window_->mediaPlayer) window_->mediaPlayer->removeHandler(openedToken_);
    } catch (...) {
        // The handler checks the generation anyway.
    }
    openedToken_ = 0;
}

// Each player and audience call has its own try block, so one failure does not skip the rest;
// clearing the loaded id and path makes actsFor reject late events.
void PlaybackLifecycleController::stopPlayback() noexcept {
    MainWindow& window = *window_;
    cancelPendingOpen();
    removeOpenedHandler();
    if (window.mediaPlayer) {
        try {
            window.mediaPlayer->pause();
        } catch (...) {
        }
        try {
            window.mediaPlayer->setSource({});
        } catch (...) {
        }
    }
    sourcePath_.clear();
    window.loadedEntryId = 0;
    window.loadedMediaPath.clear();
    window.lastShownDurationSeconds = -1;
    window.hasCdgLyrics = false;
    window.lyricsPreview.reset();
    if (window.audienceWindow) {
        try {
            window.audienceWindow->setLyricsSurfaceVisible(false);
            window.audienceWindow->setIdleMode(kWaitingText, true);
        } catch (...) {
        }
    }
}

// The generation is moved on before stopping so queued callbacks of the stopped open find
// themselves stale; starting stays true only when there is still a current performance to start.
void PlaybackLifecycleController::stopWithStatus(const QString& text) {
    MainWindow& window = *window_;
    window.nextPlaybackGeneration();
    window.openGeneration = 0;
    window.session().model().setPlaybackStatus(PlaybackStatus::Stopped);
    stopPlayback();
    window.starting = window.session().model().current().has_value();
    window.live = false;
    window.completed = false;
    window.completionUndone = false;
    window.disarmStartStop();
    window.session().recovery().saveAfterAction();
    window.refreshUpNextPanel();
    window.setStatus(text);
}

// sourcePath_ is cleared first and set only after setSource returns, so if the player throws,
// hasSource reports no source.
void PlaybackLifecycleController::setPlayerSource(const std::string& path) {
    sourcePath_.clear();
    window_->mediaPlayer->setSource(path);
    sourcePath_ = path;
}

bool PlaybackLifecycleController::pausePlayer() noexcept {
    try {
        window_->mediaPlayer->pause();
        return true;
    } catch (...) {
        return false;
    }
}

// The flag is set on the shared object, which the completion still holds, before this controller
// drops its reference.
void PlaybackLifecycleController::cancelPendingOpen() noexcept {
    if (pendingOpen_) pendingOpen_->cancelled = true;
    pendingOpen_.reset();
}

void PlaybackLifecycleController::shutdownPlayback() noexcept {
    cancelPendingOpen();
    removeOpenedHandler();
    MediaPlayer* player = window_->mediaPlayer.get();
    // Each token is zeroed even if removal throws or there is no player, so neither is removed
    // again later.
    for (MediaPlayer::Token* token : {&endedToken_, &failedToken_}) {
        try {
            if (player && *token != 0) player->removeHandler(*token);
        } catch (...) {
        }
        *token = 0;
    }
}

// Returns at once when the player is already gone; the source path is cleared after disposal so
// hasSource turns false.
void PlaybackLifecycleController::disposePlayers() noexcept {
    if (!window_->mediaPlayer) return;
    disposeMediaPlayer(window_->mediaPlayer);
    sourcePath_.clear();
}

}  // namespace jexo::desktop
