// The operator window's settings stores: the save-everywhere functions and the
// settings-file watch.

#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LocalSettings.h"

namespace JexoWindows {
namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

bool MainWindow::saveAudienceToggleSetting(const QString& key, bool value) {
    const bool durable = writeDurableString(key, boolText(value));
    // The filler tunes keep their shuffle flag through here too, in the
    // durable strings only.
    const bool audienceKey = key == QStringLiteral("audienceMarqueeEnabled") ||
                             key == QStringLiteral("audienceTextShadow");
    if (audienceKey) writeLocalSettingBool(key, value);
    if (durable && audienceKey && audienceWindowExists()) loadAudienceSettings();
    return durable;
}

bool MainWindow::saveAudienceMarqueeSingerCount(const QString& key, std::int32_t value) {
    const bool durable = writeDurableString(key, QString::number(value));
    // The filler tunes keep their current index through here too, in the
    // durable strings only.
    const bool audienceKey = key == QStringLiteral("audienceMarqueeSingerCount");
    if (audienceKey) writeLocalSettingInt32(key, value);
    if (durable && audienceKey && audienceWindowExists()) loadAudienceSettings();
    return durable;
}

bool MainWindow::saveBoolSettingEverywhere(const QString& key, bool value) {
    const bool durable = writeDurableString(key, boolText(value));
    const bool local = writeLocalSettingBool(key, value);
    return durable || local;
}

bool MainWindow::saveAudienceTextSetting(const QString& key, const QString& text) {
    const bool durable = writeDurableString(key, text);
    const bool local = writeLocalSettingString(key, text);
    if (durable || local) loadAudienceSettings();
    return durable || local;
}

bool MainWindow::saveStringSettingEverywhere(const QString& key, const QString& text) {
    const bool durable = writeDurableString(key, text);
    const bool local = writeLocalSettingString(key, text);
    return durable || local;
}

void MainWindow::reloadSettingsIfChanged() {
    try {
        if (settingsFileApplyInProgress) return;
        const std::optional<std::int64_t> time = settingsFileWriteTicks();
        if (!time || *time == settingsFileWriteTime) return;
        // Remembered before reading: a file that fails to read waits for its
        // next change instead of being read every tick.
        settingsFileWriteTime = *time;
        // Settings saves and durable-string writes of this program are in
        // force already; applying them again would undo nothing but cost a
        // full re-apply (a remote server restart included).
        if (*time == lastOwnSettingsWriteTicks()) return;
        ApplicationSettings settings;
        if (!readSettingsFile(settings)) return;
        applyChangedSettingsFile(std::move(settings));
    } catch (...) {
        // The watch never reports; the next change is looked at again.
    }
}

}  // namespace JexoWindows
