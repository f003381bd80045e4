#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/qt/media/MpvMediaPlayer.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kTicksPerMs = 10000;

std::string fixture(const char* name) { return std::string(JEXO_MEDIA_FIXTURES) + "/" + name; }

// Polls until "condition" holds; false after a deadline that only keeps a broken player from
// hanging the run.
template <typename Condition>
bool settles(Condition condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Holds the player's event thread inside a handler until released.
class EventThreadGate {
  public:
    void holdNext() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void pass() {
        std::unique_lock lock(mutex_);
        if (!held_) return;
        inside_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
    }
    bool waitInside() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return inside_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool inside_ = false;
};

// Counts what the player raises, from whatever thread it raises it on.
class EventLog {
  public:
    explicit EventLog(MediaPlayer& player) {
        player.addMediaOpened([this] { bump(opened_); });
        player.addMediaEnded([this] { bump(ended_); });
        player.addMediaFailed([this](const std::string& message) {
            const std::lock_guard lock(mutex_);
            ++failed_;
            message_ = message;
            changed_.notify_all();
        });
    }

    // Waits until "count" of the counter reaches "at_least"; false after the deadline. The
    // deadline only keeps a broken player from hanging the run; nothing is timed.
    bool waitFor(int EventLog::*count, int atLeast) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return this->*count >= atLeast; });
    }

    int get(int EventLog::*count) {
        const std::lock_guard lock(mutex_);
        return this->*count;
    }

    std::string message() {
        const std::lock_guard lock(mutex_);
        return message_;
    }

    int opened_ = 0;
    int ended_ = 0;
    int failed_ = 0;

  private:
    void bump(int& counter) {
        const std::lock_guard lock(mutex_);
        ++counter;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string message_;
};

TEST(MpvMediaPlayerTest, OpensWithItsDurationPlaysToTheEndOnceAndStaysReadable) {
    for (const char* name : {"tone.mp3", "picture.mp4"}) {
        SCOPED_TRACE(name);
        MpvMediaPlayer player(MpvOutputs{false, false});
        EventLog log(player);
        player.setSource(fixture(name));
        ASSERT_TRUE(log.waitFor(&EventLog::opened_, 1));
        EXPECT_NEAR(player.naturalDuration(), 2000 * kTicksPerMs, 100 * kTicksPerMs);

        player.play();
        ASSERT_TRUE(log.waitFor(&EventLog::ended_, 1));
        // A file kept open at its end must not report its end again while it sits there.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(log.get(&EventLog::ended_), 1);
        EXPECT_EQ(log.get(&EventLog::opened_), 1);
        EXPECT_EQ(log.get(&EventLog::failed_), 0);
        EXPECT_GT(player.position(), 1800 * kTicksPerMs);

        // A seek back plays again and ends again.
        player.setPosition(1500 * kTicksPerMs);
        player.play();
        ASSERT_TRUE(log.waitFor(&EventLog::ended_, 2));
    }
}

TEST(MpvMediaPlayerTest, APlayerSetUpAheadOnItsOwnThreadPlaysAsOneSetUpOnFirstUse) {
    std::promise<std::thread::id> setUp;
    std::future<std::thread::id> setUpOn = setUp.get_future();
    MpvMediaPlayer player(MpvOutputs{false, false});
    player.openAhead([&] { setUp.set_value(std::this_thread::get_id()); });
    // Changed while the set-up runs with the volume it started with.
    player.setVolume(0.5);
    ASSERT_EQ(setUpOn.wait_for(20s), std::future_status::ready);
    EXPECT_NE(setUpOn.get(), std::this_thread::get_id());

    EventLog log(player);
    player.setSource(fixture("tone.mp3"));
    ASSERT_TRUE(log.waitFor(&EventLog::opened_, 1));
    player.play();
    ASSERT_TRUE(log.waitFor(&EventLog::ended_, 1));
    EXPECT_EQ(log.get(&EventLog::failed_), 0);

    // Let go of while its set-up may still run, a player ends cleanly.
    MpvMediaPlayer unused(MpvOutputs{false, false});
    unused.openAhead([] {});
}

