#include <gtest/gtest.h>

#include <QWidget>

#include "platform/qt/audience/QtAppWindow.h"
#include "platform/qt/tests/AudienceTestSupport.h"
#include "platform/qt/tests/WindowTestSupport.h"

namespace jexo::desktop {
namespace {

using testing::fakeDisplay;
using testing::FakeDisplays;
using testing::pumpUntil;

// A window placed as a window, as the room's window is on a laptop's only screen, takes its
// frame (two pixels wide on the test platform) into the display's available area.
TEST(QtAppWindowTest, APlacedWindowKeepsItsFrameOnTheDisplay) {
    FakeDisplays displays;
    const DisplayArea laptop = fakeDisplay(1, 0, 0, 1280, 800, true);
    displays.displays = {laptop};
    QWidget widget;
    QtAppWindow window(&widget, &displays);
    window.moveAndResize(centeredWindowRect(laptop), laptop);
    window.show(false);
    EXPECT_TRUE(pumpUntil([&] { return laptop.workArea.contains(window.bounds()); }, 2000));
}

}  // namespace
}  // namespace jexo::desktop
