#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/media/MediaPlayer.h"
#include "platform/qt/media/MediaPlayerHandlers.h"

namespace jexo::desktop::testing {

// A media player driven by the test: it logs every call, raises the opened, ended and failed
// events when told to, reports the duration and position the test sets, and can refuse the next
// call. It draws no video.
class ScriptedMediaPlayer : public MediaPlayer {
  public:
    void setSource(const std::string& path) override;
    void play() override;
    void pause() override;
    std::int64_t position() const override { return position_; }
    std::int64_t naturalDuration() const override { return duration_; }
    void setPosition(std::int64_t ticks) override;
    double volume() const override { return volume_; }
    void setVolume(double volume) override;
    void close() override;
    Token addMediaOpened(Handler handler) override;
    Token addMediaEnded(Handler handler) override;
    Token addMediaFailed(FailedHandler handler) override;
    void removeHandler(Token token) override;
    std::unique_ptr<VideoRenderer> createVideoRenderer(const VideoRendererHost& host) override;

    // Each call as one line: "setSource <path>", "play", "pause", "setPosition <ticks>",
    // "setVolume <value>", "close", "add opened", "remove <token>".
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

    const std::string& source() const { return source_; }
    bool playing() const { return playing_; }

    void setNaturalDuration(std::int64_t ticks) { duration_ = ticks; }
    void setCurrentPosition(std::int64_t ticks) { position_ = ticks; }

    // When on, setting a source raises the opened event at once; off (the start), an open is
    // held until the test raises it.
    void setOpensAtOnce(bool on) { opensAtOnce_ = on; }

    // The next call throws MediaPlayerError with "message" (and is logged, then forgotten).
    void failNextCall(const std::string& message) { failure_ = message; }

    // Runs the registered handlers on the calling thread, as the player would for its source.
    void raiseMediaOpened() const { handlers_.raiseOpened(); }
    void raiseMediaEnded() const { handlers_.raiseEnded(); }
    void raiseMediaFailed(const std::string& message) const { handlers_.raiseFailed(message); }

  private:
    void record(std::string call);

    std::vector<std::string> calls_;
    std::optional<std::string> failure_;
    MediaPlayerHandlers handlers_;
    std::string source_;
    std::int64_t position_ = 0;
    std::int64_t duration_ = 0;
    double volume_ = 1.0;
    bool playing_ = false;
    bool opensAtOnce_ = false;
};

}  // namespace jexo::desktop::testing
