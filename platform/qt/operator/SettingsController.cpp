#include "platform/qt/operator/SettingsController.h"

#include <QSlider>
#include <algorithm>
#include <utility>

#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/store/LocalSettings.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {

ApplicationSettings SettingsController::snapshotSettings() const {
    const MainWindow& window = *window_;
    ApplicationSettings settings;
    settings.mediaFolder = window.session().mediaFolder();
    settings.theme = window.themeMode;
    settings.accent = window.accent;
    settings.skinPreset = window.skinPreset;
    settings.skin = window.customSkinColors;
    settings.doubleClickRequiredForPlayStop = window.doubleClickRequiredForPlayStop;
    settings.moveSingerToBottomWhenLive = window.moveSingerToBottomWhenLive;
    settings.proMode = window.proMode;
    settings.backspaceDeletesQueueItem = window.backspaceDeletesQueueItem;
    settings.fontSize = window.applicationFontSize;
    settings.commandLabels = window.commandLabelMode;
    settings.diagnosticsEnabled = window.timings().enabled();
    settings.commonFilenameWords = window.library().wordLimit() == 0 ? kDefaultCommonFilenameWords
                                                                     : window.library().wordLimit();
    settings.musicVolume = window.session().model().musicVolume();
    // Once the start-up settings are applied the slider is what the operator
    // set last; before that it may still show its markup value.
    if (window.settingsLoaded) {
        settings.musicVolume = std::clamp(window_->ui().volumeSlider->value() / 100.0, 0.0, 1.0);
    }
    settings.remoteServerEnabled = window.remoteServerEnabled;
    settings.remotePort = window.remotePort;
    return settings;
}

bool SettingsController::saveSettings() {
    try {
        const ApplicationSettings settings = snapshotSettings();
        // Every start and every start of the remote server saves: a file that
        // holds these settings already is not rewritten and flushed for it.
        const bool fileHoldsThem = fileSettings_ == settings &&
                                   settingsFileWriteTicks() == std::optional(fileSettingsTime_);
        if (!fileHoldsThem) {
            if (!writeSettingsFile(settings)) return false;
            if (const std::optional<std::int64_t> written = settingsFileWriteTicks()) {
                rememberFileSettings(settings, *written);
            }
        }
    } catch (...) {
        return false;
    }
    rememberSettingsFileTime();
    mirrorToLocalSettings();
    return true;
}

void SettingsController::rememberFileSettings(const ApplicationSettings& settings,
                                              std::int64_t writeTime) {
    fileSettings_ = settings;
    fileSettingsTime_ = writeTime;
}

void SettingsController::mirrorToLocalSettings() {
    try {
        const MainWindow& window = *window_;
        LocalSettings store;
        const std::pair<QString, LocalSettingValue> values[] = {
            {QStringLiteral("mediaFolder"), QString::fromUtf8(window.session().mediaFolder())},
            {QStringLiteral("appearanceThemeMode"), window.themeMode},
            {QStringLiteral("appearanceAccent"), window.accent},
            {QStringLiteral("skinPreset"), window.skinPreset},
            {QStringLiteral("doubleClickRequiredForPlayStop"),
             window.doubleClickRequiredForPlayStop},
            {QStringLiteral("moveSingerToBottomWhenLive"), window.moveSingerToBottomWhenLive},
            {QStringLiteral("proMode"), window.proMode},
            {QStringLiteral("diagnosticsEnabled"), window.timings().enabled()},
            {QStringLiteral("commonSearchCacheWordLimit"), window.library().wordLimit()},
            {QStringLiteral("musicVolume"), window.session().model().musicVolume()},
            {QStringLiteral("remoteServerEnabled"), window.remoteServerEnabled},
            {QStringLiteral("remotePort"), window.remotePort},
        };
        // Each insert rewrites the file durably, on the UI thread: a value the
        // store already holds is not written again.
        for (const auto& [key, value] : values) {
            if (store.lookup(key) == value) continue;
            if (!store.insert(key, value)) return;
        }
    } catch (...) {
        // The file and the remembered time already hold the new state.
    }
}

void SettingsController::rememberSettingsFileTime() {
    window_->settingsFileWriteTime = settingsFileWriteTicks().value_or(0);
}

}  // namespace jexo::desktop
