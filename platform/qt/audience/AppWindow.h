#pragma once

#include <QRect>
#include <cstdint>
#include <functional>

#include "platform/qt/audience/DisplayProvider.h"

class QWidget;

namespace jexo::desktop {

enum class PresenterKind { Default, FullScreen };

// What placement does with a top-level window: stands in for the platform's app window.
class AppWindow {
  public:
    using Token = std::uint64_t;  // 0 = none
    virtual ~AppWindow() = default;
    // The window's outer rectangle in the virtual screen.
    virtual QRect bounds() const = 0;
    // The rectangle moveAndResize takes, of the window as a normal window: where it is now when
    // it is one, and where it goes back to when it leaves full screen otherwise.
    virtual QRect normalBounds() const = 0;
    virtual PresenterKind presenterKind() const = 0;
    // Switches between a normal window and full screen without showing a hidden window.
    virtual void setPresenter(PresenterKind kind) = 0;
    virtual void moveAndResize(const QRect& rect, const DisplayArea& display) = 0;
    // Shows the window; without "activate" it does not take keyboard focus. False when the
    // platform refused to show it.
    virtual bool show(bool activate) = 0;
    // Whether the window system may give the window the keyboard: one that may not is never
    // handed it, however it is shown, placed or made full screen.
    virtual void setTakesKeyboard(bool takes) = 0;
    // Gives the window the keyboard, as a click into it does.
    virtual void activate() = 0;
    virtual void hide() = 0;
    // Puts the window below the other top-level windows, without hiding it.
    virtual void lower() = 0;
    // "handler" runs after each move or resize, told whether the position changed.
    virtual Token addChanged(std::function<void(bool positionChanged)> handler) = 0;
    virtual void removeChanged(Token token) = 0;
};

}  // namespace jexo::desktop
