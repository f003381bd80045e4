/*
 * Opens the current performance's media off the UI thread, brings the answer back to it, and
 * either starts playing or waits for the player's opened report to seek to a remembered position
 * first. It also handles the player's ended and failed events and tears the player down.
 * loadCurrentAndPlay moves the generation on, records a PendingOpen and hands a callback to the
 * opener. That callback reads the lyrics on the opener's thread and posts the result to the UI
 * thread, where onMediaOpened checks the generation and the current entry before startOpenedMedia
 * acts. Every posted closure holds a QPointer and a generation, so a destroyed feature or a
 * moved-on generation makes it do nothing.
 */
#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/media/MediaPreflight.h"
#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/audience/QtAppWindow.h"
#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/media/MediaFileOpener.h"
#include "platform/qt/playback/Playback.h"
#include "platform/qt/playback/PlayerTicks.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;
using Clock = std::chrono::steady_clock;

// The timing point under which each load records its elapsed milliseconds, with a detail saying
// how it ended.
const QString kSyncPoint = QStringLiteral("Playback.Sync");
// What the audience window shows in idle mode each time stopPlayer empties the player.
const QString kWaitingText = QStringLiteral("Waiting for the next singer");

// The song's lyrics file, found and read; none when it has none or it cannot be read. Runs on
// the opener's thread, so that a slow drive never holds the window.
std::shared_ptr<jexo::core::CdgDecoder> readSongLyrics(const jexo::core::Song& song) {
    // An empty path means the song has no lyrics file; a failed load also yields null, and the
    // performance then plays without lyrics.
    const std::string path = jexo::core::resolveSongCdgPath(song);
    if (path.empty()) return nullptr;
    auto lyrics = std::make_shared<jexo::core::CdgDecoder>();
    if (!lyrics->load(path)) return nullptr;
    return lyrics;
}

}  // namespace

// Only MovedUnrecorded changes the text; None and Recorded both read "Playback running."
QString playbackRunningText(RotationMove moved) {
    return moved == RotationMove::MovedUnrecorded
               ? QStringLiteral(
                     "Playback is running, and the singer moved safely, but Session "
                     "Timeline History could not retain that move.")
               : QStringLiteral("Playback running.");
}

QString nowPlayingText(const std::string& singer, const std::string& title) {
    // For example, singer "Ana" and title "Blue" give "Ana — Blue", with an em dash between single
    // spaces.
    return QString::fromStdString(singer) + QStringLiteral(" \u2014 ") +
           QString::fromStdString(title);
}

void Playback::recordSync(Clock::time_point loadStart, const QString& detail) {
    // Clamped at 0 so that an injected clock reading earlier than loadStart records 0 instead of
    // wrapping in the unsigned cast.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(steadyNow() - loadStart);
    deps_.timings->record(
        kSyncPoint, static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count())), detail);
}

