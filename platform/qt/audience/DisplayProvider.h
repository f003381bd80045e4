#pragma once

#include <QRect>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace jexo::desktop {

// One connected display. Rectangles are in the virtual screen's coordinates.
struct DisplayArea {
    std::uint64_t displayId = 0;
    QRect outerBounds;
    QRect workArea;
    bool isPrimary = false;
};

enum class DisplayWatcherStatus { Created, Started, EnumerationCompleted, Stopped };

// Reactions to display changes. They may run on any thread.
struct DisplayWatcherHandlers {
    std::function<void()> added;
    std::function<void()> removed;
    std::function<void()> updated;
    std::function<void()> enumerationCompleted;
};

// What the audience window asks of the connected displays: stands in for the platform's display
// areas and their watcher. Production reads the screens of the window system; tests give fake
// lists and raise the watcher's events themselves.
class DisplayProvider {
  public:
    virtual ~DisplayProvider() = default;
    // Every connected display, in no particular order, usable or not.
    virtual std::vector<DisplayArea> findAll() const = 0;
    virtual std::optional<DisplayArea> primary() const = 0;
    // Starts the one watcher with these handlers; after the displays present at the start it
    // raises enumerationCompleted once, and only later additions count as added. False when the
    // watcher could not start; it is then stopped.
    virtual bool startWatcher(DisplayWatcherHandlers handlers) = 0;
    virtual void stopWatcher() = 0;
    virtual DisplayWatcherStatus watcherStatus() const = 0;
};

// A display is usable when its outer bounds are at least 1 x 1.
bool hasUsableBounds(const std::optional<DisplayArea>& display);
// Both present with equal ids.
bool isSameDisplay(const std::optional<DisplayArea>& a, const std::optional<DisplayArea>& b);
// By outer bounds x, y, width, height, then id.
bool displayAreaLess(const DisplayArea& a, const DisplayArea& b);
// The usable displays in the one order all placement uses.
std::vector<DisplayArea> enumerateAudienceDisplays(const DisplayProvider& provider);
// At most 1280 x 720, centred in the display's work area.
QRect centeredWindowRect(const DisplayArea& display);
// The largest window of the shape of 1280 x 720, at most that size, that fits in the display's
// work area beside "operatorBounds" (to its right, left, below or above it, in that order of
// preference between equal sizes) without overlapping it, centred in the room it takes there;
// none when no such window is at least 320 x 180.
std::optional<QRect> besideWindowRect(const DisplayArea& display, const QRect& operatorBounds);
// Where a window last seen at "bounds" goes now: onto the present display that holds the centre
// of "bounds", moved and, where it is larger, shrunk to lie within that display's work area;
// none when no present display holds it.
std::optional<QRect> rememberedWindowRect(const DisplayProvider& provider, const QRect& bounds);

// Where a window whose content lies at "content" within its frame "frame" (the window manager's
// title bar and borders around it; the same rectangle where it draws none) goes so that the
// whole frame lies within "workArea": moved, and where larger shrunk, its frame keeping its
// thickness. Answers the content's rectangle: "content" itself when the frame fits already.
QRect framedWindowRect(const QRect& content, const QRect& frame, const QRect& workArea);
// The size a new window of at most "wanted" takes in "workArea", before a window manager has
// drawn its frame.
QSize firstWindowSize(const QSize& wanted, const QRect& workArea);

enum class DisplayFallback { Nearest, Primary };
// The display a window with "bounds" is on: the one it overlaps most; when it overlaps none, the
// nearest display or the primary one. None when there are no displays.
std::optional<DisplayArea> displayForWindow(const DisplayProvider& provider, const QRect& bounds,
                                            DisplayFallback fallback = DisplayFallback::Nearest);

}  // namespace jexo::desktop
