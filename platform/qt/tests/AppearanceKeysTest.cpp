/*
 * Checks that theme modes, accents and skin presets are recognised when written all lower case or
 * with only the first letter capitalised. Any other spelling, the empty string included, is
 * unknown and normalises to the kind's default: "system", "blue" or "default".
 */
#include <gtest/gtest.h>

#include "platform/qt/store/AppearanceKeys.h"

namespace jexo::desktop {
namespace {

TEST(AppearanceKeysTest, KnownSpellingsAreLowerCaseOrCapitalised) {
    struct Case {
        const char* text;
        // Each row pairs its spelling with the recogniser and normaliser of its kind through
        // function pointers, so one loop covers all three kinds.
        bool (*isKnown)(const QString&);
        QString (*normalize)(const QString&);
        bool known;
        const char* key;
    };
    // For example, "DARK" is all capitals and so not a known spelling; it normalises to the theme
    // default "system", as "" does.
    const Case cases[] = {
        {"dark", isKnownThemeMode, normalizeThemeMode, true, "dark"},
        {"Light", isKnownThemeMode, normalizeThemeMode, true, "light"},
        {"System", isKnownThemeMode, normalizeThemeMode, true, "system"},
        {"DARK", isKnownThemeMode, normalizeThemeMode, false, "system"},
        {"", isKnownThemeMode, normalizeThemeMode, false, "system"},
        {"Indigo", isKnownAccent, normalizeAccent, true, "indigo"},
        {"teal", isKnownAccent, normalizeAccent, true, "teal"},
        {"Blue", isKnownAccent, normalizeAccent, true, "blue"},
        {"red", isKnownAccent, normalizeAccent, false, "blue"},
        {"Midnight", isKnownSkinPreset, normalizeSkinPreset, true, "midnight"},
        {"stage", isKnownSkinPreset, normalizeSkinPreset, true, "stage"},
        {"Custom", isKnownSkinPreset, normalizeSkinPreset, true, "custom"},
        {"Default", isKnownSkinPreset, normalizeSkinPreset, true, "default"},
        {"cUSTOM", isKnownSkinPreset, normalizeSkinPreset, false, "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(c.isKnown(text), c.known);
        EXPECT_EQ(c.normalize(text), QString::fromUtf8(c.key));
    }
}

}  // namespace
}  // namespace jexo::desktop
