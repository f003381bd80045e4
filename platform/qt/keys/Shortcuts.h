#pragma once

// The eight configurable keyboard shortcuts: how a shortcut text ("ctrl + shift + a") is parsed
// into one canonical form ("Ctrl+Shift+A"), their setting keys and defaults, and the stored
// shortcuts as the settings file's durable strings keep them. A text that does not parse falls
// back to its shortcut's default. Nothing here throws. UI thread only.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace jexo::desktop {

// A parsed shortcut text.
struct ShortcutSpec {
    // The Qt key (Qt::Key); 0 = none.
    int key = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    // The canonical form, for example "Ctrl+Shift+A"; empty when invalid.
    QString displayText;
    bool valid = false;
};

// The shortcuts in the order of their boxes, of storage and (the close-overlay one aside, which
// is tried first) of matching.
enum class Shortcut {
    OpenLibrary,
    PlayPause,
    AudienceShow,
    AudienceNextDisplay,
    AudienceFullScreen,
    RebuildLibrary,
    Diagnostics,
    CloseOverlay,
};
inline constexpr int kShortcutCount = 8;

struct ShortcutDefinition {
    Shortcut shortcut;
    // The setting key, also the name of its durable string.
    QString key;
    QString defaultText;
    // The action's name as the operator panel labels its box.
    QString action;
};
extern const std::array<ShortcutDefinition, kShortcutCount> kShortcuts;

// The window's fixed keys, which are tried before every shortcut: a shortcut on one of them
// never acts.
struct FixedKey {
    // Its canonical shortcut text.
    QString displayText;
    QString action;
};
extern const std::array<FixedKey, 2> kFixedKeys;

// Trimmed of spaces, tabs, CR and LF at both ends, then upper-cased.
QString shortcutTokenUpper(const QString& token);
// The key an upper-cased token names: a letter, a digit, "SPACE", "ESC" or "ESCAPE", "," or
// "COMMA", "F1" to "F12"; nothing for any other token.
std::optional<int> canonicalKeyToken(const QString& upperToken);
// The display name of a key of that table; empty for any other key.
QString keyDisplayName(int key);
// Parses `text` (the default when empty): tokens split at "+", modifiers CTRL or CONTROL,
// SHIFT, ALT, and one key (a later key replaces an earlier one). Valid with a key and Ctrl or
// Alt, or Esc alone; anything else gives `defaultText` parsed once more without a further
// fallback, or the invalid result when that is empty too.
ShortcutSpec normalizeShortcutText(const QString& text, const QString& defaultText);

// The stored shortcuts, each parsed with its default. They are read from the settings file once
// and again only when its last-write time changes or durable strings wait for the file writer, so
// an edit of the file or of a shortcut box takes effect at the next key press without every key
// press reading the file.
class StoredShortcuts {
  public:
    const ShortcutSpec& operator[](Shortcut shortcut);

  private:
    bool read_ = false;
    std::optional<std::int64_t> writeTime_;
    std::array<ShortcutSpec, kShortcutCount> specs_;
};

}  // namespace jexo::desktop
