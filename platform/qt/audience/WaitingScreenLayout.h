#pragma once

// Where the waiting screen's five lines go in a window of any size, from a room display down to
// a small window beside the operator's. Needs a QGuiApplication (it measures the texts).

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>

#include "platform/qt/audience/AudiencePresentation.h"

namespace jexo::desktop {

// The smallest size a line is shrunk to, in pixels.
inline constexpr int kWaitingLineMinPixels = static_cast<int>(kAudienceMinFontSize);

// One line as the settings give it.
struct WaitingLineRequest {
    // Empty: the line is not shown and takes no room.
    QString text;
    // The line's typeface and weight; its size is fontPixels.
    QFont font;
    int fontPixels = 24;
    int borderThickness = 0;
};

// Where a line goes, in the coordinates of the waiting screen.
struct WaitingLinePlace {
    bool shown = false;
    // The size drawn: the one asked for, or smaller where that does not fit.
    int fontPixels = 0;
    // The line's box: its background, outline and padding around the text.
    QRect box;
    // Where the text is drawn, inside the box. A text wider than this even at the smallest size
    // is cut where it is drawn.
    QRect textArea;
};

// How much a waiting screen of "size" is drawn smaller than at 1280 x 720 and larger: 1 there,
// down to 0 for no size at all.
double waitingScreenScale(QSize size);

// Lays the lines out, top to bottom, in a waiting screen of `size` whose top `reservedTop` and
// bottom `reservedBottom` pixels are kept free of them (the marquee's band). The margins and the
// boxes' padding shrink with the screen's scale. A line keeps its asked size where it fits; a
// line wider than the screen (less its margins) shrinks until it fits, down to
// kWaitingLineMinPixels, and no line asked smaller than it is then drawn larger than it. When the
// lines together are taller than the room left, all shrink by one factor, none below the
// minimum; when even that is too tall, lines are left out, the footer first, then the event,
// venue and brand title lines, so that those shown never overlap each other or the band. The
// message line is always shown when it has a text. The room left over goes above, between and
// below the lines as the full-size screen spreads it.
std::array<WaitingLinePlace, kAudienceLineCount> layoutWaitingScreen(
    QSize size, int reservedTop, int reservedBottom,
    const std::array<WaitingLineRequest, kAudienceLineCount>& lines);

}  // namespace jexo::desktop