TEST(MpvMediaPlayerTest, AFileThatIsNoMediaFailsWithThePlayersMessage) {
    MpvMediaPlayer player(MpvOutputs{false, false});
    EventLog log(player);
    player.setSource(fixture("not-a-video.mp4"));
    ASSERT_TRUE(log.waitFor(&EventLog::failed_, 1));
    EXPECT_FALSE(log.message().empty());
    EXPECT_EQ(log.get(&EventLog::opened_), 0);
    EXPECT_EQ(player.naturalDuration(), 0);
}

TEST(MpvMediaPlayerTest, EventsOfAReplacedOrClearedSourceAreDropped) {
    // The player's event thread is held inside an opened handler while the bad file is loaded
    // and then replaced or cleared, so its failure reaches the thread only after that.
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "cleared" : "replaced");
        MpvMediaPlayer player(MpvOutputs{false, false});
        EventLog log(player);
        EventThreadGate gate;
        player.addMediaOpened([&] { gate.pass(); });
        gate.holdNext();
        player.setSource(fixture("picture.mp4"));
        ASSERT_TRUE(gate.waitInside());

        player.setSource(fixture("not-a-video.mp4"));
        std::this_thread::sleep_for(300ms);
        if (cleared) player.setSource("");
        player.setSource(fixture("tone.mp3"));
        gate.release();

        ASSERT_TRUE(log.waitFor(&EventLog::opened_, 2));
        EXPECT_EQ(log.get(&EventLog::failed_), 0);
    }
}

TEST(MpvMediaPlayerTest, RemovedHandlersAreNotCalledAndAClosedPlayerRefuses) {
    MpvMediaPlayer player(MpvOutputs{false, false});
    int calls = 0;
    const MediaPlayer::Token token = player.addMediaFailed([&](const std::string&) { ++calls; });
    player.removeHandler(token);
    EventLog log(player);
    player.setSource(fixture("not-a-video.mp4"));
    ASSERT_TRUE(log.waitFor(&EventLog::failed_, 1));
    EXPECT_EQ(calls, 0);

    player.close();
    EXPECT_THROW(player.play(), MediaPlayerError);
    EXPECT_THROW(player.setSource(fixture("tone.mp3")), MediaPlayerError);

    // Closed before libmpv was ever set up, a player refuses the same way.
    MpvMediaPlayer unused(MpvOutputs{false, false});
    unused.close();
    EXPECT_THROW(unused.play(), MediaPlayerError);
    EXPECT_THROW(unused.setVolume(0.5), MediaPlayerError);
}

TEST(MpvMediaPlayerTest, VolumeIsALinearGainOnMpvsCubicScale) {
    const struct {
        double volume, mpvVolume;
    } cases[] = {{0, 0}, {1, 100}, {0.125, 50}, {-3, 0}, {7, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_NEAR(MpvMediaPlayer::mpvVolumeFor(c.volume), c.mpvVolume, 1e-9);
    }
    MpvMediaPlayer player(MpvOutputs{false, false});
    player.setVolume(0.85);
    EXPECT_DOUBLE_EQ(player.volume(), 0.85);
}

TEST(MpvMediaPlayerTest, WorksUnderACommaDecimalLocaleAndLeavesNumbersInC) {
    testing::ScopedLocale german("de_DE.UTF-8");
    if (!german.available()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    MpvMediaPlayer player(MpvOutputs{false, false});
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EventLog log(player);
    player.setSource(fixture("tone.mp3"));
    ASSERT_TRUE(log.waitFor(&EventLog::opened_, 1));
    // The seek target travels to libmpv as text: under a comma locale it would be misread.
    player.setPosition(1250 * kTicksPerMs);
    EXPECT_TRUE(settles(
        [&] { return std::abs(player.position() - 1250 * kTicksPerMs) < 50 * kTicksPerMs; }));
}

}  // namespace
}  // namespace jexo::desktop