void Playback::loadCurrentAndPlay() {
    // Taken first, so every outcome's recordSync, the no-current case included, measures from this
    // call.
    const Clock::time_point loadStart = steadyNow();
    const auto& current = model().current();
    if (!current) {
        recordSync(loadStart, QStringLiteral("no current performance"));
        return;
    }
    // The starting and live flags must belong to this entry before it opens.
    if (liveStateEntryId_ != current->id) resetLiveStateForCurrent();
    // Moving the generation on before anything else makes the previous media's pending opened,
    // ended and failed events harmless; openGeneration_ marks this open as under way, which
    // resumeAtRecoveredPosition requires.
    const std::uint64_t generation = nextPlaybackGeneration();
    openGeneration_ = generation;
    const std::uint32_t entryId = current->id;
    std::string mediaPath = current->song.path;

    // stopPlayer cancels the previous pending open. It has to run before the new PendingOpen is
    // stored, or it would cancel the new one.
    stopPlayer();
    emit upNextChanged();

    // Shared with the callback: giveUpSlowOpen and cancelPendingOpen set its cancelled flag, which
    // the answer then reports as an error.
    auto pending = std::make_shared<PendingOpen>();
    pending->generation = generation;
    pending->entryId = entryId;
    pending->mediaPath = mediaPath;
    pending->loadStart = loadStart;
    pendingOpen_ = pending;
    UiDispatcher* dispatcher = deps_.dispatcher;
    QPointer<Playback> alive(this);
    // Runs on the opener's thread. The song is captured by value, so reading the lyrics never
    // touches the model.
    auto done = [dispatcher, alive, pending, generation, entryId, mediaPath, song = current->song,
                 loadStart](std::string error) {
        std::shared_ptr<jexo::core::CdgDecoder> lyrics;
        // Lyrics are read only for a media file that opened.
        if (error.empty()) {
            try {
                lyrics = readSongLyrics(song);
            } catch (const std::exception&) {
                // Out of memory for the lyrics: the performance plays without them.
            }
        }
        // The answer is posted to the UI thread, where all of the feature's state is touched.
        dispatcher->tryEnqueue([alive, pending, generation, entryId, mediaPath,
                                lyrics = std::move(lyrics), loadStart, error = std::move(error)] {
            if (!alive) return;
            Playback& self = *alive;
            // Clears pendingOpen_ only while it is still this open's record, so a newer open's
            // record stays in place.
            if (self.pendingOpen_ == pending) self.pendingOpen_.reset();
            try {
                self.onMediaOpened(
                    generation, entryId, mediaPath, lyrics, loadStart,
                    pending->cancelled ? std::string("The open was cancelled.") : error);
            } catch (const std::exception& failure) {
                // A throw from onMediaOpened, such as MediaPlayerError while attaching handlers,
                // stops the performance with the reason.
                alive->stopWithStatus(QStringLiteral("Could not open media: ") +
                                      messageOf(failure));
            }
        });
    };
    const auto& opener = deps_.openMediaFile;
    if (opener) {
        opener(mediaPath, std::move(done));
    } else {
        openMediaFileInBackground(mediaPath, std::move(done));
    }
}

// Three gates in order: the generation, then the open's error, then the identity of the current
// entry. Only media that passes all three starts.
void Playback::onMediaOpened(std::uint64_t generation, std::uint32_t entryId, std::string mediaPath,
                             std::shared_ptr<jexo::core::CdgDecoder> lyrics,
                             Clock::time_point loadStart, const std::string& error) {
    if (playbackGeneration_ != generation) {
        // Releases openGeneration_ only if it still names this open; the status line is left as it
        // is.
        if (openGeneration_ == generation) openGeneration_ = 0;
        recordSync(loadStart, error.empty()
                                  ? QStringLiteral("generation changed before media opened")
                                  : QStringLiteral("generation changed after media open failure"));
        return;
    }
    if (!error.empty()) {
        recordSync(loadStart, QStringLiteral("open failed: ") + QString::fromStdString(error));
        // stopWithStatus keeps the performance current and not started, so the operator can retry
        // it.
        stopWithStatus(QStringLiteral("Could not open media: ") + QString::fromStdString(error));
        return;
    }
    const auto& current = model().current();
    // The same generation, but the current entry or its media path is no longer the one the open
    // began with.
    if (!current || current->id != entryId || current->song.path != mediaPath) {
        openGeneration_ = 0;
        recordSync(loadStart, QStringLiteral("current item changed before media opened"));
        return;
    }
    startOpenedMedia(generation, entryId, mediaPath, std::move(lyrics), loadStart);
}

void Playback::prepareLyrics(std::shared_ptr<jexo::core::CdgDecoder> lyrics, std::int64_t atMs) {
    cdgDecoder_ = std::move(lyrics);
    // The decoder is kept only when an audience window exists and accepted the lyrics surface;
    // otherwise the preview shows the placeholder.
    const bool surface = audience_ && audience_->setLyricsSurfaceVisible(hasLyrics());
    if (!surface) cdgDecoder_.reset();
    if (hasLyrics()) {
        lyricsPreview_.setActive(true);
        // renderUntil takes seconds, so 90500 ms becomes 90.5 s. Frames are uploaded only when it
        // returns true, and audience_ is non-null here because surface required it.
        if (cdgDecoder_->renderUntil(static_cast<double>(atMs) / 1000.0)) {
            audience_->uploadLyricsFrame(cdgDecoder_->pixels());
            lyricsPreview_.uploadFrame(cdgDecoder_->pixels());
        }
    } else {
        lyricsPreview_.setActive(false);
        lyricsPreview_.showPlaceholder(
            QStringLiteral("No CDG lyrics available"),
            QStringLiteral("Audience media playback continues normally for this performance."));
    }
}

