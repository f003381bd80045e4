#include "platform/qt/system/SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace jexo::desktop {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
// A portal that does not answer at once must not hold up the window.
constexpr int kPortalReadTimeoutMs = 500;

// The portal wraps a value in one or more variants.
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

SystemColorScheme::SystemColorScheme(bool watchPortal, QObject* parent) : QObject(parent) {
    if (!watchPortal) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"),
                this, SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    readPortal(QStringLiteral("color-scheme"));
    readPortal(QStringLiteral("contrast"));
}

void SystemColorScheme::takeSetting(const QString& key, const QVariant& value) {
    bool ok = false;
    const uint number = unwrap(value).toUInt(&ok);
    if (!ok) return;
    if (key == QStringLiteral("color-scheme")) {
        const std::optional<bool> dark = number == 1   ? std::optional(true)
                                         : number == 2 ? std::optional(false)
                                                       : std::nullopt;
        if (dark == prefersDark_) return;
        prefersDark_ = dark;
    } else if (key == QStringLiteral("contrast")) {
        if ((number == 1) == highContrast_) return;
        highContrast_ = number == 1;
    } else {
        return;
    }
    emit changed();
}

void SystemColorScheme::onPortalSettingChanged(const QString& group, const QString& key,
                                               const QDBusVariant& value) {
    if (group == kAppearance) takeSetting(key, value.variant());
}

void SystemColorScheme::readPortal(const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    call << kAppearance << key;
    const QDBusReply<QVariant> reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kPortalReadTimeoutMs);
    if (reply.isValid()) takeSetting(key, reply.value());
}

}  // namespace jexo::desktop
