#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/qt/media/MpvMediaPlayer.h"
#include "platform/qt/tests/EventCommandFixture.h"

namespace jexo::desktop::testing {
namespace {

using jexo::core::PlaybackStatus;
using jexo::core::testsupport::currentText;
using jexo::core::testsupport::historyText;
using namespace std::chrono_literals;

// The evening's road through the real player (outputs off): files opened for real, the player's
// own end-of-file event, the 33 ms tick running on the event loop.
class PlaybackEndToEndTest : public EventCommandTest {
  protected:
    PlaybackEndToEndTest() {
        makePlayer = [] { return std::make_unique<MpvMediaPlayer>(MpvOutputs{false, false}); };
    }

    // Runs the event loop until "condition" holds; false after a deadline that only keeps a
    // broken player from hanging the run.
    template <typename Condition>
    static bool settles(Condition condition) {
        for (int i = 0; i < 2000; ++i) {
            QCoreApplication::processEvents();
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // A two-second song in the media folder.
    std::string song(const char* name) {
        std::filesystem::create_directories(media());
        const std::string path = media() + "/" + name + ".mp3";
        std::filesystem::copy_file(std::string(JEXO_MEDIA_FIXTURES) + "/tone.mp3", path,
                                   std::filesystem::copy_options::overwrite_existing);
        return path;
    }
};

TEST_F(PlaybackEndToEndTest, ASongEndsByItselfAndTheRotationMovesOn) {
    jexo::core::EventModel event;
    event.enqueue(event.addSong(song("One"), "One", "Artist", "mp3"), "Ana");
    event.enqueue(event.addSong(song("Two"), "Two", "Artist", "mp3"), "Ben");
    MainWindow& w = windowOver(std::move(event));
    w.settings().setDoubleClickRequiredForPlayStop(false);

    w.playback().startStop();
    ASSERT_TRUE(settles([&] {
        return w.session().model().playbackStatus() == PlaybackStatus::Playing;
    })) << status().toStdString();
    EXPECT_EQ(currentText(model()), "AnaOne");
    EXPECT_EQ(status(), QStringLiteral("Playback running."));

    ASSERT_TRUE(settles([&] { return w.playback().stage().completed; })) << status().toStdString();
    EXPECT_EQ(status(), QStringLiteral("Finished Ana: One; singer moved to the bottom of the "
                                       "rotation (Undo available)."));
    EXPECT_EQ(rotation(), "Ben Ana");
    EXPECT_EQ(model().playbackStatus(), PlaybackStatus::Stopped);

    // The next START loads Ben; the finished performance goes to the history.
    w.playback().startStop();
    EXPECT_EQ(historyText(model()), "AnaOne");
    EXPECT_EQ(control<QListWidget>("historyList")->count(), 1);
    ASSERT_TRUE(settles([&] {
        return w.session().model().playbackStatus() == PlaybackStatus::Playing;
    })) << status().toStdString();
    EXPECT_EQ(currentText(model()), "BenTwo");
    ASSERT_TRUE(settles([&] { return w.playback().stage().completed; })) << status().toStdString();
    EXPECT_EQ(rotation(), "Ana Ben");
}

}  // namespace
}  // namespace jexo::desktop::testing
