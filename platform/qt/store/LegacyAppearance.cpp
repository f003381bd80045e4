#include "platform/qt/store/LegacyAppearance.h"

#include <QJsonObject>

#include "platform/qt/store/PlatformJson.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {

bool loadLegacyAppearanceSettings(ApplicationSettings& settings) {
    const ApplicationSettings defaults;
    settings.theme = defaults.theme;
    settings.accent = defaults.accent;
    settings.skinPreset = defaults.skinPreset;
    settings.skin.clear();
    settings.doubleClickRequiredForPlayStop = defaults.doubleClickRequiredForPlayStop;
    settings.moveSingerToBottomWhenLive = defaults.moveSingerToBottomWhenLive;
    settings.proMode = defaults.proMode;
    settings.backspaceDeletesQueueItem = defaults.backspaceDeletesQueueItem;
    settings.fontSize = defaults.fontSize;
    settings.commandLabels = defaults.commandLabels;
    const std::string path = appearanceSettingsPath();
    if (path.empty()) return false;
    const std::optional<std::string> bytes =
        readWholeFileCapped(path, kLegacyAppearanceFileMaxBytes);
    if (!bytes) return false;
    const std::optional<QJsonObject> root = parseVersionOneDocument(*bytes);
    if (!root) return false;
    readAppearanceMembers(*root, settings);
    readPlaybackFlagMembers(*root, settings);
    readFontSizeMember(*root, QStringLiteral("applicationFontSize"), settings.fontSize);
    readCommandLabelsMember(*root, QStringLiteral("commandLabelMode"), settings.commandLabels);
    return true;
}

}  // namespace jexo::desktop
