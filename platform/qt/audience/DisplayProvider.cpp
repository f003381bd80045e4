/*
 * Pure helpers over the provider's findAll and primary: filtering and ordering displays, matching
 * them by id, and working out where the audience window goes. They compute a centred rect, the
 * best 16:9 rect beside the operator window, a remembered rect fitted back onto its display, a
 * content rect whose frame fits a work area, and a first size. displayForWindow finds the display
 * that holds a window, by overlap or else by distance.
 */
#include "platform/qt/audience/DisplayProvider.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace jexo::desktop {

// An empty optional, or a zero or negative width or height, is unusable.
bool hasUsableBounds(const std::optional<DisplayArea>& display) {
    return display && display->outerBounds.width() >= 1 && display->outerBounds.height() >= 1;
}

// An empty side never matches, not even when both sides are empty.
bool isSameDisplay(const std::optional<DisplayArea>& a, const std::optional<DisplayArea>& b) {
    return a && b && a->displayId == b->displayId;
}

// Orders by left edge, then top edge, then size, with the id breaking ties, so the order is stable
// and runs from the leftmost display.
bool displayAreaLess(const DisplayArea& a, const DisplayArea& b) {
    const QRect& r = a.outerBounds;
    const QRect& s = b.outerBounds;
    return std::make_tuple(r.x(), r.y(), r.width(), r.height(), a.displayId) <
           std::make_tuple(s.x(), s.y(), s.width(), s.height(), b.displayId);
}

// The result holds only usable displays, in that order; moveToNextDisplay cycles through it.
std::vector<DisplayArea> enumerateAudienceDisplays(const DisplayProvider& provider) {
    std::vector<DisplayArea> usable;
    for (const DisplayArea& display : provider.findAll()) {
        if (hasUsableBounds(display)) usable.push_back(display);
    }
    std::sort(usable.begin(), usable.end(), displayAreaLess);
    return usable;
}

// At most 1280x720 and at least 1x1, centred on the work area. Example: a work area of 1920x1040
// at (0,0) gives 1280x720 at (320,160).
QRect centeredWindowRect(const DisplayArea& display) {
    const QRect& work = display.workArea;
    const int width = std::max(std::min(work.width(), 1280), 1);
    const int height = std::max(std::min(work.height(), 720), 1);
    const int x = work.x() + std::max((work.width() - width) / 2, 0);
    const int y = work.y() + std::max((work.height() - height) / 2, 0);
    return QRect(x, y, width, height);
}

// Tries the rooms to the right of, left of, below and above the operator window within the work
// area. Each room gets the largest centred 16:9 rect up to 1280 wide, and the widest rect wins.
// Example: with a 1920x1080 work area and the operator filling the left 960 columns, the right
// room gives 960x540.
std::optional<QRect> besideWindowRect(const DisplayArea& display, const QRect& operatorBounds) {
    constexpr int kMinWidth = 320;
    const QRect& work = display.workArea;
    const QRect& op = operatorBounds;
    const QRect rooms[] = {
        QRect(QPoint(op.right() + 1, work.top()), work.bottomRight()),
        QRect(work.topLeft(), QPoint(op.left() - 1, work.bottom())),
        QRect(QPoint(work.left(), op.bottom() + 1), work.bottomRight()),
        QRect(work.topLeft(), QPoint(work.right(), op.top() - 1)),
    };
    std::optional<QRect> best;
    for (const QRect& side : rooms) {
        const QRect room = side.intersected(work);
        if (room.isEmpty()) continue;
        // As wide as the room allows, in the shape of 16:9.
        const int width =
            std::min({room.width(), 1280, static_cast<int>(std::int64_t{room.height()} * 16 / 9)});
        const int height = width * 9 / 16;
        // Rooms under 320 wide are skipped, and the strict comparison lets the earlier side win a
        // tie.
        if (width < kMinWidth || (best && width <= best->width())) continue;
        best = QRect(room.x() + (room.width() - width) / 2, room.y() + (room.height() - height) / 2,
                     width, height);
    }
    return best;
}

