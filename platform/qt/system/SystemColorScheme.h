#pragma once

// The desktop's colour scheme as the desktop portal states it
// (org.freedesktop.appearance: "color-scheme" 1 dark, 2 light, 0 no
// preference; "contrast" 1 high contrast), read once when made and followed
// through the portal's SettingChanged signal. Without a session bus or a
// portal nothing is known. UI thread only; never throws.

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

class QDBusVariant;

namespace jexo::desktop {

class SystemColorScheme : public QObject {
    Q_OBJECT

  public:
    // Reads the portal now and watches it when `watchPortal`; a scheme made
    // without it knows only what it is told through takeSetting.
    explicit SystemColorScheme(bool watchPortal, QObject* parent = nullptr);

    // True for a dark preference, false for a light one, nothing when the
    // desktop states none.
    std::optional<bool> prefersDark() const { return prefersDark_; }
    bool highContrast() const { return highContrast_; }

    // Takes one value of the appearance namespace ("color-scheme" or
    // "contrast"); emits changed() when it changes what is known.
    void takeSetting(const QString& key, const QVariant& value);

  signals:
    void changed();

  private slots:
    void onPortalSettingChanged(const QString& group, const QString& key,
                                const QDBusVariant& value);

  private:
    void readPortal(const QString& key);

    std::optional<bool> prefersDark_;
    bool highContrast_ = false;
};

}  // namespace jexo::desktop
