#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <map>

#include "platform/qt/audience/AppWindow.h"

namespace jexo::desktop {

// The app window of a Qt top-level widget. Moves and resizes are reported from the widget's own
// events, on the UI thread. The widget must outlive this object or be the object's parent.
//
// Wherever Jexo gives the window a normal place of its own (its first show, moveAndResize, the
// window leaving the maximised or full-screen state, whoever ends it), the window is moved, and
// where it is larger shrunk, once the window manager has framed it and it has settled, so that
// its frame lies within the available area of the display it is on, title bar first. A place the
// host gave it (a drag, a restore from minimised, any later show) is left as it is.
class QtAppWindow : public QObject, public AppWindow {
    Q_OBJECT
  public:
    // "displays" are those the frame is kept on; none: the frame is not kept. They must outlive
    // this object.
    QtAppWindow(QWidget* window, const DisplayProvider* displays);

    QRect bounds() const override;
    QRect normalBounds() const override;
    PresenterKind presenterKind() const override;
    void setPresenter(PresenterKind kind) override;
    void moveAndResize(const QRect& rect, const DisplayArea& display) override;
    bool show(bool activate) override;
    void hide() override;
    void lower() override;
    void setTakesKeyboard(bool takes) override;
    void activate() override;
    Token addChanged(std::function<void(bool positionChanged)> handler) override;
    void removeChanged(Token token) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Fits the frame once the window has settled where Jexo put it.
    void awaitSettledPlace();
    void keepFrameOnDisplay();

    QPointer<QWidget> window_;
    const DisplayProvider* displays_;
    std::map<Token, std::function<void(bool)>> changed_;
    Token nextToken_ = 1;
    bool shownBefore_ = false;
    bool fitPending_ = false;
    std::chrono::steady_clock::time_point frameWaitEnd_;
    // Restarted by every move and resize while a fit is pending: a window manager frames and
    // places a window in several steps.
    QTimer settled_;
};

}  // namespace jexo::desktop
