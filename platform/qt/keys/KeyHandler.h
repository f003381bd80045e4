#pragma once

// The operator window's keyboard: the fixed keys (Ctrl+Comma opens the operator panel, Ctrl+Q
// quits, also from the audience window), the eight configurable shortcuts edited in the operator
// panel's Keys section, Ctrl+Z to undo and Ctrl+Shift+Z or Ctrl+Y to redo (unless a shortcut
// takes them), the list keys (Backspace removes the selected queued song when the operator wants
// it, Tab and Shift+Tab move the selected singer while the rotation list has the focus, Up and
// Down the selected queued song), Enter on a Library row to queue it, and type-to-search (a
// letter or digit with a singer selected opens the Library searching for it). The fixed keys,
// the shortcuts, undo and redo, Tab, Enter on a Library row and the letters typed into a list
// act before the focused control sees them; the other keys only when the focused control left
// them unhandled. While the operator types in a text field no shortcut but the close-overlay one
// acts, and undo and redo are the field's own. UI thread only.

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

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
    // Tab moves the selected singer only while this list has the focus.
    QWidget* rotationList = nullptr;
    // The lists whose letters search the Library instead of their own rows (the rotation, the
    // queue and the history).
    std::vector<QWidget*> searchingLists;
    // Enter on its row queues the song.
    QWidget* libraryResults = nullptr;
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
    // The audience window once it is made, else null; Ctrl+Q quits from it too.
    std::function<const QWidget*()> audienceWindow;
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
    // The operator finished editing a shortcut box: every box is made canonical (a text that
    // does not parse becomes its default) and stored. A box's new shortcut that a fixed key or
    // another box holds is refused: the box shows its shortcut in force again, and the status
    // line names the action that holds the keys.
    void onShortcutEdited();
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
    // The keys that act before the control `target` that receives them sees them; true when
    // one acted.
    bool takeBeforeControl(const QWidget& target, const QKeyEvent& event);
    // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y outside a text field; true when one acted.
    bool undoRedoKey(int key, const Modifiers& down);
    // Tab (with the rotation list focused), Up and Down with no overlay open; true when one
    // acted.
    bool listKey(int key, const Modifiers& down);
    // A letter or digit that opens the Library searching for it; true when it did.
    bool typeToSearch(int key, const Modifiers& down);
    bool runShortcut(Shortcut shortcut);
    // The action other than the box at `index` that holds `spec`: a fixed key's or another
    // box's; empty when none does.
    QString actionHolding(const ShortcutSpec& spec, int index) const;

    KeyHandlerDeps deps_;
    StoredShortcuts stored_;
    bool populating_ = false;
};

}  // namespace jexo::desktop
