// Draws real video through libmpv's render API into the audience window. Needs an X server with
// OpenGL: ctest runs it under xvfb-run, with a label of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/media/MpvMediaPlayer.h"
#include "platform/qt/tests/WindowTestSupport.h"

namespace jexo::desktop {
namespace {

bool near(QRgb pixel, int red, int green, int blue) {
    constexpr int kTolerance = 40;
    return std::abs(qRed(pixel) - red) <= kTolerance &&
           std::abs(qGreen(pixel) - green) <= kTolerance &&
           std::abs(qBlue(pixel) - blue) <= kTolerance;
}

TEST(AudienceVideoTest, DrawsTheVideoFrameOfTheRunningSong) {
    QtDisplayProvider displays;
    AudienceWindowDeps deps;
    deps.displays = &displays;
    AudienceWindow window(std::move(deps));
    MpvMediaPlayer player(MpvOutputs{true, false});
    window.setMediaPlayer(&player);
    window.resize(640, 480);
    // The window first shows the waiting screen, with the video element hidden; its OpenGL
    // must be ready all the same before the first video starts.
    window.show();
    auto* video = static_cast<VideoElement*>(window.videoElement());
    ASSERT_TRUE(testing::pumpUntil([&] { return video->ready(); }));
    window.setIdleMode(QStringLiteral("Singer - Song"), false);

    std::atomic<bool> opened = false;
    player.addMediaOpened([&] { opened = true; });
    player.setSource(std::string(JEXO_MEDIA_FIXTURES) + "/picture.mp4");
    ASSERT_TRUE(testing::pumpUntil([&] { return opened.load(); }, 20000));

    // Colour bars: grey first, then yellow, across the upper part of the picture.
    QImage frame;
    const bool drawn = testing::pumpUntil(
        [&] {
            frame = video->grabFrame();
            const int y = frame.height() / 3;
            return !frame.isNull() && near(frame.pixel(frame.width() / 14, y), 191, 191, 191) &&
                   near(frame.pixel(frame.width() * 3 / 14, y), 191, 191, 0);
        },
        20000);
    EXPECT_TRUE(drawn) << "no colour bars in a frame of " << frame.width() << " x "
                       << frame.height();

    // On the screen, as the room sees it: the video in its own window, and the progress bar's
    // fill above the video's bottom edge.
    window.updateLayout(true, 2000, 4000);
    QImage screen;
    const bool shown = testing::pumpUntil(
        [&] {
            screen = window.screen()->grabWindow(window.winId()).toImage();
            const int y = screen.height() / 3;
            return screen.width() >= 640 &&
                   near(screen.pixel(screen.width() / 14, y), 191, 191, 191) &&
                   near(screen.pixel(screen.width() * 3 / 14, y), 191, 191, 0) &&
                   near(screen.pixel(screen.width() / 4, screen.height() - 5), 255, 196, 64);
        },
        20000);
    EXPECT_TRUE(shown) << "the screen does not show the video with its progress bar";

    // The lyrics cover the video when a song has them.
    ASSERT_TRUE(window.setLyricsSurfaceVisible(true));
    EXPECT_TRUE(window.videoElement()->isHidden());
    EXPECT_TRUE(testing::pumpUntil([&] {
        screen = window.screen()->grabWindow(window.winId()).toImage();
        return !screen.isNull() &&
               near(screen.pixel(screen.width() / 14, screen.height() / 3), 0, 0, 0);
    })) << "the video still shows over the lyrics";
    window.closeForShutdown();
}

}  // namespace
}  // namespace jexo::desktop

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
