// Playing the filler tunes: the player made on the first play, play, next,
// previous, stop, the pause for a performance, and the player's events.

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
namespace {

// Shown when play, next or previous finds the current playlist empty.
const QString kNoTracks = QStringLiteral("Choose filler music first.");

}  // namespace

// Without a dispatcher the event is dropped. The liveness and shutDown_ checks run inside the
// queued task, on the UI thread when it runs, so a feature destroyed or shut down after posting
// sees nothing.
void FillerTunes::postToUi(UiDispatcher* dispatcher, const QPointer<FillerTunes>& alive,
                           std::function<void(FillerTunes&)> body) {
    if (dispatcher == nullptr) return;
    dispatcher->tryEnqueue([alive, body = std::move(body)] {
        if (!alive || alive->shutDown_) return;
        body(*alive);
    });
}

MediaPlayer::Handler FillerTunes::postingHandler(std::uint64_t token,
                                                 void (FillerTunes::*onUi)(std::uint64_t)) {
    // Captures only the dispatcher, a QPointer and the play's token, never the feature's state, so
    // it can run on the player's thread; comparing the token with token_ is left to the UI half.
    return [dispatcher = deps_.dispatcher, alive = QPointer<FillerTunes>(this), token, onUi] {
        postToUi(dispatcher, alive, [token, onUi](FillerTunes& self) { (self.*onUi)(token); });
    };
}

MediaPlayer::FailedHandler FillerTunes::postingHandler(std::uint64_t token,
                                                       void (FillerTunes::*onUi)(std::uint64_t,
                                                                                 const QString&)) {
    // The player's message is turned into a QString before posting, so the queued task holds its
    // own text.
    return [dispatcher = deps_.dispatcher, alive = QPointer<FillerTunes>(this), token,
            onUi](const std::string& message) {
        postToUi(dispatcher, alive,
                 [token, onUi, text = QString::fromStdString(message)](FillerTunes& self) {
                     (self.*onUi)(token, text);
                 });
    };
}

MediaPlayer& FillerTunes::player() {
    // Made on first use; a MediaPlayerError from makePlayer leaves player_ null and reaches the
    // caller (play or onOpenedOnUi catch it), and the next call tries again.
    if (!player_) player_ = deps_.makePlayer();
    return *player_;
}

void FillerTunes::removeHandler(MediaPlayer::Token& token) noexcept {
    // Zero means no handler is registered.
    if (token == 0) return;
    // The token below supersedes the handler all the same.
    ignorePlayerFailure([this, token] {
        if (player_) player_->removeHandler(token);
    });
    // Cleared even when the removal failed, so the same handler is never removed twice.
    token = 0;
}

// Old handlers go first, then the pending open, then the token moves on. Example: play takes token
// 5; a quick Next takes 6; the opened event for 5 arrives, 5 != 6, and is ignored.
std::uint64_t FillerTunes::supersede() noexcept {
    removeHandler(openedHandler_);
    removeHandler(openFailedHandler_);
    removeHandler(endedHandler_);
    removeHandler(failedHandler_);
    openPending_ = false;
    openingTrack_.clear();
    return ++token_;
}

void FillerTunes::failStart(const QString& status) {
    supersede();
    state_.playing = false;
    deps_.showStatus(status);
}

void FillerTunes::play() {
    if (state_.currentTracks.isEmpty()) {
        deps_.showStatus(kNoTracks);
        return;
    }
    // Clamping a stored index: with 3 tracks, 7 becomes 2 and -1 becomes 0.
    if (state_.mode == u"off") state_.mode = QStringLiteral("manual");
    const auto last = static_cast<std::int32_t>(state_.currentTracks.size()) - 1;
    state_.currentIndex = std::clamp(state_.currentIndex, 0, last);
    const QString track = state_.currentTracks[state_.currentIndex];

    // Superseded before the new handlers are added, so they carry the new token and no earlier
    // handler is left registered.
    const std::uint64_t token = supersede();
    try {
        MediaPlayer& tunes = player();
        openedHandler_ = tunes.addMediaOpened(postingHandler(token, &FillerTunes::onOpenedOnUi));
        openFailedHandler_ =
            tunes.addMediaFailed(postingHandler(token, &FillerTunes::onOpenFailedOnUi));
        // Set before setSource so that if it throws, failStart's supersede clears them again.
        openPending_ = true;
        openingTrack_ = track;
        tunes.setSource(track.toUtf8().toStdString());
    } catch (const MediaPlayerError& error) {
        failStart(QStringLiteral("Could not play filler track: ") +
                  QString::fromUtf8(error.what()));
    } catch (const std::exception&) {
        failStart(QStringLiteral("Could not play filler track."));
    }
}

