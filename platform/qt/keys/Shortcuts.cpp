/*
 * Parses shortcut texts into one canonical ShortcutSpec and keeps the stored shortcuts parsed.
 * normalizeShortcutText splits a text at "+" and passes each token through shortcutTokenUpper. It
 * takes modifier words itself and leaves the key to canonicalKeyToken, then rebuilds the display
 * text with keyDisplayName in the fixed order Ctrl, Shift, Alt, key. StoredShortcuts::operator[]
 * reparses all eight shortcuts from the durable strings when the settings file's write time moves
 * or strings wait for the writer, and otherwise returns the parsed specs it already holds.
 */
#include "platform/qt/keys/Shortcuts.h"

#include <QStringList>
#include <cstdlib>
#include <string>

#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/SettingsFile.h"

namespace jexo::desktop {

// The entries must stay in the enum's order: StoredShortcuts fills its slots by table index but
// reads them by enum value.
const std::array<ShortcutDefinition, kShortcutCount> kShortcuts = {{
    {Shortcut::OpenLibrary, QStringLiteral("shortcutOpenLibrary"), QStringLiteral("Ctrl+L"),
     QStringLiteral("Open library")},
    {Shortcut::PlayPause, QStringLiteral("shortcutPlayPause"), QStringLiteral("Ctrl+Space"),
     QStringLiteral("START/STOP")},
    {Shortcut::AudienceShow, QStringLiteral("shortcutAudienceShow"), QStringLiteral("Ctrl+Shift+A"),
     QStringLiteral("Show audience")},
    {Shortcut::AudienceNextDisplay, QStringLiteral("shortcutAudienceNextDisplay"),
     QStringLiteral("Ctrl+Shift+M"), QStringLiteral("Audience to next display")},
    {Shortcut::AudienceFullScreen, QStringLiteral("shortcutAudienceFullScreen"),
     QStringLiteral("Ctrl+Shift+F"), QStringLiteral("Audience full screen")},
    {Shortcut::RebuildLibrary, QStringLiteral("shortcutRebuildLibrary"),
     QStringLiteral("Ctrl+Shift+R"), QStringLiteral("Rebuild library index")},
    {Shortcut::Diagnostics, QStringLiteral("shortcutDiagnostics"), QStringLiteral("Ctrl+Shift+D"),
     QStringLiteral("Diagnostics")},
    {Shortcut::CloseOverlay, QStringLiteral("shortcutCloseOverlay"), QStringLiteral("Esc"),
     QStringLiteral("Close panel")},
}};

// Written as normalizeShortcutText renders them, so Ctrl with the comma key reads "Ctrl+," here,
// not "Ctrl+Comma".
const std::array<FixedKey, 2> kFixedKeys = {{
    {QStringLiteral("Ctrl+,"), QStringLiteral("Settings")},
    {QStringLiteral("Ctrl+Q"), QStringLiteral("Quit")},
}};

namespace {

// Only these four count as blank; any other space character stays in the token, so the token then
// matches no name and fails to parse.
bool isTokenBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Qt's codes for letters and digits equal their upper-case ASCII codes, which canonicalKeyToken
// and keyDisplayName rely on when they compare against 'A' to 'Z' and '0' to '9'.
constexpr int kKeySpace = Qt::Key_Space;
constexpr int kKeyComma = Qt::Key_Comma;
constexpr int kKeyEscape = Qt::Key_Escape;
constexpr int kKeyF1 = Qt::Key_F1;

// The number after "F", read as the C library reads a decimal integer: leading blanks and a
// sign allowed, trailing characters ignored.
std::optional<int> functionKeyNumber(const QString& rest) {
    const std::string text = rest.toStdString();
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // An end still at the start means no digits at all. "F05" gives 5, "F1X" gives 1, and "F13" or
    // "F-3" give nothing.
    if (end == text.c_str() || number < 1 || number > 12) return std::nullopt;
    return static_cast<int>(number);
}

}  // namespace

QString shortcutTokenUpper(const QString& token) {
    qsizetype begin = 0;
    qsizetype end = token.size();
    while (begin < end && isTokenBlank(token[begin])) ++begin;
    while (end > begin && isTokenBlank(token[end - 1])) --end;
    // Only the ends are trimmed: "  ctrl " becomes "CTRL", but "F 5" keeps its inner space.
    return token.sliced(begin, end - begin).toUpper();
}

std::optional<int> canonicalKeyToken(const QString& upperToken) {
    if (upperToken.size() == 1) {
        const QChar c = upperToken[0];
        // The character's code is returned as the Qt key, so "A" gives Qt::Key_A.
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return c.unicode();
        if (c == u',') return kKeyComma;
    }
    if (upperToken == u"SPACE") return kKeySpace;
    if (upperToken == u"ESC" || upperToken == u"ESCAPE") return kKeyEscape;
    if (upperToken == u"COMMA") return kKeyComma;
    if (upperToken.size() >= 2 && upperToken[0] == u'F') {
        if (const std::optional<int> n = functionKeyNumber(upperToken.sliced(1))) {
            // F1 to F12 are consecutive in Qt::Key, so "F5" gives Qt::Key_F1 + 4.
            return kKeyF1 + *n - 1;
        }
    }
    return std::nullopt;
}

QString keyDisplayName(int key) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return QString(QChar(key));
    if (key == kKeySpace) return QStringLiteral("Space");
    if (key == kKeyEscape) return QStringLiteral("Esc");
    if (key == kKeyComma) return QStringLiteral(",");
    // The inverse of canonicalKeyToken's F-key mapping: Qt::Key_F1 + 4 shows as "F5".
    if (key >= kKeyF1 && key < kKeyF1 + 12) return u'F' + QString::number(key - kKeyF1 + 1);
    return {};
}

