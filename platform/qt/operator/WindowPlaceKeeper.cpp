#include "platform/qt/operator/WindowPlaceKeeper.h"

#include <map>
#include <utility>

#include "platform/qt/store/LocalSettings.h"

namespace jexo::desktop {
namespace {

// A drag or a resize reports many steps; the place is stored once it has settled.
constexpr int kSettledMs = 1000;

}  // namespace

WindowPlaceKeeper::WindowPlaceKeeper(UiDispatcher* dispatcher) : dispatcher_(dispatcher) {
    settled_.setSingleShot(true);
    settled_.setInterval(kSettledMs);
    connect(&settled_, &QTimer::timeout, this, [this] { storeNow(); });
}

WindowPlaceKeeper::~WindowPlaceKeeper() {
    for (const Followed& followed : followed_) followed.window->removeChanged(followed.token);
}

void WindowPlaceKeeper::follow(AppWindow& window, const QString& prefix, PlaceSource place,
                               std::optional<WindowPlace> stored) {
    const AppWindow::Token token = window.addChanged([this](bool) { settled_.start(); });
    followed_.push_back(Followed{&window, token, prefix, std::move(place), stored});
}

void WindowPlaceKeeper::storeNow() {
    settled_.stop();
    std::map<QString, LocalSettingValue> values;
    for (Followed& followed : followed_) {
        const std::optional<WindowPlace> place = followed.place();
        if (!place || place == followed.stored) continue;
        values.merge(windowPlaceValues(followed.prefix, *place));
        followed.stored = place;
    }
    // A store that fails is not tried again: the next place that differs is stored.
    if (!values.empty()) storeLocalSettingsInBackground(values, dispatcher_, {});
}

}  // namespace jexo::desktop
