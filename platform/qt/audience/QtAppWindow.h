#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>

#include "platform/qt/audience/AppWindow.h"

namespace jexo::desktop {

// The app window of a Qt top-level widget. Moves and resizes are reported from the widget's own
// events, on the UI thread. The widget must outlive this object or be the object's parent.
class QtAppWindow : public QObject, public AppWindow {
    Q_OBJECT
  public:
    explicit QtAppWindow(QWidget* window);

    QRect bounds() const override;
    QRect normalBounds() const override;
    PresenterKind presenterKind() const override;
    void setPresenter(PresenterKind kind) override;
    void moveAndResize(const QRect& rect, const DisplayArea& display) override;
    bool show(bool activate) override;
    void hide() override;
    void lower() override;
    Token addChanged(std::function<void(bool positionChanged)> handler) override;
    void removeChanged(Token token) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> window_;
    std::map<Token, std::function<void(bool)>> changed_;
    Token nextToken_ = 1;
};

}  // namespace jexo::desktop