ShortcutSpec normalizeShortcutText(const QString& text, const QString& defaultText) {
    // Only an empty text falls to the default here; a non-empty text that fails to parse reaches
    // the default further down.
    const QString& source = text.isEmpty() ? defaultText : text;
    if (source.isEmpty()) return {};
    QStringList tokens = source.split(u'+');
    // A text ending in "+" gives no empty last token.
    if (source.endsWith(u'+')) tokens.removeLast();
    ShortcutSpec spec;
    bool parsed = true;
    for (const QString& raw : tokens) {
        const QString token = shortcutTokenUpper(raw);
        if (token == u"CTRL" || token == u"CONTROL") {
            spec.ctrl = true;
        } else if (token == u"SHIFT") {
            spec.shift = true;
        } else if (token == u"ALT") {
            spec.alt = true;
        } else if (const std::optional<int> key = canonicalKeyToken(token)) {
            spec.key = *key;
        } else {
            parsed = false;
            break;
        }
    }
    // Example: "Shift+A" has neither Ctrl nor Alt and falls back; "Esc" alone passes, and so does
    // "Shift+Esc". "Ctrl+" leaves no key token and falls back because the key stays 0.
    if (!parsed || spec.key == 0 || (spec.key != kKeyEscape && !spec.ctrl && !spec.alt)) {
        // The second call gets an empty default, so the fallback goes one level deep at most. A
        // default that is itself invalid gives the invalid spec.
        return defaultText.isEmpty() ? ShortcutSpec() : normalizeShortcutText(defaultText, {});
    }
    QStringList parts;
    if (spec.ctrl) parts.append(QStringLiteral("Ctrl"));
    if (spec.shift) parts.append(QStringLiteral("Shift"));
    if (spec.alt) parts.append(QStringLiteral("Alt"));
    parts.append(keyDisplayName(spec.key));
    // The order of the typed tokens is lost: "alt+shift+ctrl+f5" becomes "Ctrl+Shift+Alt+F5".
    spec.displayText = parts.join(u'+');
    spec.valid = true;
    return spec;
}

const ShortcutSpec& StoredShortcuts::operator[](Shortcut shortcut) {
    // The time is taken before the file is read, so a write that lands during the read leaves a
    // mismatch and causes another read on the next call.
    const std::optional<std::int64_t> writeTime = settingsFileWriteTicks();
    // Texts handed to the file writer change no file time until written.
    if (!read_ || writeTime != writeTime_ || durableStringsWaiting()) {
        // A file that cannot be read gives every shortcut its default.
        DurableStringMap stored;
        loadDurableStrings(stored);
        for (int i = 0; i < kShortcutCount; ++i) {
            // An empty stored text parses as the shortcut's default.
            specs_[i] =
                normalizeShortcutText(stored.value(kShortcuts[i].key), kShortcuts[i].defaultText);
        }
        read_ = true;
        writeTime_ = writeTime;
    }
    return specs_[static_cast<int>(shortcut)];
}

}  // namespace jexo::desktop
