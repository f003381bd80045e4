#pragma once

// Where the operator and audience windows were, kept between starts in the local settings: four
// Int32 values per window, its key prefix followed by "X", "Y", "Width" and "Height", the
// rectangle of the window as a normal window in the virtual screen.

#include <QRect>
#include <QString>
#include <map>
#include <optional>

#include "platform/qt/store/LocalSettings.h"

namespace jexo::desktop {

extern const QString kOperatorWindowPlaceKey;
extern const QString kAudienceWindowPlaceKey;

// The place stored under "prefix"; none when a value is missing or not a 32-bit integer, or the
// size is not at least 1 x 1.
std::optional<QRect> readWindowPlace(const LocalSettings& store, const QString& prefix);
// The four values that store "place" under "prefix".
std::map<QString, LocalSettingValue> windowPlaceValues(const QString& prefix, const QRect& place);

}  // namespace jexo::desktop