void Playback::startOpenedMedia(std::uint64_t generation, std::uint32_t entryId,
                                const std::string& mediaPath,
                                std::shared_ptr<jexo::core::CdgDecoder> lyrics,
                                Clock::time_point loadStart) {
    // Precondition: onMediaOpened has checked that a current entry exists and matches entryId and
    // mediaPath.
    const jexo::core::QueueEntry& entry = *model().current();
    const QString nowPlaying = nowPlayingText(entry.singer, entry.song.title);

    // Resumes only when the remembered position belongs to this entry and is above 0. For example,
    // 120000 ms remembered for entry 7 makes 120000 the target; any other case forgets the
    // remembered position and starts at 0.
    const bool resume = rememberedEntryId_ == entryId && rememberedPositionMs_ > 0;
    if (resume) {
        resumePending_ = true;
        resumeTargetMs_ = rememberedPositionMs_;
    } else {
        rememberedEntryId_ = entryId;
        rememberedPositionMs_ = 0;
        resumeTargetMs_ = 0;
        resumePending_ = false;
    }
    loadedEntryId_ = entryId;
    loadedMediaPath_ = mediaPath;
    // The lyrics are drawn up to the resume target, so the first frame fits the position that will
    // play.
    prepareLyrics(std::move(lyrics), resume ? static_cast<std::int64_t>(resumeTargetMs_) : 0);
    // Ended and failed handlers are bound to this generation before the source is set, so this
    // media's events are already compared with it.
    attachMediaEndedHandler(generation);

    if (resume) {
        ResumeOpenedCapture capture{generation, entryId, mediaPath, nowPlaying, loadStart};
        UiDispatcher* dispatcher = deps_.dispatcher;
        QPointer<Playback> alive(this);
        removeOpenedHandler();
        // The seek can only happen once the player reports the media opened, so playing is
        // deferred. openGeneration_ stays set for resumeAtRecoveredPosition to check.
        openedToken_ = player_->addMediaOpened([dispatcher, alive, capture] {
            dispatcher->tryEnqueue([alive, capture] {
                if (!alive) return;
                try {
                    alive->resumeAtRecoveredPosition(capture);
                } catch (const std::exception& failure) {
                    alive->recordSync(capture.loadStart, QStringLiteral("recovered seek failed: ") +
                                                             messageOf(failure));
                    alive->stopWithStatus(
                        QStringLiteral("Could not restore the recovered playback position: ") +
                        messageOf(failure));
                }
            });
        });
        setPlayerSource(mediaPath);
        if (audience_) audience_->setIdleMode(nowPlaying, false);
        setStatus(QStringLiteral("Loading media before restoring the saved playback position."));
        return;
    }

    setPlayerSource(mediaPath);
    // For a fresh start the open is no longer under way.
    openGeneration_ = 0;
    // Runs after the source is set, so play has something to start.
    const RotationMove moved = beginPlaying();
    emit upNextChanged();
    if (audience_) audience_->setIdleMode(nowPlaying, false);
    showAudienceForPlayback();
    setStatus(playbackRunningText(moved));
    recordSync(loadStart, hasLyrics() ? QStringLiteral("started with CDG")
                                      : QStringLiteral("started without CDG"));
}

RotationMove Playback::beginPlaying() {
    // The Playing status is set before the save, so the recovery file records the performance as
    // playing; lastPeriodicSaveTime_ restarts the periodic save's interval.
    model().setPlaybackStatus(PlaybackStatus::Playing);
    const bool newlyLive = markCurrentPerformanceLive();
    deps_.session->recovery().markUnsaved();
    deps_.session->recovery().saveAfterAction();
    lastPeriodicSaveTime_ = steadyNow();
    deps_.fillerTunes->pauseForPerformance();
    player_->play();
    // Only the first start of a performance moves its singer: a resume after a pause or a crash
    // finds it live_ already.
    if (!newlyLive || !deps_.moveSingerToBottomWhenLive()) return RotationMove::None;
    // current exists here, because markCurrentPerformanceLive returns true only when there is one.
    return moveLiveSingerToBottom(model().current()->singerId,
                                  QStringLiteral("Move live singer to bottom"));
}

