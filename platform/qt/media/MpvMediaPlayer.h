#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/qt/media/MediaPlayer.h"
#include "platform/qt/media/MediaPlayerHandlers.h"

struct mpv_handle;
struct mpv_event;

namespace jexo::desktop {

// Where an MpvMediaPlayer sends its output. Tests turn both off (mpv's null outputs).
struct MpvOutputs {
    // Video drawn through renderers from createVideoRenderer; off: decoded and dropped.
    bool video = true;
    // Sound on the system's audio output; off: decoded and dropped.
    bool audio = true;
};

// The media player over libmpv. Files stay open at their end (keep-open), so the position and
// duration stay readable and a seek back plays again. One thread of its own waits for libmpv's
// events, keeps the observed position and duration, and raises the handlers; every event is
// matched to the current source by its playlist entry id, so events of a replaced or cleared
// source are dropped.
//
// libmpv is loaded and set up on the first call that needs it (a source, play, a renderer), not
// at construction, so a player made during start-up costs nothing before the window shows; the
// errors of that set-up (libmpv missing, say) are thrown by that call. openAhead does that set-up
// on a thread of the player's own instead, which the first call then waits for.
//
// libmpv reads numbers through the C library, so construction sets LC_NUMERIC to "C" for the
// process: the rest of Jexo parses and prints numbers locale-free and does not mind.
class MpvMediaPlayer : public MediaPlayer {
  public:
    explicit MpvMediaPlayer(MpvOutputs outputs = {});
    ~MpvMediaPlayer() override;
    MpvMediaPlayer(const MpvMediaPlayer&) = delete;
    MpvMediaPlayer& operator=(const MpvMediaPlayer&) = delete;

    void setSource(const std::string& path) override;
    void play() override;
    void pause() override;
    std::int64_t position() const override { return position_.load(); }
    std::int64_t naturalDuration() const override { return duration_.load(); }
    void setPosition(std::int64_t ticks) override;
    double volume() const override { return volume_; }
    void setVolume(double volume) override;
    void close() override;
    Token addMediaOpened(Handler handler) override;
    Token addMediaEnded(Handler handler) override;
    Token addMediaFailed(FailedHandler handler) override;
    void removeHandler(Token token) override;
    // Throws MediaPlayerError when the player was made without video output or already has a
    // renderer alive.
    std::unique_ptr<VideoRenderer> createVideoRenderer(const VideoRendererHost& host) override;
    void openAhead(std::function<void()> done) override;

    // mpv's volume (0..100, a cubic gain curve) that gives the linear gain "volume" (0..1).
    static double mpvVolumeFor(double volume);

  private:
    void runEvents();
    void handleEvent(const mpv_event& event);
    bool isWanted(std::int64_t entry) const;
    void storeIfWanted(std::atomic<std::int64_t>& target, std::int64_t value);
    void setFlag(const char* name, bool value);
    void refuseIfClosed() const;
    // libmpv's handle, set up on the first call. Throws MediaPlayerError when the player is
    // closed or libmpv cannot be set up.
    mpv_handle* open();

    const MpvOutputs outputs_;
    std::shared_ptr<mpv_handle> mpv_;  // null until open()
    // The handle openAhead's thread sets up; open() takes it.
    std::future<std::shared_ptr<mpv_handle>> opening_;
    std::thread openingThread_;
    MediaPlayerHandlers handlers_;
    std::atomic<std::int64_t> position_{0};
    std::atomic<std::int64_t> duration_{0};
    double volume_ = 1.0;
    bool closed_ = false;

    // Held while a new source is handed to libmpv and its entry id stored, and while the event
    // thread compares an event's entry with it, so that an early event of the new entry is not
    // taken for a stale one.
    mutable std::mutex sourceMutex_;
    std::int64_t wantedEntry_ = 0;  // playlist entry of the current source; 0 = none

    // Event thread only.
    std::int64_t activeEntry_ = 0;  // the entry libmpv started last
    bool endedRaised_ = false;

    std::atomic<bool> stopping_{false};
    std::thread eventThread_;
};

}  // namespace jexo::desktop
