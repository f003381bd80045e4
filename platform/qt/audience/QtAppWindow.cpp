#include "platform/qt/audience/QtAppWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <chrono>
#include <optional>
#include <vector>

namespace jexo::desktop {
namespace {

// How long a window stays without a move or resize before its place counts as settled: a window
// manager's steps for one map or one change of state come within a few milliseconds.
constexpr int kSettledMs = 150;

// How long a window placed is looked at until a window manager has framed it.
constexpr std::chrono::seconds kFrameWait{5};

constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;

}  // namespace

QtAppWindow::QtAppWindow(QWidget* window, const DisplayProvider* displays)
    : window_(window), displays_(displays) {
    settled_.setSingleShot(true);
    settled_.setInterval(kSettledMs);
    connect(&settled_, &QTimer::timeout, this, [this] { keepFrameOnDisplay(); });
    window->installEventFilter(this);
}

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
    awaitSettledPlace();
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

void QtAppWindow::setTakesKeyboard(bool takes) {
    if (!window_) return;
    Qt::WindowFlags flags = window_->windowFlags();
    if (flags.testFlag(Qt::WindowDoesNotAcceptFocus) == !takes) return;
    // Unlike setWindowFlags, neither hides nor makes the window again: the widget keeps the
    // flag for a window made later, the window system is told of it on the window made now.
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, !takes);
    window_->overrideWindowFlags(flags);
    if (QWindow* handle = window_->windowHandle()) {
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, !takes);
    }
}

void QtAppWindow::activate() {
    if (window_) window_->activateWindow();
}

AppWindow::Token QtAppWindow::addChanged(std::function<void(bool positionChanged)> handler) {
    const Token token = nextToken_++;
    changed_.emplace(token, std::move(handler));
    return token;
}

void QtAppWindow::removeChanged(Token token) { changed_.erase(token); }

void QtAppWindow::awaitSettledPlace() {
    if (displays_ == nullptr) return;
    fitPending_ = true;
    frameWaitEnd_ = std::chrono::steady_clock::now() + kFrameWait;
    settled_.start();
}

void QtAppWindow::keepFrameOnDisplay() {
    if (!window_ || !fitPending_) return;
    if ((window_->windowState() & kNotNormal) != Qt::WindowStates()) {
        // Not in a normal place now; leaving that state asks again.
        fitPending_ = false;
        return;
    }
    // Not framed yet: a window manager frames a window as it maps it, without moving what lies
    // within the frame, so that nothing tells when it is done. Where none frames it within the
    // wait, the window has no frame to keep on the display.
    const QRect frame = window_->frameGeometry();
    if (!window_->isVisible() || frame == window_->geometry()) {
        if (std::chrono::steady_clock::now() < frameWaitEnd_) {
            settled_.start();
        } else {
            fitPending_ = false;
        }
        return;
    }
    fitPending_ = false;
    const std::optional<DisplayArea> display = displayForWindow(*displays_, frame);
    if (!display || display->workArea.isEmpty()) return;
    const QRect fitted = framedWindowRect(window_->geometry(), frame, display->workArea);
    if (fitted != window_->geometry()) window_->setGeometry(fitted);
}

bool QtAppWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Show:
            // Only the first show places the window: later ones bring it back where it was.
            if (!shownBefore_) {
                shownBefore_ = true;
                awaitSettledPlace();
            }
            break;
        case QEvent::WindowStateChange: {
            const Qt::WindowStates before =
                static_cast<QWindowStateChangeEvent*>(event)->oldState();
            const bool wasLarge = (before & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
            if (wasLarge && (window_->windowState() & kNotNormal) == Qt::WindowStates()) {
                awaitSettledPlace();
            }
            break;
        }
        case QEvent::Move:
        case QEvent::Resize: {
            if (fitPending_) settled_.start();
            const bool moved = event->type() == QEvent::Move;
            std::vector<std::function<void(bool)>> handlers;
            for (const auto& [token, handler] : changed_) handlers.push_back(handler);
            for (const auto& handler : handlers) handler(moved);
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace jexo::desktop