void Playback::resumeAtRecoveredPosition(const ResumeOpenedCapture& capture) {
    // A stop, a new load or shutdown moves playbackGeneration_, and a stop also zeroes
    // openGeneration_; either mismatch drops this report.
    if (playbackGeneration_ != capture.generation || openGeneration_ != capture.generation) {
        return;
    }
    // The handler is removed so that a second opened report cannot seek again.
    removeOpenedHandler();
    const auto& current = model().current();
    if (!current || current->id != capture.entryId || current->song.path != capture.mediaPath ||
        loadedEntryId_ != capture.entryId || loadedMediaPath_ != capture.mediaPath) {
        // Moving the generation on also makes this media's ended and failed handlers ignore their
        // events. The play status is left alone.
        nextPlaybackGeneration();
        openGeneration_ = 0;
        stopPlayer();
        setStatus(
            QStringLiteral("The current performance changed while media was loading. Playback "
                           "was not started."));
        recordSync(capture.loadStart, QStringLiteral("current item changed before recovered seek"));
        return;
    }
    const std::int64_t duration = player_->naturalDuration();
    // Without a duration there is no bound for the seek, so the performance stops and the
    // remembered position is kept.
    if (duration <= 0) {
        recordSync(capture.loadStart, QStringLiteral("recovered media duration unavailable"));
        stopWithStatus(
            QStringLiteral("The recovered playback position is protected, but the media duration "
                           "is unavailable. Retry Start after checking the file."));
        return;
    }
    const std::int64_t target =
        std::min(static_cast<std::int64_t>(resumeTargetMs_) * kTicksPerMs, duration);
    player_->setPosition(target);
    rememberedPositionMs_ =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, target / kTicksPerMs));
    resumeTargetMs_ = 0;
    resumePending_ = false;
    openGeneration_ = 0;

    const RotationMove moved = beginPlaying();
    emit upNextChanged();
    if (audience_) audience_->setIdleMode(capture.nowPlaying, false);
    showAudienceForPlayback();
    setStatus(moved == RotationMove::MovedUnrecorded
                  ? QStringLiteral("Playback resumed, and the singer moved safely, but "
                                   "Session Timeline History could not retain that move.")
                  : QStringLiteral("Playback resumed at the recovered position."));
    recordSync(capture.loadStart, QStringLiteral("resumed recovered position"));
}

void Playback::attachMediaEndedHandler(std::uint64_t generation) {
    MediaPlayer& player = *player_;
    // Old handlers are removed first, so at most one ended and one failed handler exist; a token
    // of 0 means none.
    if (endedToken_ != 0) player.removeHandler(std::exchange(endedToken_, 0));
    if (failedToken_ != 0) player.removeHandler(std::exchange(failedToken_, 0));
    UiDispatcher* dispatcher = deps_.dispatcher;
    QPointer<Playback> alive(this);
    endedToken_ = player.addMediaEnded([dispatcher, alive, generation] {
        dispatcher->tryEnqueue([alive, generation] {
            if (alive) alive->onMediaEndedOnUi(generation);
        });
    });
    failedToken_ =
        player.addMediaFailed([dispatcher, alive, generation](const std::string& message) {
            dispatcher->tryEnqueue([alive, generation, message = QString::fromStdString(message)] {
                if (alive) alive->onMediaFailedOnUi(generation, message);
            });
        });
}

bool Playback::actsFor(std::uint64_t generation) const {
    const auto& current = model().current();
    // Events act only for the generation they were bound to, and only while the current entry is
    // still the one whose media the player holds.
    return playbackGeneration_ == generation && current && current->id == loadedEntryId_ &&
           current->song.path == loadedMediaPath_;
}

void Playback::onMediaEndedOnUi(std::uint64_t generation) {
    // Runs from the dispatcher's queue, so a throw ends as a status note instead of leaving this
    // function.
    try {
        if (!actsFor(generation)) return;
        const jexo::core::QueueEntry& entry = *model().current();
        completeCurrentPerformance(QStringLiteral("Finished ") +
                                   QString::fromStdString(entry.singer) + QStringLiteral(": ") +
                                   QString::fromStdString(entry.song.title));
    } catch (const std::exception&) {
        setStatus(QStringLiteral("Could not complete the finished performance."));
    }
}

void Playback::onMediaFailedOnUi(std::uint64_t generation, const QString& message) {
    try {
        if (!actsFor(generation)) return;
        // A failed performance stays current and not started, so it can be retried or skipped.
        stopWithStatus(
            QStringLiteral("Playback failed; the performance remains current and can be retried "
                           "or skipped. ") +
            message);
    } catch (const std::exception&) {
        setStatus(QStringLiteral("Could not stop the failed performance."));
    }
}

