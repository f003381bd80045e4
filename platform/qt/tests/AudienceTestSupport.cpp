#include "platform/qt/tests/AudienceTestSupport.h"

#include <cstdlib>

namespace JexoWindows::testing {

QApplication& qtApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "jexo_platform_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down in the exit handlers races its own global objects.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

DisplayArea fakeDisplay(std::uint64_t id, int x, int y, int width, int height, bool primary) {
    return DisplayArea{id, QRect(x, y, width, height), QRect(x, y, width, height - 40), primary};
}

std::optional<DisplayArea> FakeDisplays::primary() const {
    for (const DisplayArea& display : displays) {
        if (display.isPrimary) return display;
    }
    return std::nullopt;
}

bool FakeDisplays::startWatcher(DisplayWatcherHandlers given) {
    ++starts;
    handlers = std::move(given);
    status = DisplayWatcherStatus::Started;
    return true;
}

void FakeDisplays::stopWatcher() {
    handlers = {};
    status = DisplayWatcherStatus::Stopped;
}

void FakeDisplays::completeEnumeration() {
    status = DisplayWatcherStatus::EnumerationCompleted;
    if (handlers.enumerationCompleted) handlers.enumerationCompleted();
}

void FakeDisplays::remove(std::uint64_t id) {
    std::erase_if(displays, [id](const DisplayArea& d) { return d.displayId == id; });
    if (handlers.removed) handlers.removed();
}

QRect FakeAppWindow::bounds() const {
    return presenter == PresenterKind::FullScreen && fullScreenRect.isValid() ? fullScreenRect
                                                                              : rect;
}

void FakeAppWindow::moveAndResize(const QRect& to, const DisplayArea& display) {
    rect = to;
    fullScreenRect = display.outerBounds;
    ++moves;
}

void FakeAppWindow::show(bool activate) {
    visible = true;
    everActivated = everActivated || activate;
}

AppWindow::Token FakeAppWindow::addChanged(std::function<void(bool positionChanged)> handler) {
    const Token token = nextToken++;
    changed.emplace(token, std::move(handler));
    return token;
}

void FakeAppWindow::dragTo(const QRect& to) {
    rect = to;
    const auto handlers = changed;
    for (const auto& [token, handler] : handlers) handler(true);
}

}  // namespace JexoWindows::testing
