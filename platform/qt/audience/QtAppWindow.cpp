#include "platform/qt/audience/QtAppWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <vector>

namespace jexo::desktop {

QtAppWindow::QtAppWindow(QWidget* window) : window_(window) { window->installEventFilter(this); }

QRect QtAppWindow::bounds() const { return window_ ? window_->frameGeometry() : QRect(); }

QRect QtAppWindow::normalBounds() const {
    if (!window_) return {};
    return window_->isFullScreen() || window_->isMaximized() ? window_->normalGeometry()
                                                             : window_->geometry();
}

PresenterKind QtAppWindow::presenterKind() const {
    return window_ && window_->windowState().testFlag(Qt::WindowFullScreen)
               ? PresenterKind::FullScreen
               : PresenterKind::Default;
}

void QtAppWindow::setPresenter(PresenterKind kind) {
    if (!window_) return;
    Qt::WindowStates state = window_->windowState();
    state.setFlag(Qt::WindowFullScreen, kind == PresenterKind::FullScreen);
    // Setting the state does not show a hidden window; the next show uses it.
    window_->setWindowState(state);
}

void QtAppWindow::moveAndResize(const QRect& rect, const DisplayArea& display) {
    if (!window_) return;
    // Full screen goes to the window's screen, so the screen is set along with the geometry.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry() == display.outerBounds && window_->windowHandle() != nullptr) {
            window_->windowHandle()->setScreen(screen);
        }
    }
    window_->setGeometry(rect);
}

bool QtAppWindow::show(bool activate) {
    if (!window_) return true;
    window_->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    window_->show();
    if (activate) window_->activateWindow();
    return true;
}

void QtAppWindow::hide() {
    if (window_) window_->hide();
}

void QtAppWindow::lower() {
    if (window_) window_->lower();
}

AppWindow::Token QtAppWindow::addChanged(std::function<void(bool positionChanged)> handler) {
    const Token token = nextToken_++;
    changed_.emplace(token, std::move(handler));
    return token;
}

void QtAppWindow::removeChanged(Token token) { changed_.erase(token); }

bool QtAppWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        const bool moved = event->type() == QEvent::Move;
        std::vector<std::function<void(bool)>> handlers;
        for (const auto& [token, handler] : changed_) handlers.push_back(handler);
        for (const auto& handler : handlers) handler(moved);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace jexo::desktop
