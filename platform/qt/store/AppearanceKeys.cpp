/*
 * Turns appearance text read from settings into lower-case keys. Three fixed key lists each feed
 * matchKey. The isKnown functions report whether a match was found, and the normalize functions
 * replace a miss with a fixed default.
 */
#include "platform/qt/store/AppearanceKeys.h"

#include <initializer_list>

namespace jexo::desktop {
namespace {

// The lower-case key among `keys` that `text` spells in lower case or with a
// capital first letter; empty when none does.
QString matchKey(const QString& text, std::initializer_list<const char16_t*> keys) {
    // Only the exact lower-case or first-letter-capitalised spelling matches: "Dark" gives "dark",
    // while "DARK" or " dark" gives nothing.
    for (const char16_t* key : keys) {
        const QString lower = QString::fromUtf16(key);
        QString capitalised = lower;
        // Every key in the lists is non-empty, so index 0 exists.
        capitalised[0] = capitalised[0].toUpper();
        if (text == lower || text == capitalised) return lower;
    }
    return {};
}

QString themeKey(const QString& text) { return matchKey(text, {u"system", u"light", u"dark"}); }

QString accentKey(const QString& text) { return matchKey(text, {u"blue", u"indigo", u"teal"}); }

QString skinPresetKey(const QString& text) {
    return matchKey(text, {u"default", u"midnight", u"stage", u"custom"});
}

// An empty key means no match was found, so the fallback is used.
QString orDefault(const QString& key, const char16_t* fallback) {
    return key.isEmpty() ? QString::fromUtf16(fallback) : key;
}

}  // namespace

bool isKnownThemeMode(const QString& text) { return !themeKey(text).isEmpty(); }

bool isKnownAccent(const QString& text) { return !accentKey(text).isEmpty(); }

bool isKnownSkinPreset(const QString& text) { return !skinPresetKey(text).isEmpty(); }

QString normalizeThemeMode(const QString& text) { return orDefault(themeKey(text), u"system"); }

QString normalizeAccent(const QString& text) { return orDefault(accentKey(text), u"blue"); }

QString normalizeSkinPreset(const QString& text) {
    return orDefault(skinPresetKey(text), u"default");
}

}  // namespace jexo::desktop
