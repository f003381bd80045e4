/*
 * Drives an AudienceWindow against fake displays and a fake app window that stands in for its
 * native window, with a second fake (operator_) as the operator's window. Work the window posts to
 * the UI thread collects in posted_ and runs only when a test calls runPosted. Tests can thus
 * count how many placements a burst of display or drag events produces, and refuse posts on
 * demand. The free placement functions (display order, centred, beside, remembered and framed
 * rectangles) are checked with worked numbers. Tests then follow the window through shows,
 * full-screen toggles, display cycling, unplugging, hiding, double clicks, Esc and keyboard focus.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/tests/AudienceTestSupport.h"

namespace jexo::desktop {
namespace {

using testing::FakeAppWindow;
using testing::fakeDisplay;
using testing::FakeDisplays;

// An audience window over fake displays and fake app windows; work it posts to the UI thread
// waits in "posted" until the test runs it.
class AudiencePlacementTest : public ::testing::Test {
  protected:
    // Each call replaces window_ and sets own_ to the fake handed over in deps, so tests read that
    // fake's rect, presenter, moves, lowers and keyboard state. The fake starts as 1280x720 at the
    // origin.
    AudienceWindow& makeWindow(std::vector<DisplayArea> displays) {
        displays_.displays = std::move(displays);
        auto own = std::make_unique<FakeAppWindow>(QRect(0, 0, 1280, 720));
        own_ = own.get();
        AudienceWindowDeps deps;
        deps.displays = &displays_;
        deps.appWindow = std::move(own);
        // Returning false stands in for a post the UI thread refuses. Otherwise the work waits in
        // posted_.
        deps.tryEnqueue = [this](std::function<void()> work) {
            if (refusePosts_) return false;
            posted_.push_back(std::move(work));
            return true;
        };
        // With a 500 ms interval and a 4 pixel distance, DoubleClickTogglesAndEscGoesWindowed can
        // place presses just inside and just outside each limit.
        deps.doubleClickTime = [] { return 500; };
        deps.doubleClickDistance = [] { return 4; };
        // The remembered place is copied at construction, so tests set rememberedPlace_ before
        // calling makeWindow.
        deps.rememberedPlace = rememberedPlace_;
        window_ = std::make_unique<AudienceWindow>(std::move(deps));
        return *window_;
    }

    void runPosted() {
        // The queue is moved out before running, so work that posts again lands in a fresh queue
        // for the next call. clear() puts the moved-from vector into a known empty state.
        auto work = std::move(posted_);
        posted_.clear();
        for (auto& w : work) w();
    }

    bool fullScreenOn(std::uint64_t id) const {
        return own_->presenter == PresenterKind::FullScreen && onDisplay(id);
    }
    bool windowedOn(std::uint64_t id) const {
        return own_->presenter == PresenterKind::Default && onDisplay(id);
    }
    bool onDisplay(std::uint64_t id) const {
        // The display is whichever one displayForWindow assigns to the fake's current bounds, so
        // these checks follow where the window really is.
        const auto display = displayForWindow(displays_, own_->bounds());
        return display && display->displayId == id;
    }

    void press(int timeMs, QPoint at) {
        QMouseEvent event(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // The timestamp is set explicitly so the double-click timing depends only on the times the
        // test chooses.
        event.setTimestamp(static_cast<quint64>(timeMs));
        QCoreApplication::sendEvent(window_.get(), &event);
    }

    FakeDisplays displays_;
    FakeAppWindow* own_ = nullptr;
    FakeAppWindow operator_{QRect(100, 100, 1280, 800)};
    std::unique_ptr<AudienceWindow> window_;
    std::vector<std::function<void()>> posted_;
    bool refusePosts_ = false;
    std::optional<QRect> rememberedPlace_;
};

TEST_F(AudiencePlacementTest, DisplayOrderAndCentredWindow) {
    FakeDisplays displays;
    // The expected order is 5, 2, 3, 7: display 9 has zero width and is left out, the rest go by
    // left edge (-1024, 0, 0, 1920), and the tie at (0,0) puts id 2 before id 3 whatever their
    // listing order.
    displays.displays = {fakeDisplay(7, 1920, 0, 1280, 1024), fakeDisplay(3, 0, 0, 1920, 1080),
                         fakeDisplay(9, 0, 0, 0, 1080), fakeDisplay(2, 0, 0, 1920, 1080),
                         fakeDisplay(5, -1024, 200, 1024, 768)};
    std::vector<std::uint64_t> order;
    for (const DisplayArea& d : enumerateAudienceDisplays(displays)) order.push_back(d.displayId);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{5, 2, 3, 7}));

    // The work area is 1920x1040 at x=1920, so a 1280x720 window centres at
    // x=1920+(1920-1280)/2=2240, y=(1040-720)/2=160.
    EXPECT_EQ(centeredWindowRect(fakeDisplay(1, 1920, 0, 1920, 1080)), QRect(2240, 160, 1280, 720));
    // An 800x640 display leaves an 800x600 work area, too small for 1280x720, so the window fills
    // the work area.
    EXPECT_EQ(centeredWindowRect(fakeDisplay(1, 0, 0, 800, 640)), QRect(0, 0, 800, 600));
    // With an empty work area at (5,5) the result still has a 1x1 size at the work area's corner.
    EXPECT_EQ(centeredWindowRect(DisplayArea{1, QRect(0, 0, 1, 1), QRect(5, 5, 0, 0), false}),
              QRect(5, 5, 1, 1));
}

TEST_F(AudiencePlacementTest, BesideAndRememberedPlaces) {
    const DisplayArea display = fakeDisplay(1, 0, 0, 1920, 1080);
    // The work area is 1920 x 1040.
    EXPECT_EQ(besideWindowRect(display, QRect(0, 0, 1280, 800)), QRect(1280, 340, 640, 360));
    // Only the left 1000 pixels are free, so the window is 1000 wide and 1000*9/16 rounds down to
    // 562; y is (1040-562)/2=239.
    EXPECT_EQ(besideWindowRect(display, QRect(1000, 0, 920, 1040)), QRect(0, 239, 1000, 562));
    // The 540 pixels below a full-width operator window give 960x540, centred at
    // x=(1920-960)/2=480 and starting at y=500.
    EXPECT_EQ(besideWindowRect(display, QRect(0, 0, 1920, 500)), QRect(480, 500, 960, 540));
    // Equal room on both sides: the right.
    EXPECT_EQ(besideWindowRect(display, QRect(320, 140, 1280, 800)), QRect(1600, 430, 320, 180));
    // With 310 pixels on each side and no room above or below, no place beside is given.
    EXPECT_EQ(besideWindowRect(display, QRect(310, 0, 1300, 1040)), std::nullopt);
    // An operator window on another display leaves this one's whole work area.
    EXPECT_EQ(besideWindowRect(display, QRect(-1500, 0, 1280, 800)), QRect(320, 160, 1280, 720));

    FakeDisplays displays;
    displays.displays = {display, fakeDisplay(2, 1920, 0, 1280, 720)};
    EXPECT_EQ(rememberedWindowRect(displays, QRect(100, 50, 640, 360)), QRect(100, 50, 640, 360));
    // Partly off its display, or larger than it: moved and shrunk onto it.
    EXPECT_EQ(rememberedWindowRect(displays, QRect(2800, 300, 640, 360)),
              QRect(2560, 300, 640, 360));
    // The window lies mostly on display 2, whose work area is 1280x680, so it is moved to x=1920
    // and cut to that size.
    EXPECT_EQ(rememberedWindowRect(displays, QRect(1900, 0, 1600, 900)), QRect(1920, 0, 1280, 680));
    // A window that starts right of every display, or has zero width, gets no remembered place.
    EXPECT_EQ(rememberedWindowRect(displays, QRect(3300, 100, 640, 360)), std::nullopt);
    EXPECT_EQ(rememberedWindowRect(displays, QRect(100, 100, 0, 360)), std::nullopt);
}

// A window manager's frame (here openbox's: 1 pixel sides, a 20 pixel title bar, a 5 pixel
// bottom) goes onto the available area with the window it frames, its title bar first.
TEST(FramedWindowRectTest, PutsTheWholeFrameOnTheAvailableArea) {
    // The frame's top margin is the title bar; left, right and bottom are the frame's other sides.
    const QMargins openbox(1, 20, 1, 5);
    struct Case {
        const char* name;
        QRect content;
        QMargins frame;
        QRect workArea;
        QRect fitted;
    };
    // For example, on 1366x768 the frame takes 20+5 rows, so a content 800 tall is cut to
    // 768-25=743. On 1280x800 the width also loses 1+1 to give 1278. The last row's 200-pixel
    // bottom leaves 300-20-200=80 rows of content, and the title bar stays at the top.
    const Case cases[] = {
        {"fits already", QRect(101, 120, 1100, 600), openbox, QRect(0, 0, 1366, 768),
         QRect(101, 120, 1100, 600)},
        {"1280x800 on 1366x768", QRect(1, 20, 1280, 800), openbox, QRect(0, 0, 1366, 768),
         QRect(1, 20, 1280, 743)},
        {"1280x800 on 1280x800", QRect(1, 20, 1280, 800), openbox, QRect(0, 0, 1280, 800),
         QRect(1, 20, 1278, 775)},
        {"title bar above the screen", QRect(0, 0, 1280, 768), openbox, QRect(0, 0, 1366, 768),
         QRect(1, 20, 1280, 743)},
        {"below a top panel", QRect(1, 20, 1280, 700), openbox, QRect(0, 30, 1366, 738),
         QRect(1, 50, 1280, 700)},
        {"off the right of a second display", QRect(3000, 100, 1280, 720), openbox,
         QRect(1920, 0, 1280, 1024), QRect(1921, 100, 1278, 720)},
        {"no frame", QRect(-10, -10, 1280, 800), QMargins(), QRect(0, 0, 1280, 800),
         QRect(0, 0, 1280, 800)},
        {"a frame taller than the area keeps its title bar on it", QRect(1, 20, 300, 200),
         QMargins(1, 20, 1, 200), QRect(0, 0, 800, 300), QRect(1, 20, 300, 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame rectangle passed in is the content grown by the frame margins.
        EXPECT_EQ(framedWindowRect(c.content, c.content.marginsAdded(c.frame), c.workArea),
                  c.fitted);
    }
}

TEST_F(AudiencePlacementTest, OnOneDisplayTheAudienceWindowLeavesTheOperatorWindowUncovered) {
    struct Case {
        const char* name;
        QRect operatorAt;
        QRect audienceAt;
        bool behind;
    };
    const Case cases[] = {
        {"room to the right", QRect(0, 0, 1280, 800), QRect(1280, 340, 640, 360), false},
        {"room to the left", QRect(960, 0, 960, 1040), QRect(0, 250, 960, 540), false},
        {"no room beside", QRect(0, 0, 1920, 1040), QRect(320, 160, 1280, 720), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the operator's display exists, so the audience window takes a window on it even
        // though full screen is requested.
        AudienceWindow& window = makeWindow({fakeDisplay(1, 0, 0, 1920, 1080, true)});
        operator_.rect = c.operatorAt;
        window.showOnDisplay(&operator_);
        EXPECT_TRUE(window.fullScreenRequested());
        EXPECT_TRUE(windowedOn(1));
        EXPECT_EQ(own_->rect, c.audienceAt);
        // Only when there is no room beside the operator window is the audience window lowered
        // behind it. It is never activated and keeps its cursor either way.
        EXPECT_EQ(own_->lowers > 0, c.behind);
        EXPECT_TRUE(own_->visible);
        EXPECT_FALSE(own_->everActivated);
        EXPECT_FALSE(window.cursorHidden());
    }
}

TEST_F(AudiencePlacementTest, TheCommandsKeepTheWindowWhereTheHostPutIt) {
    AudienceWindow& window = makeWindow({fakeDisplay(1, 0, 0, 1920, 1080, true)});
    operator_.rect = QRect(0, 0, 1280, 800);
    window.showOnDisplay(&operator_);
    const QRect put(1300, 20, 600, 338);
    own_->dragTo(put);

    // On one display the toggle and the next-display command leave the host's own placement alone.
    // The next-display command reports false because there is nowhere else to go.
    EXPECT_TRUE(window.toggleFullScreen(&operator_));
    EXPECT_EQ(own_->rect, put);
    EXPECT_FALSE(window.moveToNextDisplay(&operator_));
    EXPECT_EQ(own_->rect, put);
    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
    EXPECT_TRUE(window.showOnDisplay(&operator_));
    EXPECT_EQ(own_->rect, put);
    EXPECT_TRUE(own_->visible);
    // Neither an end of enumeration nor a display update moves a window the host has placed, and
    // that place becomes the window's windowed place.
    displays_.completeEnumeration();
    displays_.handlers.updated();
    runPosted();
    EXPECT_EQ(own_->rect, put);
    EXPECT_EQ(window.windowedPlace(), put);
    EXPECT_EQ(own_->lowers, 0);

    // Put over the operator window, the next show puts it behind.
    own_->dragTo(QRect(200, 200, 640, 360));
    window.showOnDisplay(&operator_);
    EXPECT_EQ(own_->rect, QRect(200, 200, 640, 360));
    EXPECT_EQ(own_->lowers, 1);
}

TEST_F(AudiencePlacementTest, ARememberedPlaceIsUsedOnItsDisplayOnly) {
    struct Case {
        const char* name;
        std::vector<DisplayArea> displays;
        QRect remembered;
        QRect shownAt;
        bool fullScreen;
    };
    const QRect onSecond(2000, 100, 960, 540);
    const Case cases[] = {
        {"on the one display",
         {fakeDisplay(1, 0, 0, 1920, 1080, true)},
         QRect(10, 700, 800, 300),
         QRect(10, 700, 800, 300),
         false},
        {"on a display no longer there",
         {fakeDisplay(1, 0, 0, 1920, 1080, true)},
         onSecond,
         QRect(1280, 340, 640, 360),
         false},
        {"full screen on its display first",
         {fakeDisplay(1, 0, 0, 1920, 1080, true), fakeDisplay(2, 1920, 0, 1920, 1080)},
         onSecond,
         QRect(1920, 0, 1920, 1080),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // rememberedPlace_ is read by makeWindow, so it is set first.
        rememberedPlace_ = c.remembered;
        AudienceWindow& window = makeWindow(c.displays);
        operator_.rect = QRect(0, 0, 1280, 800);
        window.showOnDisplay(&operator_);
        EXPECT_EQ(own_->bounds(), c.shownAt);
        EXPECT_EQ(own_->presenter == PresenterKind::FullScreen, c.fullScreen);
        if (c.fullScreen) {
            // Back to a window: where it was last time.
            window.toggleFullScreen(&operator_);
            EXPECT_EQ(own_->bounds(), c.remembered);
            // And after a round trip to full screen, where it was moved to.
            own_->dragTo(QRect(2100, 200, 800, 450));
            window.toggleFullScreen(&operator_);
            window.toggleFullScreen(&operator_);
            EXPECT_EQ(own_->bounds(), QRect(2100, 200, 800, 450));
            // Its display unplugged, the window comes to the operator's, not to a place on none.
            displays_.completeEnumeration();
            displays_.remove(2);
            runPosted();
            EXPECT_TRUE(windowedOn(1));
            EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(own_->bounds()));
        }
    }
}

TEST_F(AudiencePlacementTest, FirstShowGoesFullScreenAwayFromTheOperatorAndFollowsIt) {
    AudienceWindow& window =
        makeWindow({fakeDisplay(1, 0, 0, 2560, 1440, true), fakeDisplay(2, 2560, 0, 1920, 1080)});
    operator_.rect = QRect(100, 100, 1280, 800);
    window.showOnDisplay(&operator_);
    EXPECT_TRUE(fullScreenOn(2));
    EXPECT_TRUE(window.cursorHidden());

    // The operator drags the window onto the audience's display: several moves, one placement.
    operator_.dragTo(QRect(2600, 100, 1280, 800));
    operator_.dragTo(QRect(2700, 100, 1280, 800));
    // Two moves onto the audience display produce a single posted placement.
    ASSERT_EQ(posted_.size(), 1u);
    runPosted();
    EXPECT_TRUE(fullScreenOn(1));

    // Moving within the same display re-places nothing.
    const int moves = own_->moves;
    operator_.dragTo(QRect(2800, 200, 1280, 800));
    runPosted();
    EXPECT_EQ(own_->moves, moves);
}

TEST_F(AudiencePlacementTest, ChoiceOfTheTargetDisplay) {
    struct Case {
        const char* name;
        std::vector<DisplayArea> displays;
        std::optional<QRect> operatorAt;
        std::uint64_t target;
        bool fullScreen;
    };
    // Areas are compared by pixel count. Without an operator window, equal displays go to the
    // first in display order, and display 2 at x=0 comes before display 1 at x=1920.
    const Case cases[] = {
        {"largest display not the operator's",
         {fakeDisplay(1, 0, 0, 1920, 1080, true), fakeDisplay(2, 1920, 0, 1280, 720),
          fakeDisplay(3, 3200, 0, 2560, 1440)},
         QRect(10, 10, 800, 600),
         3,
         true},
        {"operator on the largest",
         {fakeDisplay(1, 0, 0, 1920, 1080, true), fakeDisplay(2, 1920, 0, 3840, 2160)},
         QRect(2000, 10, 800, 600),
         1,
         true},
        {"equal areas, no operator window: the first in order",
         {fakeDisplay(1, 1920, 0, 1920, 1080, true), fakeDisplay(2, 0, 0, 1920, 1080)},
         std::nullopt,
         2,
         true},
        {"equal areas, operator on a third",
         {fakeDisplay(1, 0, 1080, 1920, 1080), fakeDisplay(2, 0, 0, 1920, 1080),
          fakeDisplay(3, 1920, 0, 1280, 1024, true)},
         QRect(2000, 10, 800, 600),
         2,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudienceWindow& window = makeWindow(c.displays);
        if (c.operatorAt) operator_.rect = *c.operatorAt;
        window.showOnDisplay(c.operatorAt ? &operator_ : nullptr);
        EXPECT_TRUE(onDisplay(c.target));
        EXPECT_EQ(own_->presenter == PresenterKind::FullScreen, c.fullScreen);
    }
}

TEST_F(AudiencePlacementTest, NextDisplayCyclesAndARemovedTargetIsForgotten) {
    AudienceWindow& window =
        makeWindow({fakeDisplay(1, 0, 0, 1920, 1080, true), fakeDisplay(2, 1920, 0, 1920, 1080),
                    fakeDisplay(3, 3840, 0, 1280, 720)});
    operator_.rect = QRect(10, 10, 800, 600);
    window.showOnDisplay(&operator_);
    EXPECT_TRUE(fullScreenOn(2));

    // The next-display command cycles 2, 3, 1, 2, 3 in display order, landing windowed on display
    // 1 because that is the operator's display.
    EXPECT_TRUE(window.moveToNextDisplay(&operator_));
    EXPECT_TRUE(fullScreenOn(3));
    // The operator's own display takes a window, never full screen.
    EXPECT_TRUE(window.moveToNextDisplay(&operator_));
    EXPECT_TRUE(windowedOn(1));
    EXPECT_TRUE(window.moveToNextDisplay(&operator_));
    EXPECT_TRUE(fullScreenOn(2));
    EXPECT_TRUE(window.moveToNextDisplay(&operator_));
    EXPECT_TRUE(fullScreenOn(3));

    // The chosen display is unplugged: the largest other than the operator's takes over.
    window.startAudienceDisplayWatcher();
    displays_.completeEnumeration();
    runPosted();
    displays_.remove(3);
    ASSERT_EQ(posted_.size(), 1u);
    runPosted();
    EXPECT_TRUE(fullScreenOn(2));
    // A forced placement also stays on display 2, so the unplugged display 3 is no longer the
    // target.
    window.applyPlacement(true);
    EXPECT_TRUE(fullScreenOn(2));
}

TEST_F(AudiencePlacementTest, DisplayEventsCoalesceIntoOnePlacementForcedWhenAnyWas) {
    AudienceWindow& window =
        makeWindow({fakeDisplay(1, 0, 0, 1920, 1080, true), fakeDisplay(2, 1920, 0, 1920, 1080)});
    operator_.rect = QRect(10, 10, 800, 600);
    window.showOnDisplay(&operator_);
    // Showing the window started the display watcher once.
    ASSERT_EQ(displays_.starts, 1);

    // Displays seen while the watcher enumerates cause no update of their own.
    displays_.handlers.added();
    displays_.handlers.added();
    EXPECT_TRUE(posted_.empty());
    displays_.completeEnumeration();
    // A second completion while a placement is still pending posts nothing more.
    displays_.completeEnumeration();
    ASSERT_EQ(posted_.size(), 1u);
    int moves = own_->moves;
    runPosted();
    EXPECT_EQ(own_->moves, moves);  // unforced and already in place

    // An update, an end of enumeration and an addition arrive before the placement runs. They
    // still become one post, and that post is forced.
    displays_.handlers.updated();
    displays_.completeEnumeration();
    displays_.handlers.added();
    displays_.handlers.updated();
    ASSERT_EQ(posted_.size(), 1u);
    moves = own_->moves;
    runPosted();
    EXPECT_EQ(own_->moves, moves + 1);  // one placement, forced

    // A refused post clears the pending mark, so the next event can post.
    refusePosts_ = true;
    displays_.handlers.updated();
    refusePosts_ = false;
    EXPECT_TRUE(posted_.empty());
    displays_.handlers.removed();
    EXPECT_EQ(posted_.size(), 1u);
    runPosted();

    // After the window closes for good, nothing places it any more.
    window.closeForShutdown();
    moves = own_->moves;
    // The fake's handlers are emptied, so no display event can reach the closed window. An
    // operator drag onto display 2 must then move nothing either.
    displays_.handlers = {};
    operator_.dragTo(QRect(1950, 10, 800, 600));
    runPosted();
    EXPECT_EQ(own_->moves, moves);
    EXPECT_EQ(displays_.status, DisplayWatcherStatus::Stopped);
}

TEST_F(AudiencePlacementTest, AHiddenWindowIsNotMovedAndComesBackInItsMode) {
    AudienceWindow& window =
        makeWindow({fakeDisplay(1, 0, 0, 1920, 1080, true), fakeDisplay(2, 1920, 0, 1920, 1080)});
    operator_.rect = QRect(10, 10, 800, 600);
    window.showOnDisplay(&operator_);
    window.toggleFullScreen(&operator_);
    EXPECT_TRUE(windowedOn(2));

    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
    // Closing is refused: the window only hides and marks itself not shown.
    EXPECT_FALSE(close.isAccepted());
    EXPECT_FALSE(own_->visible);
    EXPECT_FALSE(window.shown);

    const int moves = own_->moves;
    // A larger display 3 is added while the window is hidden. The hidden window is not moved,
    // either by this or by the operator's drag onto display 2.
    displays_.displays.push_back(fakeDisplay(3, 3840, 0, 3840, 2160));
    displays_.completeEnumeration();
    displays_.handlers.added();
    runPosted();
    operator_.dragTo(QRect(1950, 10, 800, 600));
    runPosted();
    EXPECT_EQ(own_->moves, moves);
    EXPECT_FALSE(own_->visible);

    window.showOnDisplay(&operator_);
    // On being shown again it goes to the largest display that is not the operator's (3), keeping
    // the windowed mode it was hidden in.
    EXPECT_TRUE(windowedOn(3));  // still windowed, as the operator left it
    EXPECT_TRUE(own_->visible);
}

TEST_F(AudiencePlacementTest, DoubleClickTogglesAndEscGoesWindowed) {
    AudienceWindow& window =
        makeWindow({fakeDisplay(1, 0, 0, 1920, 1080, true), fakeDisplay(2, 1920, 0, 1920, 1080)});
    operator_.rect = QRect(10, 10, 800, 600);
    window.showOnDisplay(&operator_);
    ASSERT_TRUE(fullScreenOn(2));

    press(1000, {100, 100});
    // 1600-1000 = 600 ms is past the 500 ms limit. 1700-1600 is 100 ms, but the press is 10 pixels
    // away. The press at 1900 is 200 ms and 2 and 3 pixels from the one at 1700, so it toggles.
    press(1600, {100, 100});  // too late
    press(1700, {110, 100});  // too far
    EXPECT_TRUE(fullScreenOn(2));
    press(1900, {112, 103});
    EXPECT_TRUE(windowedOn(2));
    EXPECT_FALSE(window.cursorHidden());
    // Two presses 100 ms apart at the same point toggle back to full screen.
    press(5000, {50, 50});
    press(5100, {50, 50});
    EXPECT_TRUE(fullScreenOn(2));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_TRUE(windowedOn(2));

    // Esc on the windowed window changes nothing, and is still swallowed.
    const int moves = own_->moves;
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &again);
    EXPECT_TRUE(again.isAccepted());
    EXPECT_EQ(own_->moves, moves);
}

// However the room's window is shown or placed, under a window manager that hands the keyboard
// to each window it maps or makes full screen, the keyboard stays with the operator. A click into
// the room's window gives it the keyboard, and Esc there leaves full screen; once the keyboard
// has gone back, placing the window leaves it there again.
TEST_F(AudiencePlacementTest, TheKeyboardStaysWithTheOperatorUnlessTheHostClicksIntoTheRoom) {
    const DisplayArea tv = fakeDisplay(2, 1366, 0, 1920, 1080);
    AudienceWindow& window = makeWindow({fakeDisplay(1, 0, 0, 1366, 768, true), tv});
    operator_.rect = QRect(0, 0, 1280, 720);
    // The paths run in order, each from the state the last one left, and after every one the
    // window must be visible without the keyboard.
    const std::pair<const char*, std::function<void()>> paths[] = {
        {"the first show", [&] { window.showOnDisplay(&operator_); }},
        {"the end of the displays' enumeration",
         [&] {
             displays_.completeEnumeration();
             runPosted();
         }},
        {"full screen off", [&] { window.toggleFullScreen(&operator_); }},
        {"full screen on", [&] { window.toggleFullScreen(&operator_); }},
        {"the next display", [&] { window.moveToNextDisplay(&operator_); }},
        {"the next display again", [&] { window.moveToNextDisplay(&operator_); }},
        {"the TV unplugged",
         [&] {
             displays_.remove(2);
             runPosted();
         }},
        {"the TV plugged in",
         [&] {
             displays_.displays.push_back(tv);
             displays_.handlers.added();
             runPosted();
         }},
        {"closed and shown again",
         [&] {
             QCloseEvent close;
             QCoreApplication::sendEvent(&window, &close);
             window.showOnDisplay(&operator_);
         }},
    };
    for (const auto& [name, path] : paths) {
        SCOPED_TRACE(name);
        path();
        EXPECT_TRUE(own_->visible);
        EXPECT_FALSE(own_->hasKeyboard);
    }
    ASSERT_TRUE(fullScreenOn(2));

    // A press into the audience window gives it the keyboard, and Esc then leaves full screen
    // without taking the keyboard away.
    press(100000, {100, 100});
    EXPECT_TRUE(own_->hasKeyboard);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &escape);
    EXPECT_TRUE(windowedOn(2));
    EXPECT_TRUE(own_->hasKeyboard);

    // The host clicks back into the operator window.
    own_->hasKeyboard = false;
    QEvent deactivated(QEvent::ActivationChange);
    QCoreApplication::sendEvent(&window, &deactivated);
    window.toggleFullScreen(&operator_);
    EXPECT_TRUE(fullScreenOn(2));
    EXPECT_FALSE(own_->hasKeyboard);
}

}  // namespace
}  // namespace jexo::desktop
