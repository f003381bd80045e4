#pragma once

// The operator window's keyboard: two fixed keys (Ctrl+Comma opens the operator panel, Ctrl+Q
// quits), the eight configurable shortcuts edited in the operator panel's Keys section, the list
// keys (Backspace removes the selected queued song when the operator wants it, Tab and Shift+Tab
// move the selected singer, Up and Down the selected queued song) and type-to-search (a letter
// or digit with a singer selected opens the Library searching for it). The fixed keys, the
// shortcuts and Tab act before the focused control sees them; the other keys only when the
// focused control left them unhandled. While the operator types in a text field no shortcut but
// the close-overlay one acts. UI thread only.

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>

#include "platform/qt/keys/Shortcuts.h"

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace jexo::desktop {

class Commands;
class DialogGate;
class Lists;
class OverlayController;
class SettingsController;
class StatusSink;

// What the keys act on; every member must be set and outlive the handler.
struct KeyHandlerDeps {
    QWidget* window = nullptr;
    // The operator panel's shortcut boxes, in the order of kShortcuts.
    std::array<QLineEdit*, kShortcutCount> shortcutBoxes{};
    // The three overlays the list keys and type-to-search wait for, and the Library's search
    // box.
    QWidget* libraryOverlay = nullptr;
    QWidget* operatorPanel = nullptr;
    QWidget* diagnosticsOverlay = nullptr;
    QLineEdit* searchBox = nullptr;
    StatusSink* status = nullptr;
    SettingsController* settings = nullptr;
    const DialogGate* dialogs = nullptr;
    OverlayController* overlays = nullptr;
    Commands* commands = nullptr;
    Lists* lists = nullptr;
    // The actions of the fixed keys and the shortcuts that are the window's own.
    std::function<void()> confirmQuit;
    std::function<void()> startStop;
    std::function<void()> showAudience;
    std::function<void()> moveAudienceToNextDisplay;
    std::function<void()> toggleAudienceFullScreen;
    std::function<void()> rebuildLibrary;
};

class KeyHandler : public QObject {
    Q_OBJECT

  public:
    // Connects the eight shortcut boxes and watches the window's keys.
    explicit KeyHandler(KeyHandlerDeps deps);
    ~KeyHandler() override;

    // Fills the shortcut boxes with the stored shortcuts in their canonical forms; stores
    // nothing.
    void loadShortcutSettings();
    // A shortcut box changed: every box is made canonical and stored.
    void onShortcutTextChanged();
    // Runs the first shortcut matching `key` with `modifiers`; true when one acted.
    bool matchShortcut(int key, Qt::KeyboardModifiers modifiers);
    // True while the focus is in a control the operator types text into.
    bool isTextEntryFocused() const;
    // A key the window's content left unhandled; true when it acted.
    bool onRootKeyDown(const QKeyEvent& event);
    // The modifiers a key press was made with, the keypad's aside.
    struct Modifiers {
        bool ctrl;
        bool shift;
        bool alt;
        bool meta;
    };

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool overlaysCollapsed() const;
    // The fixed keys, the shortcuts and Tab, which act wherever the focus is; true when one
    // acted.
    bool takeBeforeControl(const QKeyEvent& event);
    // Tab, Up and Down with no overlay open; true when one acted.
    bool listKey(int key, const Modifiers& down);
    bool runShortcut(Shortcut shortcut);

    KeyHandlerDeps deps_;
    StoredShortcuts stored_;
    bool populating_ = false;
};

}  // namespace jexo::desktop
