#pragma once

// Plays the filler tunes of the current playlist through a player of their
// own, made on the first play: play, next, previous, stop, the pause when a
// performance starts, and the move to the next tune when one ends.
//
// Every play and every stop takes a new filler token; the player's events
// carry the token of the play they belong to and act only while it is still
// the current one. So an open that a later play, next or stop superseded
// never starts its tune (no music over a performance, no second handler
// pair after two quick Nexts), and the end of a tune that was stopped,
// replaced or paused for a performance never moves on.
//
// The filler state and the player live in the window; this object holds only
// the pointer back to it, the token and the player's handler tokens. UI
// thread only; the player's handlers only post to it.

#include <QString>
#include <cstdint>

#include "platform/qt/media/MediaPlayer.h"

namespace jexo::desktop {

class MainWindow;

class FillerTunesController {
  public:
    explicit FillerTunesController(MainWindow* window) : window_(window) {}
    FillerTunesController(const FillerTunesController&) = delete;
    FillerTunesController& operator=(const FillerTunesController&) = delete;

    // Opens the tune at the current index (clamped to the tracks; mode "off"
    // becomes "manual") and returns; once the player reports it opened, it
    // plays at the filler volume, the state is saved and the status names
    // the tune. Without tracks: "Choose filler music first.". Reports a
    // failure to open or start on the status line.
    void play();
    // Without tracks: "Choose filler music first."; otherwise moves the index
    // one on (after the last: the first) or one back (before the first: the
    // last), saves, redraws the panel and plays.
    void playNext();
    void playPrevious();
    // Drops a pending open and the handlers, pauses the player and clears its
    // source: "Filler stopped.", or "Could not stop filler playback
    // cleanly." when the player refuses.
    void stop();
    // Drops a pending open and the handlers and pauses the player, keeping
    // its source; no status. Never throws.
    void stopForPerformance() noexcept;
    // Window closing: as stopForPerformance, then the source is cleared and
    // the player closed and released. Never throws.
    void shutdown() noexcept;
    // Sets the player's volume when it exists; a refusal is ignored.
    void applyVolume(double volume) noexcept;

    // True while a tune's open is outstanding.
    bool openPending() const { return openPending_; }

    // The UI halves of the player's events, for the play that took `token`.
    void onOpenedOnUi(std::uint64_t token);
    void onOpenFailedOnUi(std::uint64_t token, const QString& message);
    void onTuneEndedOnUi(std::uint64_t token);
    void onPlaybackFailedOnUi(std::uint64_t token, const QString& message);

  private:
    // Removes every handler, forgets the pending open and takes a new token,
    // which it returns.
    std::uint64_t supersede() noexcept;
    void removeHandler(MediaPlayer::Token& token) noexcept;
    // Playing off, the handlers gone, `status` shown.
    void failStart(const QString& status);
    MediaPlayer& fillerPlayer();

    MainWindow* window_;
    std::uint64_t token_ = 0;
    bool openPending_ = false;
    QString openingTrack_;
    MediaPlayer::Token openedHandler_ = 0;
    MediaPlayer::Token openFailedHandler_ = 0;
    MediaPlayer::Token endedHandler_ = 0;
    MediaPlayer::Token failedHandler_ = 0;
};

}  // namespace jexo::desktop
