#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/qt/media/MediaPlayer.h"

namespace jexo::desktop {

// The registered opened, ended and failed handlers of one player. Safe to use from any thread;
// handlers run outside the lock, so a handler may add or remove handlers.
class MediaPlayerHandlers {
  public:
    MediaPlayer::Token addOpened(MediaPlayer::Handler handler);
    MediaPlayer::Token addEnded(MediaPlayer::Handler handler);
    MediaPlayer::Token addFailed(MediaPlayer::FailedHandler handler);
    void remove(MediaPlayer::Token token);

    void raiseOpened() const;
    void raiseEnded() const;
    void raiseFailed(const std::string& message) const;

  private:
    enum class Kind { Opened, Ended, Failed };
    struct Entry {
        MediaPlayer::Token token;
        Kind kind;
        MediaPlayer::Handler handler;
        MediaPlayer::FailedHandler failedHandler;
    };

    MediaPlayer::Token add(Entry entry);
    std::vector<Entry> entriesOf(Kind kind) const;

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    MediaPlayer::Token nextToken_ = 1;
};

}  // namespace jexo::desktop
