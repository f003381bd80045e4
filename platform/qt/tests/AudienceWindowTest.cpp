/*
 * Tests for the window the room sees, driven only through its public calls over fake displays that
 * hold one 1920 x 1080 primary display at the origin. The calls move the window between the
 * waiting screen and a performance, feed it lyrics frames, texts, colours and a shadow strength,
 * and tick its marquee; the checks then read widget visibility, sizes, geometry and offsets back.
 * Call order matters: lyrics frames are dropped until the lyrics surface is made visible, and the
 * marquee only moves while the waiting screen is up. Table tests that need a clean state build a
 * fresh window per case.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QResizeEvent>
#include <cmath>
#include <limits>
#include <vector>

#include "core/cdg/CdgDecoder.h"
#include "core/testing/CdgPacketBuilder.h"
#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/system/ElidedWidgets.h"
#include "platform/qt/tests/AudienceTestSupport.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using testing::FakeAppWindow;
using testing::FakeDisplays;

// The fixture's window reads its displays through a pointer to displays_. displays_ is declared
// before window_, so it is built first and destroyed after the window that uses it.
class AudienceWindowTest : public ::testing::Test {
  protected:
    AudienceWindowTest() {
        displays_.displays = {testing::fakeDisplay(1, 0, 0, 1920, 1080, true)};
        AudienceWindowDeps deps;
        deps.displays = &displays_;
        window_ = std::make_unique<AudienceWindow>(std::move(deps));
    }

    // isHidden reports a widget's own hidden flag, whatever its parents do. These windows are
    // never shown, so isVisible would be false for every element and could not tell the modes
    // apart.
    bool shows(QWidget* element) const { return !element->isHidden(); }

    FakeDisplays displays_;
    std::unique_ptr<AudienceWindow> window_;
};

// Each case replays its steps on a window of its own, so one case's mode changes cannot leak into
// the next.
TEST_F(AudienceWindowTest, WhatIsVisibleInEachMode) {
    struct Case {
        const char* name;
        std::function<void(AudienceWindow&)> steps;
        bool video, lyrics, idle, marquee, progress;
    };
    const auto marqueeOn = [](AudienceWindow& w) {
        w.configureMarquee("Up next: A", true, "bottom", "left", "normal");
    };
    const Case cases[] = {
        {"start", [](AudienceWindow&) {}, false, false, true, false, false},
        {"idle with marquee", marqueeOn, false, false, true, true, false},
        {"marquee on with no text",
         [](AudienceWindow& w) { w.configureMarquee("", true, "bottom", "left", "normal"); }, false,
         false, true, false, false},
        {"video song",
         [&](AudienceWindow& w) {
             // Once a song starts, the marquee is hidden even though it is still configured. The
             // progress track appears only after updateLayout reports a duration.
             marqueeOn(w);
             w.setIdleMode("A - Song", false);
             w.updateLayout(true, 1000, 4000);
         },
         true, false, false, false, true},
        {"lyrics song",
         [&](AudienceWindow& w) {
             marqueeOn(w);
             w.setIdleMode("A - Song", false);
             w.setLyricsSurfaceVisible(true);
             w.updateLayout(true, 1000, 4000);
         },
         false, true, false, false, true},
        // The performance's order: its lyrics are ready before the window leaves the waiting
        // screen.
        {"lyrics before the song's screen",
         [&](AudienceWindow& w) {
             // Lyrics turned on while still idle already show. The track stays hidden because no
             // updateLayout has reported a position yet.
             w.setLyricsSurfaceVisible(true);
             w.setIdleMode("A - Song", false);
         },
         false, true, false, false, false},
        {"back to idle after a song",
         [&](AudienceWindow& w) {
             marqueeOn(w);
             w.setIdleMode("A - Song", false);
             w.setLyricsSurfaceVisible(true);
             w.updateLayout(true, 1000, 4000);
             w.setLyricsSurfaceVisible(false);
             // Returning to the waiting screen hides the lyrics and progress and brings the idle
             // panel and the still-configured marquee back.
             w.setIdleMode("Waiting for the next singer", true);
         },
         false, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudienceWindowDeps deps;
        deps.displays = &displays_;
        AudienceWindow window(std::move(deps));
        c.steps(window);
        EXPECT_EQ(shows(window.videoElement()), c.video);
        EXPECT_EQ(shows(window.lyricsImage()), c.lyrics);
        EXPECT_EQ(shows(window.idlePanel()), c.idle);
        EXPECT_EQ(shows(window.marqueeBar()), c.marquee);
        EXPECT_EQ(shows(window.progressTrack()), c.progress);
    }
}

TEST_F(AudienceWindowTest, ProgressFillFollowsThePosition) {
    window_->setIdleMode("A - Song", false);
    // The track width is read once. Every expected fill below is a fraction of it.
    const int track = window_->progressTrack()->width();
    const struct {
        std::int64_t position, duration;
        bool shown;
        int fill;
    } cases[] = {
        {0, 0, false, 0},          {500, 0, false, 0},    {1000, 4000, true, track / 4},
        {9000, 4000, true, track}, {-200, 4000, true, 0}, {0, 1, true, 0},
    };
    // The fill is the track width times position over duration, held within 0 to the track. 1000
    // of 4000 gives a quarter; 9000 of 4000 is capped at the full track; -200 gives 0. A zero
    // duration hides the track, while a duration of 1 shows it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        SCOPED_TRACE(c.duration);
        window_->updateLayout(true, c.position, c.duration);
        EXPECT_EQ(shows(window_->progressTrack()), c.shown);
        EXPECT_EQ(window_->progressFill()->width(), c.fill);
    }
}

TEST_F(AudienceWindowTest, LyricsFramesOfTheWrongSizeOrTooEarlyAreIgnored) {
    const std::vector<std::uint8_t> white(jexo::core::kCdgFrameBytes, 0xFF);
    // Before the lyrics surface is made visible, a correctly sized frame is dropped and no image
    // exists.
    window_->uploadLyricsFrame(white);
    EXPECT_FALSE(window_->lyricsImage()->exists());

    ASSERT_TRUE(window_->setLyricsSurfaceVisible(true));
    // The sizes are one byte short, one byte over, one whole pixel over (4 bytes per pixel, as the
    // offset further down shows) and empty. Each is ignored: no upload is counted and the image
    // stays black.
    for (const std::size_t size : {jexo::core::kCdgFrameBytes - 1, jexo::core::kCdgFrameBytes + 1,
                                   jexo::core::kCdgFrameBytes + 4, std::size_t{0}}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> frame(size, 0xFF);
        window_->uploadLyricsFrame(frame);
        EXPECT_EQ(window_->lyricsImage()->changedUploads(), 0u);
        EXPECT_EQ(window_->lyricsImage()->image().pixel(0, 0), qRgb(0, 0, 0));
    }
}

TEST_F(AudienceWindowTest, ARedPresetShowsRedAndOnlyChangesRepaint) {
    jexo::core::CdgPacketBuilder file;
    // The table puts 0xF00 in slot 1 and the preset fills the screen from slot 1. The decoded
    // picture is therefore expected to be red.
    file.colorTable(false, {0x000, 0xF00, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000});
    file.memoryPreset(1);
    const testing::TempFolder folder;
    ASSERT_TRUE(file.writeTo(folder.file("red.cdg")));
    jexo::core::CdgDecoder decoder;
    ASSERT_TRUE(decoder.load(folder.file("red.cdg")));
    ASSERT_TRUE(decoder.renderUntil(1.0));

    window_->setIdleMode("A - Song", false);
    ASSERT_TRUE(window_->setLyricsSurfaceVisible(true));
    window_->uploadLyricsFrame(decoder.pixels());
    // The second upload repeats the first frame, so only one upload counts as a change.
    window_->uploadLyricsFrame(decoder.pixels());
    EXPECT_EQ(window_->lyricsImage()->changedUploads(), 1u);

    // What the room sees: red in the middle, black letterbox bars beside the 300 x 216 picture.
    QImage shown(window_->lyricsImage()->size(), QImage::Format_RGB32);
    // The widget is rendered at its own size. The 300 x 216 picture is scaled into it and padded
    // with black bars at the sides.
    window_->lyricsImage()->render(&shown);
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(2, shown.height() / 2), qRgb(0, 0, 0));

    // One changed pixel repaints its own scaled block, not the whole surface.
    std::vector<std::uint8_t> frame = decoder.pixels();
    // The offset is (row 100 × 300 columns + column 150) × 4 bytes + 1, which is 120601, the
    // second byte of that pixel.
    frame[(100 * 300 + 150) * 4 + 1] = 0xFF;
    window_->uploadLyricsFrame(frame);
    EXPECT_EQ(window_->lyricsImage()->changedUploads(), 2u);
    const QRect area = window_->lyricsImage()->lastChangedArea();
    // Pixel (150, 100) scales to the horizontal middle and to 100/216 of the height. Its repaint
    // area must be smaller than a twentieth of the surface each way.
    EXPECT_TRUE(area.contains(shown.width() / 2, shown.height() * 100 / 216 + 1));
    EXPECT_LT(area.width(), shown.width() / 20);
    EXPECT_LT(area.height(), shown.height() / 20);
}

TEST_F(AudienceWindowTest, TextsAndColoursWithTheirDefaults) {
    // Before any settings arrive the window shows each line at its own default size.
    window_->applyTexts({});
    const std::vector<QString> expected = {"Jexo", "", "", "Waiting for the next singer", ""};
    for (int line = 0; line < kAudienceLineCount; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(window_->lineText(line)->text(), expected[line]);
        EXPECT_EQ(shows(window_->lineBorder(line)), !expected[line].isEmpty());
        EXPECT_DOUBLE_EQ(window_->lineLook(line).fontSize, kAudienceDefaultFontSizes[line]);
    }

    // Six texts for the lines. An empty message line keeps its waiting text.
    window_->applyTexts({"Brand", "Friday", "The Hall", "", "Sign up at the bar", "extra"});
    EXPECT_EQ(window_->lineText(kBrandTitleLine)->text(), "Brand");
    EXPECT_EQ(window_->lineText(kMessageLine)->text(), "Waiting for the next singer");
    EXPECT_EQ(window_->lineText(kFooterLine)->text(), "Sign up at the bar");

    // Only the brand line gets a style here. Its text colour keeps the 0x80 alpha of the ARGB
    // string.
    window_->applyColors({AudienceLineStyle{70, "#80FF0000", "#000000", "#FFFF00"}});
    EXPECT_DOUBLE_EQ(window_->lineLook(kBrandTitleLine).fontSize, 70);
    EXPECT_EQ(window_->lineLook(kBrandTitleLine).text.rgba(), 0x80FF0000u);
    EXPECT_EQ(window_->lineLook(kBrandTitleLine).borderThickness, 2);
    // Lines without a style take size 24 (or the line's default when that is out of range).
    EXPECT_DOUBLE_EQ(window_->lineLook(kEventLine).fontSize, 24);
    EXPECT_EQ(window_->lineLook(kEventLine).borderThickness, 0);
}

// In a small window every line shows whole, above the marquee, and no two overlap.
TEST_F(AudienceWindowTest, TheWaitingScreenFitsASmallWindow) {
    // Every text is long for a 632 x 356 window, and the message line has a border.
    window_->resize(632, 356);
    window_->applyTexts({"Lantern Room Karaoke", "Friday Night Sing-Along",
                         "The Lantern Room · Main Stage · 14 Harbour Street", "",
                         "Request songs at the host desk or from your phone"});
    window_->applyColors({AudienceLineStyle{72, "#FFFFFF", "", ""},
                          AudienceLineStyle{40, "#FFFFFF", "", ""},
                          AudienceLineStyle{30, "#FFFFFF", "", ""},
                          AudienceLineStyle{34, "#FFFFFF", "#000000", "#FFD166"},
                          AudienceLineStyle{22, "#FFFFFF", "", ""}});
    window_->configureMarquee("Up next: Alice", true, "bottom", "left", "normal");
    const QRect bar = window_->marqueeBar()->geometry();
    // A null QRect has a bottom of -1, so the first line only needs a top of 0 or more.
    QRect above;
    for (int line = 0; line < kAudienceLineCount; ++line) {
        SCOPED_TRACE(line);
        const QWidget* border = window_->lineBorder(line);
        ASSERT_TRUE(shows(window_->lineBorder(line)));
        // The border's origin is mapped into window coordinates so it can be compared with the
        // window rect and the marquee bar.
        const QRect box(border->mapTo(window_.get(), QPoint(0, 0)), border->size());
        EXPECT_TRUE(window_->rect().contains(box));
        EXPECT_LT(box.bottom(), bar.top());
        EXPECT_GT(box.top(), above.bottom());
        above = box;
        const auto* text = static_cast<const ElidedLabel*>(window_->lineText(line));
        // No text is elided; to fit, a line may shrink its font below its requested size but never
        // above it.
        EXPECT_EQ(text->shownText(), text->text());
        EXPECT_LE(text->font().pixelSize(), qRound(window_->lineLook(line).fontSize));
    }
    // At the room's size the lines take their own sizes again.
    QResizeEvent resized(QSize(1920, 1080), window_->size());
    window_->resize(1920, 1080);
    QCoreApplication::sendEvent(window_.get(), &resized);
    EXPECT_EQ(window_->lineText(kBrandTitleLine)->font().pixelSize(), 72);
}

// Strengths above 1 act as 1 (depth 64), while negative and NaN strengths give 0. Every line gets
// the same depth, and a line has a graphics effect only while its depth is above zero.
TEST_F(AudienceWindowTest, ShadowStrengthIsClampedToItsDepths) {
    const struct {
        double strength, depth;
    } cases[] = {{0, 0},    {1.5, 64}, {1, 64},
                 {0.5, 38}, {-2, 0},   {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        window_->setTextShadow(c.strength);
        for (int line = 0; line < kAudienceLineCount; ++line) {
            EXPECT_DOUBLE_EQ(window_->lineShadowDepth(line), c.depth);
            EXPECT_EQ(window_->lineText(line)->graphicsEffect() != nullptr, c.depth > 0);
        }
    }
}

TEST_F(AudienceWindowTest, MarqueeScrollsAndWrapsEachWay) {
    // "Top" in mixed case still puts the bar at the top. "left" scrolls leftwards, and "fast"
    // moves 4 pixels a tick.
    window_->configureMarquee("Up next: Alice  •  Bob", true, "Top", "left", "fast");
    EXPECT_TRUE(window_->marqueeAtTop());
    EXPECT_FALSE(window_->marqueeRightwards());
    const double lane = window_->marqueeBar()->width();
    const double text = window_->marqueeText()->width();
    ASSERT_GT(text, 1);
    EXPECT_DOUBLE_EQ(window_->marqueeOffsetX(), lane);  // enters from the right edge
    window_->onMarqueeTick();
    EXPECT_DOUBLE_EQ(window_->marqueeOffsetX(), lane - 4);
    // Ticks run until the text has almost left past the left edge, capped at 10000 ticks. The two
    // extra ticks cross the wrap point, and the offset may never lie more than one step beyond the
    // text's width.
    for (int i = 0; i < 10000 && window_->marqueeOffsetX() >= -text + 4; ++i) {
        window_->onMarqueeTick();
    }
    window_->onMarqueeTick();
    window_->onMarqueeTick();
    EXPECT_GE(window_->marqueeOffsetX(), -text - 4);  // never further out than one step

    // "RTL" scrolls rightwards and "slow" moves 1 pixel a tick. Reconfiguring restarts the text
    // just off the left edge.
    window_->configureMarquee("Up next: Alice", true, "bottom", "RTL", "slow");
    EXPECT_FALSE(window_->marqueeAtTop());
    EXPECT_TRUE(window_->marqueeRightwards());
    const double width = window_->marqueeText()->width();
    EXPECT_DOUBLE_EQ(window_->marqueeOffsetX(), -width);  // enters from the left edge
    window_->onMarqueeTick();
    EXPECT_DOUBLE_EQ(window_->marqueeOffsetX(), -width + 1);

    // Nothing moves during a performance.
    window_->setIdleMode("A - Song", false);
    const double before = window_->marqueeOffsetX();
    window_->onMarqueeTick();
    EXPECT_DOUBLE_EQ(window_->marqueeOffsetX(), before);
}

}  // namespace
}  // namespace jexo::desktop
