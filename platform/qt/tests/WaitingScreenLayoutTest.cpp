#include <gtest/gtest.h>

#include <QFontMetrics>
#include <algorithm>
#include <array>
#include <vector>

#include "platform/qt/audience/WaitingScreenLayout.h"

namespace jexo::desktop {
namespace {

using Texts = std::array<QString, kAudienceLineCount>;
using Sizes = std::array<int, kAudienceLineCount>;
using Places = std::array<WaitingLinePlace, kAudienceLineCount>;

// A dressed night: long lines, large sizes.
const Texts kNight = {"Lantern Room Karaoke", "Friday Night Sing-Along",
                      "The Lantern Room · Main Stage · 14 Harbour Street",
                      "Waiting for the next singer",
                      "Request songs at the host desk or from your phone"};
const Sizes kNightSizes = {72, 40, 30, 34, 22};

std::array<WaitingLineRequest, kAudienceLineCount> requests(const Texts& texts,
                                                            const Sizes& sizes) {
    std::array<WaitingLineRequest, kAudienceLineCount> lines;
    for (int line = 0; line < kAudienceLineCount; ++line) {
        lines[line] = {texts[line], QFont(), sizes[line], line == kMessageLine ? 2 : 0};
    }
    return lines;
}

int textWidth(const QString& text, int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    return QFontMetrics(font).horizontalAdvance(text);
}

// Every line shown lies whole in the room left by the margins' band, below the line before it,
// at no less than the smallest size; the lines left out were left out in their order.
void expectFitted(const Places& places, QSize size, int top, int bottom) {
    const QRect room(0, top, size.width(), size.height() - top - bottom);
    int below = top;
    for (int line = 0; line < kAudienceLineCount; ++line) {
        SCOPED_TRACE(line);
        const WaitingLinePlace& place = places[line];
        if (!place.shown) continue;
        EXPECT_TRUE(room.contains(place.box)) << place.box.x() << "," << place.box.y() << " "
                                              << place.box.width() << "x" << place.box.height();
        EXPECT_TRUE(place.box.contains(place.textArea));
        EXPECT_GE(place.box.top(), below);
        EXPECT_GE(place.fontPixels, kWaitingLineMinPixels);
        below = place.box.bottom() + 1;
    }
    const int leftOutOrder[] = {kFooterLine, kEventLine, kVenueLine, kBrandTitleLine};
    bool keptOne = false;
    for (const int line : leftOutOrder) {
        if (places[line].shown) keptOne = true;
        EXPECT_FALSE(keptOne && !places[line].shown) << "line " << line << " left out too early";
    }
    EXPECT_TRUE(places[kMessageLine].shown);
}

TEST(WaitingScreenLayoutTest, LinesFitEveryWindowWithoutOverlapping) {
    struct Case {
        const char* name;
        QSize size;
        int top, bottom;
    };
    const Case cases[] = {
        {"room display with the marquee", {1920, 1080}, 0, 76},
        {"a window of the issue's size", {632, 356}, 0, 76},
        {"small window, marquee at the top", {640, 360}, 76, 0},
        {"beside the operator", {320, 180}, 0, 76},
        {"tiny", {200, 110}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Places places =
            layoutWaitingScreen(c.size, c.top, c.bottom, requests(kNight, kNightSizes));
        expectFitted(places, c.size, c.top, c.bottom);
    }
}

TEST(WaitingScreenLayoutTest, LinesKeepTheirSizeWhereTheyFitAndShrinkToTheWidth) {
    const Places large = layoutWaitingScreen({1920, 1080}, 0, 76, requests(kNight, kNightSizes));
    for (int line = 0; line < kAudienceLineCount; ++line) {
        EXPECT_EQ(large[line].fontPixels, kNightSizes[line]) << line;
    }

    const Places small = layoutWaitingScreen({632, 356}, 0, 76, requests(kNight, kNightSizes));
    for (int line = 0; line < kAudienceLineCount; ++line) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(small[line].shown);
        EXPECT_LE(small[line].fontPixels, kNightSizes[line]);
        // Whole, not cut: the text fits where it is drawn.
        EXPECT_LE(textWidth(kNight[line], small[line].fontPixels), small[line].textArea.width());
    }
    // The long venue line is narrower than the window only because it shrank.
    EXPECT_LT(small[kVenueLine].fontPixels, kNightSizes[kVenueLine]);

    // A long title shrunk for its length stays the largest line.
    const Places beside = layoutWaitingScreen({320, 180}, 0, 30, requests(kNight, kNightSizes));
    ASSERT_TRUE(beside[kBrandTitleLine].shown);
    for (int line = 0; line < kAudienceLineCount; ++line) {
        if (beside[line].shown) {
            EXPECT_LE(beside[line].fontPixels, beside[kBrandTitleLine].fontPixels) << line;
        }
    }

    // An empty line takes no room; one too long even at the smallest size is cut at the width.
    Texts texts = {"Jexo", "", QString(200, u'W'), "Waiting for the next singer", ""};
    const Places cut = layoutWaitingScreen({640, 360}, 0, 0, requests(texts, kNightSizes));
    EXPECT_FALSE(cut[kEventLine].shown);
    EXPECT_FALSE(cut[kFooterLine].shown);
    EXPECT_EQ(cut[kVenueLine].fontPixels, kWaitingLineMinPixels);
    EXPECT_LT(cut[kVenueLine].textArea.width(), textWidth(texts[kVenueLine], 12));
    EXPECT_GE(cut[kVenueLine].box.left(), 0);
    EXPECT_LE(cut[kVenueLine].box.right(), 639);
}

}  // namespace
}  // namespace jexo::desktop
