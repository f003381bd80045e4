// Where the audience window goes: which display, full screen or a window, and how it follows
// displays and the operator's window.
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <cstdlib>

#include "platform/qt/audience/AudienceWindow.h"

namespace jexo::desktop {

namespace {

// Used only when no display has usable bounds; it is then placed with an empty DisplayArea, so
// there is no work area to fit it into.
const QRect kLastResortRect(0, 0, 1280, 720);

}  // namespace

// Uses the injected tryEnqueue when one is given, otherwise the window's own dispatcher. A false
// result means the work was refused, and callers then clear their pending flag so that a later
// event can post again.
bool AudienceWindow::post(std::function<void()> work) {
    if (deps_.tryEnqueue) return deps_.tryEnqueue(std::move(work));
    return dispatcher_.tryEnqueue(std::move(work));
}

// Returns the display that overlaps most of the window's bounds. Where none overlaps, Nearest
// takes the display closest to the window's centre and Primary takes the provider's primary
// display.
std::optional<DisplayArea> AudienceWindow::displayOf(const AppWindow& window,
                                                     DisplayFallback fallback) {
    return displayForWindow(*deps_.displays, window.bounds(), fallback);
}

// Chooses the output in this order: a still-listed display picked by moveToNextDisplay; else the
// listed display with the largest area that does not hold the operator window; else the window's
// current display, then the operator's, then the first listed, and last the primary if its bounds
// are usable. Example: with the operator on a 1920x1080 display and others of 1280x720 and
// 3840x2160, the 3840x2160 one is chosen.
std::optional<DisplayArea> AudienceWindow::chooseTargetDisplay() {
    const std::optional<DisplayArea> operatorDisplay =
        operatorAppWindow_ != nullptr ? displayOf(*operatorAppWindow_) : std::nullopt;
    const std::optional<DisplayArea> currentDisplay = displayOf(*appWindow_);
    const std::vector<DisplayArea> list = enumerateAudienceDisplays(*deps_.displays);
    std::optional<DisplayArea> listedCurrent;
    std::optional<DisplayArea> listedOperator;
    for (const DisplayArea& display : list) {
        // The current and operator displays are matched against the usable, sorted list, so that
        // the later steps return only listed displays.
        if (!listedCurrent && isSameDisplay(display, currentDisplay)) listedCurrent = display;
        if (!listedOperator && isSameDisplay(display, operatorDisplay)) listedOperator = display;
    }

    // An explicit target that is no longer listed, for example because it was unplugged, is
    // dropped. The automatic choice then takes over, and the next cycle starts from the window's
    // own display.
    if (explicitTargetActive_) {
        for (const DisplayArea& display : list) {
            if (isSameDisplay(display, explicitTargetDisplay_)) return display;
        }
        explicitTargetDisplay_.reset();
        explicitTargetActive_ = false;
    }

    std::optional<DisplayArea> largest;
    std::int64_t largestArea = 0;
    for (const DisplayArea& display : list) {
        if (listedOperator && isSameDisplay(display, listedOperator)) continue;
        // The area is computed in 64 bits so that large bounds cannot overflow int. The strict
        // comparison keeps the earlier display in sorted order when two areas tie.
        const std::int64_t area =
            std::int64_t{display.outerBounds.width()} * display.outerBounds.height();
        if (!largest || area > largestArea) {
            largest = display;
            largestArea = area;
        }
    }
    // Reaching this point means every listed display holds the operator window, so there is one
    // display or none.
    if (largest) return largest;

    if (listedCurrent) return listedCurrent;
    if (listedOperator) return listedOperator;
    if (!list.empty()) return list.front();
    const std::optional<DisplayArea> primary = deps_.displays->primary();
    if (hasUsableBounds(primary)) return primary;
    return std::nullopt;
}

// Full screen needs usable bounds, at least two usable displays and, when an operator window is
// known, a display other than the operator's. A single-display setup therefore always gets a
// window, which keeps the operator window reachable.
bool AudienceWindow::isFullScreenAllowedOn(const std::optional<DisplayArea>& display) {
    if (!hasUsableBounds(display)) return false;
    if (enumerateAudienceDisplays(*deps_.displays).size() < 2) return false;
    if (operatorAppWindow_ == nullptr) return true;
    return !isSameDisplay(display, displayOf(*operatorAppWindow_));
}

// Returns false only when the display lacks usable bounds, which lets applyPlacement fall back.
// With force set, the window is placed again even when it already sits on that display in the
// wanted mode.
bool AudienceWindow::placeOnDisplay(const std::optional<DisplayArea>& display,
                                    bool fullScreenWanted, bool force) {
    if (!hasUsableBounds(display)) return false;
    const bool fullScreen = fullScreenWanted && isFullScreenAllowedOn(display);
    const PresenterKind wanted = fullScreen ? PresenterKind::FullScreen : PresenterKind::Default;
    if (!force && isSameDisplay(displayOf(*appWindow_), display) &&
        appWindow_->presenterKind() == wanted) {
        // A window the operator sized by hand on the right display keeps its size.
        setCursorHidden(fullScreen);
        return true;
    }
    if (fullScreen) {
        // Kept for the way back to a window.
        keptPlace_ = windowedPlace();
        // While the window is full screen, windowedPlace returns the kept place rather than the
        // full-screen bounds.
        windowedNow_ = false;
        // The window first becomes a plain window on the target display, so that full screen is
        // entered with the window already there.
        appWindow_->setPresenter(PresenterKind::Default);
        appWindow_->moveAndResize(centeredWindowRect(*display), *display);
        appWindow_->setPresenter(PresenterKind::FullScreen);
    } else {
        placeAsWindow(windowRectOn(*display), *display);
    }
    // The cursor is hidden only in full screen, both here and on the unchanged path above.
    setCursorHidden(fullScreen);
    return true;
}

QRect AudienceWindow::windowRectOn(const DisplayArea& display) {
    // Where the host had it, as long as that is on this display (a place on a display unplugged
    // since is on none).
    const std::optional<QRect> place = windowedPlace();
    if (place && display.outerBounds.contains(place->center())) return *place;
    // On the operator's display the window goes into the widest 16:9 room beside the operator
    // window, at least 320 wide. Where there is no such room it is centred, and
    // keepOperatorWindowUncovered later lowers it behind the operator window if the two overlap.
    if (operatorAppWindow_ != nullptr && isSameDisplay(displayOf(*operatorAppWindow_), display)) {
        return besideWindowRect(display, operatorAppWindow_->bounds())
            .value_or(centeredWindowRect(display));
    }
    return centeredWindowRect(display);
}

// Records the rect as the kept place and marks window mode, so that windowedPlace then follows the
// host's own moves through normalBounds.
void AudienceWindow::placeAsWindow(const QRect& rect, const DisplayArea& display) {
    appWindow_->setPresenter(PresenterKind::Default);
    appWindow_->moveAndResize(rect, display);
    keptPlace_ = rect;
    windowedNow_ = true;
}

// In window mode this returns the normal bounds, including the host's moves and resizes. Otherwise
// it returns the place kept when the window last left window mode, which may be none.
std::optional<QRect> AudienceWindow::windowedPlace() const {
    if (windowedNow_) return appWindow_->normalBounds();
    return keptPlace_;
}

// Used when placement or showing fails. The cursor is shown again, and the window is centred on
// the operator's display (the primary one if the operator window overlaps none). Failing that it
// is centred on the primary display, and failing that it gets the fixed 1280x720 rect at the
// origin.
void AudienceWindow::placeWindowedFallback() {
    setCursorHidden(false);
    std::optional<DisplayArea> target;
    if (operatorAppWindow_ != nullptr) {
        target = displayOf(*operatorAppWindow_, DisplayFallback::Primary);
    }
    if (!hasUsableBounds(target)) target = deps_.displays->primary();
    if (hasUsableBounds(target)) {
        placeAsWindow(centeredWindowRect(*target), *target);
    } else {
        placeAsWindow(kLastResortRect, DisplayArea{});
    }
}

// Only a plain window is lowered, and only when its bounds overlap the operator window's.
void AudienceWindow::keepOperatorWindowUncovered() {
    if (operatorAppWindow_ == nullptr || appWindow_->presenterKind() != PresenterKind::Default) {
        return;
    }
    if (appWindow_->bounds().intersects(operatorAppWindow_->bounds())) appWindow_->lower();
}

// Falls back to the windowed placement only when the chosen display has no usable bounds, for
// example when no display is known at all.
void AudienceWindow::applyPlacement(bool force) {
    if (placeOnDisplay(chooseTargetDisplay(), fullScreenRequested_, force)) return;
    placeWindowedFallback();
}

// Shows the window without taking activation. On failure, shown is cleared so that display events
// and operator moves skip applyPlacement, and the window is left on the windowed fallback.
bool AudienceWindow::showWithoutActivation() {
    if (appWindow_->show(false)) return true;
    shown = false;
    placeWindowedFallback();
    return false;
}

bool AudienceWindow::showOnDisplay(AppWindow* operatorWindow) {
    // The operator window is set first so that chooseTargetDisplay can avoid its display, and the
    // watcher is started before placing so that later display changes are followed.
    setAudienceOperatorWindow(operatorWindow);
    if (!displayChoiceMade) {
        // The first show after start-up goes full screen where that is safe.
        setFullScreenRequested(true);
        displayChoiceMade = true;
    }
    // The first show is forced, so the window is placed even if it already sits on the target
    // display in the wanted mode.
    const bool force = !shown;
    shown = true;
    startAudienceDisplayWatcher();
    applyPlacement(force);
    const bool showed = showWithoutActivation();
    keepOperatorWindowUncovered();
    return showed;
}

bool AudienceWindow::toggleFullScreen(AppWindow* operatorWindow) {
    setAudienceOperatorWindow(operatorWindow);
    displayChoiceMade = true;
    setFullScreenRequested(!fullScreenRequested_);
    shown = true;
    startAudienceDisplayWatcher();
    // Always forced, because the mode has just flipped.
    applyPlacement(true);
    const bool showed = showWithoutActivation();
    keepOperatorWindowUncovered();
    return showed;
}

// Cycles through the sorted list, starting from the explicit target if there is one, otherwise
// from the window's own display. If that display is not listed, next stays 0 and base stays empty,
// so the first listed display is taken and counts as a move. Example: with three displays and the
// window on the third, next is (2+1)%3 = 0.
bool AudienceWindow::moveToNextDisplay(AppWindow* operatorWindow) {
    setAudienceOperatorWindow(operatorWindow);
    startAudienceDisplayWatcher();
    if (!displayChoiceMade) {
        setFullScreenRequested(true);
        displayChoiceMade = true;
    }
    shown = true;
    const std::vector<DisplayArea> list = enumerateAudienceDisplays(*deps_.displays);
    if (list.empty()) {
        explicitTargetDisplay_.reset();
        explicitTargetActive_ = false;
        placeWindowedFallback();
        showWithoutActivation();
        return false;
    }
    std::optional<DisplayArea> base;
    const std::optional<DisplayArea> from =
        explicitTargetActive_ ? explicitTargetDisplay_ : displayOf(*appWindow_);
    std::size_t next = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (isSameDisplay(list[i], from)) {
            base = list[i];
            next = (i + 1) % list.size();
            break;
        }
    }
    const DisplayArea& target = list[next];
    const bool moved = !isSameDisplay(target, base);
    if (!moved) {
        // With one display, cycling goes nowhere, so the explicit target is dropped and the
        // automatic choice applies again.
        if (list.size() == 1) {
            explicitTargetDisplay_.reset();
            explicitTargetActive_ = false;
        }
    } else {
        explicitTargetDisplay_ = target;
        explicitTargetActive_ = true;
    }
    const bool placed = placeOnDisplay(target, fullScreenRequested_, true);
    if (!placed) placeWindowedFallback();
    const bool showed = showWithoutActivation();
    keepOperatorWindowUncovered();
    // True only when the window was shown, placed and really moved to another display.
    return showed && placed && moved;
}