void Playback::removeOpenedHandler() noexcept {
    // The token is zeroed even when the removal fails, since the handler checks the generation
    // itself.
    if (openedToken_ == 0) return;
    // The handler checks the generation anyway.
    ignorePlayerFailure([this] {
        if (player_) player_->removeHandler(openedToken_);
    });
    openedToken_ = 0;
}

void Playback::stopPlayer() noexcept {
    // The pending open is cancelled first, so its answer reports cancelled. Pause and source
    // clearing are each guarded, so a failure in one still lets the rest run.
    cancelPendingOpen();
    removeOpenedHandler();
    if (player_) {
        ignorePlayerFailure([this] { player_->pause(); });
        ignorePlayerFailure([this] { player_->setSource({}); });
    }
    sourcePath_.clear();
    // Clears the loaded identity that actsFor compares against.
    loadedEntryId_ = 0;
    loadedMediaPath_.clear();
    // Back to the -1 it starts with: no duration shown.
    lastShownDurationSeconds_ = -1;
    cdgDecoder_.reset();
    lyricsPreview_.reset();
    if (audience_) {
        audience_->setLyricsSurfaceVisible(false);
        audience_->setIdleMode(kWaitingText, true);
    }
}

void Playback::stopWithStatus(const QString& text) {
    // The generation moves first, so the stopped media's callbacks are ignored; starting_ becomes
    // true only when a current entry exists.
    nextPlaybackGeneration();
    openGeneration_ = 0;
    model().setPlaybackStatus(PlaybackStatus::Stopped);
    stopPlayer();
    starting_ = model().current().has_value();
    live_ = false;
    completed_ = false;
    completionUndone_ = false;
    disarmStartStop();
    // Saved after the Stopped status is set, so the recovery file does not record the performance
    // as playing.
    deps_.session->recovery().saveAfterAction();
    emit upNextChanged();
    setStatus(text);
}

void Playback::setPlayerSource(const std::string& path) {
    // Cleared before setSource, so if setSource throws, hasSource reports false instead of the old
    // path.
    sourcePath_.clear();
    player_->setSource(path);
    sourcePath_ = path;
}

bool Playback::pausePlayer() noexcept {
    try {
        player_->pause();
        return true;
    } catch (...) {
        return false;
    }
}

// Does nothing until kMediaOpenTimeout has passed since loadStart. For example, an open started at
// t is left alone at t+14.9 s; at t+15 s it fails with the timeout message, reaching
// stopWithStatus because the generation has not moved.
void Playback::giveUpSlowOpen() {
    if (!pendingOpen_ || steadyNow() - pendingOpen_->loadStart < kMediaOpenTimeout) return;
    const std::shared_ptr<PendingOpen> pending = std::move(pendingOpen_);
    pendingOpen_.reset();
    // Its answer, should it still come, finds the generation moved on.
    pending->cancelled = true;
    // The answer is handled directly, with no lyrics, through the same gates as a real answer.
    onMediaOpened(pending->generation, pending->entryId, pending->mediaPath, nullptr,
                  pending->loadStart,
                  QStringLiteral("The media file did not open within %1 seconds.")
                      .arg(std::chrono::seconds(kMediaOpenTimeout).count())
                      .toStdString());
}

void Playback::cancelPendingOpen() noexcept {
    if (pendingOpen_) pendingOpen_->cancelled = true;
    pendingOpen_.reset();
}

void Playback::shutdown() noexcept {
    // Moving the generation on makes every closure still queued or pending fail its check.
    nextPlaybackGeneration();
    openGeneration_ = 0;
    disarmStartStop();
    cancelPendingOpen();
    removeOpenedHandler();
    MediaPlayer* player = player_.get();
    for (MediaPlayer::Token* token : {&endedToken_, &failedToken_}) {
        // Each token is zeroed whether or not its removal worked.
        if (player && *token != 0) ignorePlayerFailure([&] { player->removeHandler(*token); });
        *token = 0;
    }
}

void Playback::disposePlayer() noexcept {
    if (!player_) return;
    disposeMediaPlayer(player_);
    // hasSource turns false once the player is gone.
    sourcePath_.clear();
}

}  // namespace jexo::desktop
