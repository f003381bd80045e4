#pragma once

// The operator's preferences as the program holds them while it runs: how
// START/STOP and going live behave, the confirmations, the look of the
// window and the common filename word limit of the library search. A plain
// value: the settings feature owns the one in force, fills it from the
// stores at start-up and changes it through its setters, the settings panel
// and the apply of an edited settings file; every other concern reads it.
// Whether diagnostics are on is kept by the timing points.

#include <QHash>
#include <QString>
#include <cstdint>

namespace jexo::desktop {

struct Preferences {
    // START/STOP acts on the second of two activations.
    bool doubleClickRequiredForPlayStop = true;
    // A singer whose performance goes live moves to the bottom of the rotation.
    bool moveSingerToBottomWhenLive = false;
    // Pro mode lets a song be queued again without asking, from the phones too.
    bool proMode = true;
    bool backspaceDeletesQueueItem = false;
    // Quitting asks "Quit Jexo?" first.
    bool quitProtectionEnabled = true;
    QString commandLabelMode = QStringLiteral("both");
    QString themeMode = QStringLiteral("system");
    QString accent = QStringLiteral("blue");
    QString skinPreset = QStringLiteral("default");
    QHash<QString, QString> customSkinColors;
    std::int32_t applicationFontSize = 14;
    // 0 until the settings file or the local settings give one.
    std::uint64_t commonFilenameWordLimit = 0;
};

}  // namespace jexo::desktop
