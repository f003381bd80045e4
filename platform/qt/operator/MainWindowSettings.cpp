// The operator window's settings stores: what the window takes from them at
// start-up, the save-everywhere functions and the settings-file watch.

#include <QSlider>
#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/store/AppearanceKeys.h"
#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LegacyAppearance.h"
#include "platform/qt/store/LocalSettings.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

constexpr std::int32_t kMinFontSize = 12;
constexpr std::int32_t kMaxFontSize = 30;

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// An appearance key: the local settings' text when it is a known form, else
// the files' (already checked when read), normalised either way.
QString appearanceKey(const QString& localKey, const QString& fromFiles,
                      bool (*known)(const QString&), QString (*normalize)(const QString&)) {
    QString local;
    const bool localKnown = tryReadLocalSettingString(localKey, local) && known(local);
    return normalize(localKnown ? local : fromFiles);
}

bool localBoolOr(const QString& key, bool fromFiles) {
    bool local = false;
    return tryReadLocalSettingBool(key, local) ? local : fromFiles;
}

// The music volume the stores give at start: the settings file's when it was
// read, else the local settings' "musicVolume" Double; nothing when neither
// gives one.
std::optional<double> storedMusicVolume(const std::optional<ApplicationSettings>& file) {
    if (file) return file->musicVolume;
    try {
        if (const std::optional<LocalSettingValue> stored =
                LocalSettings().lookup(QStringLiteral("musicVolume"))) {
            if (const double* value = std::get_if<double>(&*stored)) return *value;
        }
    } catch (...) {
        // Without a stored volume the event's own stands.
    }
    return std::nullopt;
}

std::optional<ApplicationSettings> readSettingsFileOnce() {
    ApplicationSettings settings;
    if (!readSettingsFile(settings)) return std::nullopt;
    return settings;
}

int volumeSliderValue(double volume) { return static_cast<int>(std::lround(volume * 100.0)); }

}  // namespace

void MainWindow::loadOperatorPreferences() {
    // Taken before the read: a file changed meanwhile has another time.
    const std::optional<std::int64_t> readTime = settingsFileWriteTicks();
    const std::optional<ApplicationSettings> file = readSettingsFileOnce();
    ApplicationSettings stored = file.value_or(ApplicationSettings());
    if (!file) loadLegacyAppearanceSettings(stored);

    themeMode = appearanceKey(QStringLiteral("appearanceThemeMode"), stored.theme, isKnownThemeMode,
                              normalizeThemeMode);
    accent = appearanceKey(QStringLiteral("appearanceAccent"), stored.accent, isKnownAccent,
                           normalizeAccent);
    skinPreset = appearanceKey(QStringLiteral("skinPreset"), stored.skinPreset, isKnownSkinPreset,
                               normalizeSkinPreset);
    customSkinColors = stored.skin;
    doubleClickRequiredForPlayStop = localBoolOr(QStringLiteral("doubleClickRequiredForPlayStop"),
                                                 stored.doubleClickRequiredForPlayStop);
    moveSingerToBottomWhenLive = localBoolOr(QStringLiteral("moveSingerToBottomWhenLive"),
                                             stored.moveSingerToBottomWhenLive);
    proMode = localBoolOr(QStringLiteral("proMode"), stored.proMode);
    backspaceDeletesQueueItem = stored.backspaceDeletesQueueItem;
    if (bool durable = true; readDurableBool(QStringLiteral("quitProtectionEnabled"), durable)) {
        quitProtectionEnabled = durable;
    } else {
        quitProtectionEnabled = localBoolOr(QStringLiteral("quitProtectionEnabled"), true);
    }
    timings_.setEnabled(
        localBoolOr(QStringLiteral("diagnosticsEnabled"), stored.diagnosticsEnabled));
    std::int32_t fontSize = 0;
    applicationFontSize = tryReadLocalSettingNumber(QStringLiteral("applicationFontSize"), fontSize)
                              ? std::clamp(fontSize, kMinFontSize, kMaxFontSize)
                              : stored.fontSize;
    QString labels;
    if (!tryReadLocalSettingString(QStringLiteral("commandLabelMode"), labels) ||
        !isCommandLabelMode(labels)) {
        labels = isCommandLabelMode(stored.commandLabels) ? stored.commandLabels
                                                          : QStringLiteral("both");
    }
    commandLabelMode = labels;
    library().setWordLimit(file ? file->commonFilenameWords : 0);

    // What a settings save writes for other concerns is taken now too, so
    // that no save can write a value the window has not read.
    const std::string folder = preferredMediaFolder(file ? file->mediaFolder : std::string());
    if (isAcceptableMediaFolder(folder)) session_.setMediaFolder(folder);
    if (const std::optional<double> volume = storedMusicVolume(file)) {
        session_.model().setMusicVolume(*volume);
    }
    if (file && readTime) settingsController.rememberFileSettings(*file, *readTime);
}

void MainWindow::applyStartupMusicVolume() {
    if (const std::optional<double> volume = storedMusicVolume(readSettingsFileOnce())) {
        session_.model().setMusicVolume(*volume);
    }
    applyPlayerVolume();
    ui_->volumeSlider->setValue(volumeSliderValue(session_.model().musicVolume()));
}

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

}  // namespace jexo::desktop