// The callback fires only on a real change, so repeated requests for the same state notify once.
void AudienceWindow::setFullScreenRequested(bool requested) {
    if (requested == fullScreenRequested_) return;
    fullScreenRequested_ = requested;
    if (deps_.fullScreenRequestChanged) deps_.fullScreenRequestChanged();
}

void AudienceWindow::setCursorHidden(bool hidden) {
    cursorHidden_ = hidden;
    if (hidden) {
        setCursor(Qt::BlankCursor);
    } else {
        unsetCursor();
    }
}

void AudienceWindow::setAudienceOperatorWindow(AppWindow* operatorWindow) {
    // The handler on the previous operator window is removed first, so that a replaced window no
    // longer calls back. The display snapshot taken next lets refreshOperatorDisplay tell when the
    // operator window crosses to another display.
    revokeOperatorWindowHandler();
    operatorAppWindow_ = operatorWindow;
    if (operatorWindow == nullptr) return;
    operatorDisplay_ = displayOf(*operatorWindow);
    operatorChangedToken_ = operatorWindow->addChanged(
        [this](bool positionChanged) { onOperatorWindowChanged(positionChanged); });
}

// A token of 0 means that no handler is registered. This clears the display snapshot but leaves
// operatorAppWindow_ alone; callers reset it themselves.
void AudienceWindow::revokeOperatorWindowHandler() {
    if (operatorAppWindow_ != nullptr && operatorChangedToken_ != 0) {
        operatorAppWindow_->removeChanged(operatorChangedToken_);
    }
    operatorChangedToken_ = 0;
    operatorDisplay_.reset();
}

