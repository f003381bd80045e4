#include "platform/qt/tests/AudienceTestSupport.h"

namespace jexo::desktop::testing {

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

void FakeAppWindow::setPresenter(PresenterKind kind) {
    if (visible && takesKeyboard && kind == PresenterKind::FullScreen && presenter != kind) {
        hasKeyboard = true;
    }
    presenter = kind;
}

bool FakeAppWindow::show(bool activate) {
    if (refuseShow) return false;
    if (!visible && takesKeyboard) hasKeyboard = true;
    visible = true;
    everActivated = everActivated || activate;
    return true;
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

}  // namespace jexo::desktop::testing
