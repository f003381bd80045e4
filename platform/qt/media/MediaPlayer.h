#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace jexo::desktop {

// Thrown by every MediaPlayer call the player refuses; what() is the player's own message.
class MediaPlayerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Draws the player's current video frame into an OpenGL framebuffer. Made by the player for the
// video element of the audience window; every call, destruction included, must run with the
// OpenGL context current that was current when it was made.
class VideoRenderer {
  public:
    virtual ~VideoRenderer() = default;
    // Draws the newest frame into framebuffer "fbo" of width x height device pixels.
    virtual void render(int fbo, int width, int height) = 0;
};

// What a player needs of the OpenGL context its video is drawn in.
struct VideoRendererHost {
    // Resolves an OpenGL function of the current context.
    std::function<void*(const char* name)> getProcAddress;
    // Called on any thread when a new frame wants drawing; must not call back into the player.
    std::function<void()> frameReady;
};

// The platform media player of performances and filler tunes. Times are 100-ns ticks.
// Every call may throw MediaPlayerError. A source is not played until play() is called.
//
// The opened, ended and failed handlers may run on any thread, and only for the source that was
// current when the player raised them: events of a source that has since been replaced or cleared
// are dropped. A handler may still be running when removeHandler returns, so handlers hold only
// what stays valid (copies, weak references, a dispatcher).
class MediaPlayer {
  public:
    using Token = std::uint64_t;  // 0 = none
    using Handler = std::function<void()>;
    using FailedHandler = std::function<void(const std::string& message)>;

    virtual ~MediaPlayer() = default;

    // Opens the file at "path" (bytes as the file system names it) in place of the current
    // source, paused at its start; an empty path clears the source.
    virtual void setSource(const std::string& path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Position and natural duration of the current source; 0 when unknown. Never block.
    virtual std::int64_t position() const = 0;
    virtual std::int64_t naturalDuration() const = 0;
    // Seeks the current source.
    virtual void setPosition(std::int64_t ticks) = 0;
    // Volume as a linear gain 0..1; values outside are clamped.
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;
    // Stops and releases the source for good; later calls throw.
    virtual void close() = 0;

    virtual Token addMediaOpened(Handler handler) = 0;
    virtual Token addMediaEnded(Handler handler) = 0;
    virtual Token addMediaFailed(FailedHandler handler) = 0;
    // Removes a handler of any of the three kinds; an unknown token is ignored.
    virtual void removeHandler(Token token) = 0;

    // A renderer for the video element, or none when this player draws no video.
    virtual std::unique_ptr<VideoRenderer> createVideoRenderer(const VideoRendererHost& host) = 0;

    // Starts the set-up the player's first use would otherwise do on the calling thread (loading
    // a library, starting an engine) on a thread of its own, and calls "done" on that thread once
    // the set-up has ended, well or not; the first call that needs it waits for what remains and
    // throws what the set-up threw. A player with nothing to set up calls "done" at once, on the
    // calling thread. "done" must not throw.
    virtual void openAhead(std::function<void()> done) { done(); }
};

// Runs `step` (calls on a player that is being stopped or let go of) and drops what it throws:
// the caller has no one to report it to, and the steps after it must run all the same.
template <typename Step>
void ignorePlayerFailure(const Step& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

// Pauses the player, clears its source, closes it and releases it. Each step is tried on its own,
// so a failing one never keeps the player alive.
inline void disposeMediaPlayer(std::unique_ptr<MediaPlayer>& player) noexcept {
    if (!player) return;
    ignorePlayerFailure([&player] { player->pause(); });
    ignorePlayerFailure([&player] { player->setSource({}); });
    ignorePlayerFailure([&player] { player->close(); });
    player.reset();
}

}  // namespace jexo::desktop