void FillerTunes::onOpenedOnUi(std::uint64_t token) {
    // The opened and open-failed handlers share one token; openPending_ lets only the first of the
    // two act.
    if (token != token_ || !openPending_) return;
    const QString track = std::exchange(openingTrack_, QString());
    openPending_ = false;
    // The open handlers give way to playback ones, so a later failure is reported as a playback
    // failure, not an open failure.
    removeHandler(openedHandler_);
    removeHandler(openFailedHandler_);
    try {
        MediaPlayer& tunes = player();
        tunes.setVolume(state_.volume);
        endedHandler_ = tunes.addMediaEnded(postingHandler(token, &FillerTunes::onTuneEndedOnUi));
        failedHandler_ =
            tunes.addMediaFailed(postingHandler(token, &FillerTunes::onPlaybackFailedOnUi));
        tunes.play();
        // Set and saved only after play() returned without throwing.
        state_.playing = true;
        save();
        deps_.showStatus(QStringLiteral("Filler playing: ") + fileNameOf(track));
    } catch (const MediaPlayerError& error) {
        failStart(QStringLiteral("Could not play filler track: ") +
                  QString::fromUtf8(error.what()));
    } catch (const std::exception&) {
        failStart(QStringLiteral("Could not play filler track."));
    }
}

void FillerTunes::onOpenFailedOnUi(std::uint64_t token, const QString& message) {
    if (token != token_ || !openPending_) return;
    failStart(QStringLiteral("Could not play filler track: ") + message);
}

void FillerTunes::onTuneEndedOnUi(std::uint64_t token) {
    // Ended moves on in every mode, wrapping from the last track to the first; a stopped or
    // superseded play has a stale token and stops here.
    if (token != token_) return;
    state_.playing = false;
    if (!state_.currentTracks.isEmpty()) playNext();
}

void FillerTunes::onPlaybackFailedOnUi(std::uint64_t token, const QString& message) {
    if (token != token_) return;
    state_.playing = false;
    deps_.showStatus(QStringLiteral("Filler playback failed: ") + message);
}

void FillerTunes::playNext() {
    if (state_.currentTracks.isEmpty()) {
        deps_.showStatus(kNoTracks);
        return;
    }
    const auto count = static_cast<std::int32_t>(state_.currentTracks.size());
    // A stored index may lie past the tracks; it wraps like any other.
    state_.currentIndex =
        static_cast<std::int32_t>((static_cast<std::int64_t>(state_.currentIndex) + 1) % count);
    // C++ remainder keeps the sign: index -4 with 2 tracks gives -3 % 2 = -1, then 1.
    if (state_.currentIndex < 0) state_.currentIndex += count;
    save();
    refreshPanel();
    play();
}

void FillerTunes::playPrevious() {
    if (state_.currentTracks.isEmpty()) {
        deps_.showStatus(kNoTracks);
        return;
    }
    const auto count = static_cast<std::int32_t>(state_.currentTracks.size());
    // Index 0 wraps to the last track. A stored index past the tracks only steps down: 7 with 3
    // tracks gives 6, which play clamps to 2.
    state_.currentIndex = (state_.currentIndex != 0 ? state_.currentIndex : count) - 1;
    save();
    refreshPanel();
    play();
}

void FillerTunes::startBetweenSingers() {
    // Modes "manual" and "off" never start on their own.
    if (state_.currentTracks.isEmpty() ||
        (state_.mode != u"between" && state_.mode != u"continuous")) {
        return;
    }
    play();
}

void FillerTunes::stop() {
    // Superseded first, so events of the current play are ignored even when the pause below
    // throws.
    supersede();
    state_.playing = false;
    try {
        if (player_) {
            player_->pause();
            player_->setSource({});
        }
    } catch (const MediaPlayerError&) {
        deps_.showStatus(QStringLiteral("Could not stop filler playback cleanly."));
        return;
    }
    deps_.showStatus(QStringLiteral("Filler stopped."));
}

void FillerTunes::pauseForPerformance() noexcept {
    supersede();
    state_.playing = false;
    // The performance goes ahead; a tune still sounding is the lesser harm.
    ignorePlayerFailure([this] {
        if (player_) player_->pause();
    });
}

void FillerTunes::resetForNewEvent() {
    stop();
    // stop has already shown "Filler stopped."; the defaults are then saved and drawn.
    state_ = FillerTunesState();
    save();
    refreshPanel();
}

void FillerTunes::replaceState(FillerTunesState state) {
    // The player is not touched, so the playing flag must stay as it is.
    state.playing = state_.playing;
    state_ = std::move(state);
    save();
    refreshPanel();
}

void FillerTunes::shutdown() noexcept {
    supersede();
    state_.playing = false;
    // Set before the player is disposed, so any task still queued returns at postToUi's check.
    shutDown_ = true;
    disposeMediaPlayer(player_);
}

void FillerTunes::applyVolume(double volume) noexcept {
    // The next play sets the volume again.
    ignorePlayerFailure([this, volume] {
        if (player_) player_->setVolume(volume);
    });
}

}  // namespace jexo::desktop
