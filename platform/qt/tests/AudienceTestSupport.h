#pragma once

#include <QRect>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/audience/AppWindow.h"
#include "platform/qt/audience/DisplayProvider.h"

namespace jexo::desktop::testing {

// A display of "width" x "height" at (x, y) whose work area leaves 40 pixels for a task bar.
DisplayArea fakeDisplay(std::uint64_t id, int x, int y, int width, int height,
                        bool primary = false);

// Displays the test lists; the watcher's events are raised by the test.
class FakeDisplays : public DisplayProvider {
  public:
    std::vector<DisplayArea> findAll() const override { return displays; }
    std::optional<DisplayArea> primary() const override;
    bool startWatcher(DisplayWatcherHandlers given) override;
    void stopWatcher() override;
    DisplayWatcherStatus watcherStatus() const override { return status; }

    void completeEnumeration();
    void remove(std::uint64_t id);

    std::vector<DisplayArea> displays;
    DisplayWatcherHandlers handlers;
    DisplayWatcherStatus status = DisplayWatcherStatus::Created;
    int starts = 0;
};

// A window that is where the test or the placement put it. Full screen covers the display it
// was last moved to. Its window manager hands the keyboard to a window as it maps it or makes it
// full screen, unless the window asked not to take it.
class FakeAppWindow : public AppWindow {
  public:
    explicit FakeAppWindow(QRect at = {}) : rect(at) {}

    QRect bounds() const override;
    QRect normalBounds() const override { return rect; }
    PresenterKind presenterKind() const override { return presenter; }
    void setPresenter(PresenterKind kind) override;
    void moveAndResize(const QRect& to, const DisplayArea& display) override;
    bool show(bool activate) override;
    void hide() override {
        visible = false;
        hasKeyboard = false;
    }
    void lower() override { ++lowers; }
    void setTakesKeyboard(bool takes) override { takesKeyboard = takes; }
    void activate() override { hasKeyboard = hasKeyboard || takesKeyboard; }
    Token addChanged(std::function<void(bool positionChanged)> handler) override;
    void removeChanged(Token token) override { changed.erase(token); }

    // Drags the window, as the operator would, and reports the move.
    void dragTo(const QRect& to);

    QRect rect;
    QRect fullScreenRect;
    PresenterKind presenter = PresenterKind::Default;
    bool visible = false;
    bool everActivated = false;
    bool takesKeyboard = true;
    bool hasKeyboard = false;
    // show refuses, as a platform may.
    bool refuseShow = false;
    int moves = 0;
    int lowers = 0;
    std::map<Token, std::function<void(bool)>> changed;
    Token nextToken = 1;
};

}  // namespace jexo::desktop::testing
