#pragma once

// Turns the event's current performance into sound, video and lyrics: opens its media file off
// the UI thread, loads its CD+Graphics lyrics, hands the file to the player and starts it, and
// reacts to the player's opened, ended and failed events. Every step that waits and every event
// that arrives later is compared with the window's playback generation and with the identity of
// the performance that was loaded (entry id and media path), so that a late event of a
// performance the operator has since stopped, paused or replaced changes nothing.
//
// The state it works on (generations, loaded identity, remembered position, live flags) lives in
// the window; this object holds only the pointer back to it and the pending open. UI thread only,
// except where a member says otherwise.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/qt/media/MediaPlayer.h"
#include "platform/qt/operator/RotationController.h"

namespace jexo::desktop {

class MainWindow;

// The position cap of the remembered playback position: seven days.
constexpr std::int64_t kPositionCapMs = 604800000;

// The text the audience and the up-next panel show for a performance: singer, " — ", title.
QString nowPlayingText(const std::string& singer, const std::string& title);

// "Playback running.", or the note that the live move could not be recorded.
QString playbackRunningText(RotationMove moved);

class PlaybackLifecycleController {
  public:
    explicit PlaybackLifecycleController(MainWindow* window) : window_(window) {}
    PlaybackLifecycleController(const PlaybackLifecycleController&) = delete;
    PlaybackLifecycleController& operator=(const PlaybackLifecycleController&) = delete;

    // Opens the current performance and plays it, or, when a position was remembered for it,
    // opens it and seeks there once the player reports it opened. Returns at once; the open
    // completes later on the UI thread and acts only while the generation and the current
    // performance are still the ones it started with. Reports on the status line.
    void loadCurrentAndPlay();

    // Replaces the ended and failed handlers by new ones bound to "generation". Throws
    // MediaPlayerError when the player refuses.
    void attachMediaEndedHandler(std::uint64_t generation);

    // Empties the player, the lyrics preview and the audience's lyrics surface; cancels a
    // pending open. Changes no generation, play state, remembered position or status. Never
    // throws: each step that fails is skipped.
    void stopPlayback() noexcept;

    // Stops, keeps the performance current and not started, saves recovery and reports "text".
    void stopWithStatus(const QString& text);

    // Sets the player's source; an empty path clears it.
    void setPlayerSource(const std::string& path);
    // False when the player refused to pause.
    bool pausePlayer() noexcept;
    // Forgets the pending open; its completion, when it comes, finds the generation moved on.
    void cancelPendingOpen() noexcept;

    // Window closing: drops the pending open and every player handler. Never throws.
    void shutdownPlayback() noexcept;
    // After shutdownPlayback: pauses, clears and closes the player and releases it. Never throws.
    void disposePlayers() noexcept;

    // The UI halves of the player's events, for generation "generation".
    void onMediaEndedOnUi(std::uint64_t generation);
    void onMediaFailedOnUi(std::uint64_t generation, const QString& message);

    // The capture of a resumed open: what the opened event carries to the UI thread.
    struct ResumeOpenedCapture {
        std::uint64_t generation = 0;
        std::uint32_t entryId = 0;
        std::string mediaPath;
        QString nowPlaying;
        std::chrono::steady_clock::time_point loadStart;
    };
    void resumeAtRecoveredPosition(const ResumeOpenedCapture& capture);

    // Playing, live, saved, the performance-starting hook called, player started. A performance
    // that has just gone live moves its singer to the bottom of the rotation when the setting
    // asks for it; the result says whether it did.
    RotationMove beginPlaying();
    // What must fall silent when a performance starts (the filler tunes); must not throw.
    void setPerformanceStarting(std::function<void()> hook) {
        performanceStarting_ = std::move(hook);
    }

    // True while the player has a source this controller gave it.
    bool hasSource() const { return !sourcePath_.empty(); }
    // True while a media open is outstanding.
    bool openPending() const { return pendingOpen_ != nullptr; }

  private:
    struct PendingOpen {
        bool cancelled = false;
    };

    void onMediaOpened(std::uint64_t generation, std::uint32_t entryId, std::string mediaPath,
                       std::string cdgPath, std::chrono::steady_clock::time_point loadStart,
                       const std::string& error);
    void startOpenedMedia(std::uint64_t generation, std::uint32_t entryId,
                          const std::string& mediaPath, const std::string& cdgPath,
                          std::chrono::steady_clock::time_point loadStart);
    void prepareLyrics(const std::string& cdgPath, std::int64_t atMs);
    bool actsFor(std::uint64_t generation) const;
    void removeOpenedHandler() noexcept;
    void recordSync(std::chrono::steady_clock::time_point loadStart, const QString& detail);

    MainWindow* window_;
    std::function<void()> performanceStarting_;
    std::shared_ptr<PendingOpen> pendingOpen_;
    std::string sourcePath_;
    MediaPlayer::Token endedToken_ = 0;
    MediaPlayer::Token failedToken_ = 0;
    MediaPlayer::Token openedToken_ = 0;
};

}  // namespace jexo::desktop
