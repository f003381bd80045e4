#include "platform/qt/store/WindowPlaces.h"

#include <array>
#include <cstdint>

namespace jexo::desktop {

const QString kOperatorWindowPlaceKey = QStringLiteral("operatorWindow");
const QString kAudienceWindowPlaceKey = QStringLiteral("audienceWindow");

namespace {

const std::array<QString, 4> kParts = {QStringLiteral("X"), QStringLiteral("Y"),
                                       QStringLiteral("Width"), QStringLiteral("Height")};
const QString kMaximized = QStringLiteral("Maximized");

}  // namespace

std::optional<QRect> readWindowPlace(const LocalSettings& store, const QString& prefix) {
    std::array<std::int32_t, 4> values{};
    for (std::size_t i = 0; i < kParts.size(); ++i) {
        if (!tryReadLocalSettingNumber(store, prefix + kParts[i], values[i])) return std::nullopt;
    }
    if (values[2] < 1 || values[3] < 1) return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

bool readWindowMaximized(const LocalSettings& store, const QString& prefix) {
    bool maximized = false;
    return tryReadLocalSettingBool(store, prefix + kMaximized, maximized) && maximized;
}

std::map<QString, LocalSettingValue> windowPlaceValues(const QString& prefix,
                                                       const WindowPlace& place) {
    const QRect& rect = place.normal;
    const std::array<std::int32_t, 4> values = {rect.x(), rect.y(), rect.width(), rect.height()};
    std::map<QString, LocalSettingValue> stored;
    for (std::size_t i = 0; i < kParts.size(); ++i) {
        stored.emplace(prefix + kParts[i], LocalSettingValue(values[i]));
    }
    if (place.maximized) stored.emplace(prefix + kMaximized, LocalSettingValue(*place.maximized));
    return stored;
}

}  // namespace jexo::desktop