// Coalesces moves. Only position changes count, and the first one sets pending and posts; later
// ones return until the posted work clears the flag. The QPointer skips the work if the window is
// gone by then, and the shared_ptr keeps the flags alive until the work runs.
void AudienceWindow::onOperatorWindowChanged(bool positionChanged) {
    if (!positionChanged) return;
    const std::shared_ptr<PendingPlacementUpdate> pending = operatorWindowPending_;
    if (pending->pending.exchange(1) == 1) return;  // an update is on its way
    QPointer<AudienceWindow> self(this);
    const bool posted = post([self, pending] {
        pending->pending.store(0);
        if (self) self->refreshOperatorDisplay();
    });
    if (!posted) pending->pending.store(0);
}

// Placement is redone only when the operator window has moved to another display, and only while
// the window is shown and not closing. Moves within one display change nothing.
void AudienceWindow::refreshOperatorDisplay() {
    if (operatorAppWindow_ == nullptr) return;
    const std::optional<DisplayArea> display = displayOf(*operatorAppWindow_);
    if (isSameDisplay(display, operatorDisplay_)) return;
    operatorDisplay_ = display;
    if (!closing_ && shown) applyPlacement(true);
}

// Additions that arrive during the initial enumeration are ignored, and enumerationCompleted
// triggers one unforced placement. Additions after that, as well as removals and updates, force
// one. If the watcher fails to start, it is stopped, and a later call tries again.
void AudienceWindow::startAudienceDisplayWatcher() {
    if (watcherStarted_) return;
    DisplayWatcherHandlers handlers;
    DisplayProvider* displays = deps_.displays;
    handlers.added = [this, displays] {
        if (displays->watcherStatus() == DisplayWatcherStatus::EnumerationCompleted) {
            schedulePlacementUpdate(true);
        }
    };
    handlers.removed = [this] { schedulePlacementUpdate(true); };
    handlers.updated = [this] { schedulePlacementUpdate(true); };
    handlers.enumerationCompleted = [this] { schedulePlacementUpdate(false); };
    watcherStarted_ = displays->startWatcher(std::move(handlers));
    if (!watcherStarted_) stopDisplayWatcher();
}

