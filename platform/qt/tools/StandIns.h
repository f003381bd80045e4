#pragma once

// Stand-ins for the player, the audience window's place on a display and the display itself, for
// the programs that drive the operator window without sound, picture output or a screen: the
// screenshot program and the playback benchmark.

#include <QRect>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/audience/AppWindow.h"
#include "platform/qt/audience/DisplayProvider.h"
#include "platform/qt/media/MediaPlayer.h"

namespace jexo::desktop {

// A player that plays nothing: every source opens, and its position is what the caller says,
// or, while following, the time since it was told to. Raises no events.
class PositionPlayer : public MediaPlayer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit PositionPlayer(std::int64_t durationTicks) : duration_(durationTicks) {}

    void setSource(const std::string&) override {}
    void play() override {}
    void pause() override {}
    std::int64_t position() const override {
        if (!followingSince_) return position_;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - *followingSince_)
                   .count() /
               100;
    }
    std::int64_t naturalDuration() const override { return duration_; }
    void setPosition(std::int64_t ticks) override { position_ = ticks; }
    double volume() const override { return volume_; }
    void setVolume(double volume) override { volume_ = volume; }
    void close() override {}
    Token addMediaOpened(Handler) override { return ++tokens_; }
    Token addMediaEnded(Handler) override { return ++tokens_; }
    Token addMediaFailed(FailedHandler) override { return ++tokens_; }
    void removeHandler(Token) override {}
    std::unique_ptr<VideoRenderer> createVideoRenderer(const VideoRendererHost&) override {
        return nullptr;
    }

    // From now on the position runs with the steady clock from 0.
    void follow() { followingSince_ = Clock::now(); }

  private:
    std::int64_t duration_;
    std::int64_t position_ = 0;
    std::optional<Clock::time_point> followingSince_;
    double volume_ = 1.0;
    Token tokens_ = 0;
};

// The audience window's place on a full-HD display, never shown: on Qt's offscreen platform its
// video element could not draw.
class UnshownAppWindow : public AppWindow {
  public:
    QRect bounds() const override { return rect_; }
    QRect normalBounds() const override { return rect_; }
    PresenterKind presenterKind() const override { return kind_; }
    void setPresenter(PresenterKind kind) override { kind_ = kind; }
    void moveAndResize(const QRect& rect, const DisplayArea&) override { rect_ = rect; }
    bool show(bool) override { return true; }
    void hide() override {}
    void lower() override {}
    void setTakesKeyboard(bool) override {}
    void activate() override {}
    Token addChanged(std::function<void(bool)>) override { return 0; }
    void removeChanged(Token) override {}

  private:
    QRect rect_{0, 0, 1920, 1080};
    PresenterKind kind_ = PresenterKind::Default;
};

// One full-HD display, the screen the pictures show the windows on: Qt's offscreen platform has
// a smaller one, which the operator window would be fitted to.
class FullHdDisplays : public DisplayProvider {
  public:
    std::vector<DisplayArea> findAll() const override { return {display_}; }
    std::optional<DisplayArea> primary() const override { return display_; }
    bool startWatcher(DisplayWatcherHandlers) override { return true; }
    void stopWatcher() override {}
    DisplayWatcherStatus watcherStatus() const override {
        return DisplayWatcherStatus::EnumerationCompleted;
    }

  private:
    DisplayArea display_{1, QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), true};
};

}  // namespace jexo::desktop
