#pragma once

// Where the operator and audience windows were, kept between starts in the local settings: four
// Int32 values per window, its key prefix followed by "X", "Y", "Width" and "Height", the
// rectangle of the window as a normal window in the virtual screen; and for a window whose
// maximised state is kept, a Boolean, the prefix followed by "Maximized".

#include <QRect>
#include <QString>
#include <map>
#include <optional>

#include "platform/qt/store/LocalSettings.h"

namespace jexo::desktop {

extern const QString kOperatorWindowPlaceKey;
extern const QString kAudienceWindowPlaceKey;

struct WindowPlace {
    // The window's rectangle as a normal window, also while it is maximised.
    QRect normal;
    // Whether it is maximised; none for a window whose state is not kept.
    std::optional<bool> maximized;

    bool operator==(const WindowPlace&) const = default;
};

// The place stored under "prefix"; none when a value is missing or not a 32-bit integer, or the
// size is not at least 1 x 1.
std::optional<QRect> readWindowPlace(const LocalSettings& store, const QString& prefix);
// Whether the window stored under "prefix" was maximised; false when that is not stored as a
// Boolean.
bool readWindowMaximized(const LocalSettings& store, const QString& prefix);
// The values that store "place" under "prefix": the maximised state only when it is kept.
std::map<QString, LocalSettingValue> windowPlaceValues(const QString& prefix,
                                                       const WindowPlace& place);

}  // namespace jexo::desktop