// The force flag accumulates. Several events before the posted work runs produce a single
// placement, which is forced if any of them asked for force. Example: enumerationCompleted
// followed by a removal gives one forced placement.
void AudienceWindow::schedulePlacementUpdate(bool force) {
    const std::shared_ptr<PendingPlacementUpdate> pending = displaysPending_;
    if (force) pending->force.store(1);
    if (pending->pending.exchange(1) != 0) return;
    QPointer<AudienceWindow> self(this);
    const bool posted = post([self, pending] {
        // Cleared before force is taken, so a change during the placement posts again.
        pending->pending.store(0);
        const bool forced = pending->force.exchange(0) != 0;
        // Nothing is placed while the window is closing or hidden, but the force flag is still
        // consumed.
        if (self && !self->closing_ && self->shown) self->applyPlacement(forced);
    });
    if (!posted) pending->pending.store(0);
}

void AudienceWindow::stopDisplayWatcher() {
    if (deps_.displays != nullptr) deps_.displays->stopWatcher();
    watcherStarted_ = false;
}

// closing_ is set first so that closeEvent accepts the close and any queued placement does
// nothing. The player is detached before the window closes.
void AudienceWindow::closeForShutdown() {
    closing_ = true;
    shown = false;
    setFullScreenRequested(false);
    setCursorHidden(false);
    stopDisplayWatcher();
    revokeOperatorWindowHandler();
    operatorAppWindow_ = nullptr;
    videoElement_->setMediaPlayer(nullptr);
    close();
}

void AudienceWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // Closing by hand only hides the window; the next show brings it back in the same mode.
    event->ignore();
    shown = false;
    setCursorHidden(false);
    // Only the presenter leaves full screen here; fullScreenRequested_ and the kept place stay as
    // they were.
    appWindow_->setPresenter(PresenterKind::Default);
    appWindow_->hide();
}

void AudienceWindow::changeEvent(QEvent* event) {
    // Once the keyboard has gone elsewhere, no show or placement brings it back here: a window
    // manager may hand it to a window it maps or makes full screen, whatever the window asks.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        appWindow_->setTakesKeyboard(false);
    }
    QWidget::changeEvent(event);
}

// Esc only leaves full screen. It clears the request, forces a placement and shows the window
// again. In a plain window, Esc is consumed without effect.
void AudienceWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (fullScreenRequested_ || appWindow_->presenterKind() == PresenterKind::FullScreen) {
        setFullScreenRequested(false);
        applyPlacement(true);
        showWithoutActivation();
    }
    event->accept();
}

void AudienceWindow::mousePressEvent(QMouseEvent* event) {
    // A click into the window gives it the keyboard, so that Esc reaches it.
    appWindow_->setTakesKeyboard(true);
    if (!isActiveWindow()) appWindow_->activate();
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Double clicks are detected by hand. A second press counts when it comes within interval ms
    // of the previous press and within distance pixels on each axis. Example: with an interval of
    // 400 and a distance of 4, presses at 1000 ms and 1300 ms that are 3 px apart toggle full
    // screen. A timestamp earlier than the last one wraps the unsigned difference, so that press
    // counts as a first press.
    const std::uint64_t time = event->timestamp();
    const QPoint position = event->position().toPoint();
    const int interval = deps_.doubleClickTime
                             ? deps_.doubleClickTime()
                             : QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = deps_.doubleClickDistance
                             ? deps_.doubleClickDistance()
                             : QGuiApplication::styleHints()->mouseDoubleClickDistance();
    const bool second = firstClickPending_ && time - lastClickTime_ <= std::uint64_t(interval) &&
                        std::abs(position.x() - lastClickPosition_.x()) <= distance &&
                        std::abs(position.y() - lastClickPosition_.y()) <= distance;
    lastClickTime_ = time;
    lastClickPosition_ = position;
    if (!second) {
        firstClickPending_ = true;
        QWidget::mousePressEvent(event);
        return;
    }
    // After a double click, the pair is reset so that a third press starts a new pair. The double
    // click toggles full screen as the operator's toggle does, with a forced placement.
    firstClickPending_ = false;
    displayChoiceMade = true;
    shown = true;
    setFullScreenRequested(!fullScreenRequested_);
    applyPlacement(true);
    showWithoutActivation();
    event->accept();
}

}  // namespace jexo::desktop
