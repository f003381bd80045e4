#pragma once

// Keeps the places of the operator and audience windows between starts: a window's place is
// stored in the local settings once it has moved or changed size and then stayed put for a
// moment, so that a place the host chose survives a crash too, and at once when asked (as the
// window closes). UI thread only.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "platform/qt/audience/AppWindow.h"
#include "platform/qt/store/WindowPlaces.h"

namespace jexo::desktop {

class UiDispatcher;

class WindowPlaceKeeper : public QObject {
  public:
    // The place of a followed window as it should be stored; none: nothing to store now.
    using PlaceSource = std::function<std::optional<WindowPlace>()>;

    // Stores through the file writer; the answer comes back through "dispatcher" (may be null).
    explicit WindowPlaceKeeper(UiDispatcher* dispatcher);
    ~WindowPlaceKeeper() override;

    WindowPlaceKeeper(const WindowPlaceKeeper&) = delete;
    WindowPlaceKeeper& operator=(const WindowPlaceKeeper&) = delete;

    // Follows "window"'s moves and size changes and stores "place" under the key prefix
    // "prefix" when it differs from "stored", the place the local settings hold already.
    // "window" must outlive the keeper.
    void follow(AppWindow& window, const QString& prefix, PlaceSource place,
                std::optional<WindowPlace> stored);
    // Stores every followed place that changed, now.
    void storeNow();

  private:
    struct Followed {
        AppWindow* window;
        AppWindow::Token token;
        QString prefix;
        PlaceSource place;
        std::optional<WindowPlace> stored;
    };

    UiDispatcher* dispatcher_;
    QTimer settled_;
    std::vector<Followed> followed_;
};

}  // namespace jexo::desktop
