#pragma once

// The operator appearance keys as stored in the settings files: theme mode,
// accent and skin preset. Each is accepted in its lower-case or capitalised
// form and kept in lower case.

#include <QString>

namespace jexo::desktop {

// True for exactly "system", "light", "dark" or their capitalised forms.
bool isKnownThemeMode(const QString& text);
// True for exactly "blue", "indigo", "teal" or their capitalised forms.
bool isKnownAccent(const QString& text);
// True for exactly "default", "midnight", "stage", "custom" or their
// capitalised forms.
bool isKnownSkinPreset(const QString& text);

// "light" or "dark" for their known forms, "system" for anything else.
QString normalizeThemeMode(const QString& text);
// "indigo" or "teal" for their known forms, "blue" for anything else.
QString normalizeAccent(const QString& text);
// "midnight", "stage" or "custom" for their known forms, "default" for
// anything else.
QString normalizeSkinPreset(const QString& text);

}  // namespace jexo::desktop