// Takes the first usable display whose bounds hold the rect's centre, shrinks the rect to that
// display's work area and shifts it inside. Example: with a work area of (0,0,1920,1040), the
// bounds (1800,100,400,300) become x 1520. Returns none when no display holds the centre or that
// display's work area is empty.
std::optional<QRect> rememberedWindowRect(const DisplayProvider& provider, const QRect& bounds) {
    if (bounds.width() < 1 || bounds.height() < 1) return std::nullopt;
    for (const DisplayArea& display : provider.findAll()) {
        if (!hasUsableBounds(display) || !display.outerBounds.contains(bounds.center())) continue;
        const QRect& work = display.workArea;
        if (work.width() < 1 || work.height() < 1) return std::nullopt;
        const int width = std::min(bounds.width(), work.width());
        const int height = std::min(bounds.height(), work.height());
        return QRect(std::clamp(bounds.x(), work.x(), work.x() + work.width() - width),
                     std::clamp(bounds.y(), work.y(), work.y() + work.height() - height), width,
                     height);
    }
    return std::nullopt;
}

// Here content is the inner rect and frame the outer one. The margins between them stay fixed
// while the content shrinks (to at least 1x1) until the frame fits the work area; the frame is
// then moved inside, and the content rect is returned.
QRect framedWindowRect(const QRect& content, const QRect& frame, const QRect& workArea) {
    const int left = content.left() - frame.left();
    const int top = content.top() - frame.top();
    const int right = frame.right() - content.right();
    const int bottom = frame.bottom() - content.bottom();
    const int width = std::max(std::min(content.width(), workArea.width() - left - right), 1);
    const int height = std::max(std::min(content.height(), workArea.height() - top - bottom), 1);
    const int frameWidth = left + width + right;
    const int frameHeight = top + height + bottom;
    // Where even the frame alone is wider or taller than the area, its top left stays on it: the
    // title bar is what the host moves the window by.
    const int x =
        std::max(std::min(frame.x(), workArea.x() + workArea.width() - frameWidth), workArea.x());
    const int y =
        std::max(std::min(frame.y(), workArea.y() + workArea.height() - frameHeight), workArea.y());
    return QRect(x + left, y + top, width, height);
}

// The wanted size is capped by the work area, and an empty work area leaves it unchanged.
QSize firstWindowSize(const QSize& wanted, const QRect& workArea) {
    if (workArea.width() < 1 || workArea.height() < 1) return wanted;
    return wanted.boundedTo(workArea.size());
}

// Picks the display with the largest overlap, with the earlier one winning a tie. With no overlap,
// Primary returns the primary display, and Nearest takes the smallest squared distance from the
// window's centre to a display (0 inside it). An empty display list gives none.
std::optional<DisplayArea> displayForWindow(const DisplayProvider& provider, const QRect& bounds,
                                            DisplayFallback fallback) {
    const std::vector<DisplayArea> all = provider.findAll();
    std::optional<DisplayArea> best;
    std::int64_t bestOverlap = 0;
    for (const DisplayArea& display : all) {
        const QRect overlap = display.outerBounds.intersected(bounds);
        const std::int64_t area =
            overlap.isEmpty() ? 0 : std::int64_t{overlap.width()} * overlap.height();
        if (area > bestOverlap) {
            best = display;
            bestOverlap = area;
        }
    }
    if (best) return best;
    if (fallback == DisplayFallback::Primary) return provider.primary();
    std::int64_t bestDistance = 0;
    const QPoint centre = bounds.center();
    for (const DisplayArea& display : all) {
        const QRect& r = display.outerBounds;
        const std::int64_t dx = std::max({r.left() - centre.x(), 0, centre.x() - r.right()});
        const std::int64_t dy = std::max({r.top() - centre.y(), 0, centre.y() - r.bottom()});
        const std::int64_t distance = dx * dx + dy * dy;
        if (!best || distance < bestDistance) {
            best = display;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace jexo::desktop
