#include "platform/qt/keys/KeyHandler.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>
#include <utility>

#include "platform/qt/appearance/OverlayController.h"
#include "platform/qt/appearance/SettingsController.h"
#include "platform/qt/commands/Commands.h"
#include "platform/qt/event/DialogGate.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/store/DurableStrings.h"

namespace jexo::desktop {
namespace {

KeyHandler::Modifiers modifiersOf(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::ShiftModifier),
            m.testFlag(Qt::AltModifier), m.testFlag(Qt::MetaModifier)};
}

// Shift+Tab arrives as its own key.
int keyOf(const QKeyEvent& event) {
    return event.key() == Qt::Key_Backtab ? static_cast<int>(Qt::Key_Tab) : event.key();
}

Qt::KeyboardModifiers modifiersOf(const QKeyEvent& event) {
    Qt::KeyboardModifiers modifiers = event.modifiers();
    if (event.key() == Qt::Key_Backtab) modifiers |= Qt::ShiftModifier;
    return modifiers;
}

// The character a key types into the Library search: a letter (lower case unless Shift is
// down) or a digit, the keypad's included; nothing for any other key.
QChar searchCharacter(int key, bool shift) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter(key);
        return shift ? letter : letter.toLower();
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QChar(key);
    return {};
}

}  // namespace

KeyHandler::KeyHandler(KeyHandlerDeps deps) : deps_(std::move(deps)) {
    // A shortcut is typed key by key ("C", "Ct", ... "Ctrl+K"): it is read once the operator
    // is done with the box (Enter or the focus leaving it), not at every key.
    for (QLineEdit* box : deps_.shortcutBoxes) {
        connect(box, &QLineEdit::editingFinished, this, &KeyHandler::onShortcutEdited);
    }
    // Every key press in the window passes here, also before the focused control sees it.
    qApp->installEventFilter(this);
}

KeyHandler::~KeyHandler() { qApp->removeEventFilter(this); }

void KeyHandler::loadShortcutSettings() {
    populating_ = true;
    const std::array<QLineEdit*, kShortcutCount>& shown = deps_.shortcutBoxes;
    for (int i = 0; i < kShortcutCount; ++i) {
        shown[i]->setText(stored_[kShortcuts[i].shortcut].displayText);
    }
    populating_ = false;
}

void KeyHandler::onShortcutEdited() {
    if (!deps_.settings->loaded() || populating_) return;
    const std::array<QLineEdit*, kShortcutCount>& shown = deps_.shortcutBoxes;
    // Two actions on one shortcut leave one of them out of the keyboard's reach. Every box is
    // looked at: the one whose editing ended need not be the only one changed.
    QString refusal;
    for (int i = 0; i < kShortcutCount; ++i) {
        const ShortcutSpec typed =
            normalizeShortcutText(shown[i]->text(), kShortcuts[i].defaultText);
        const QString inForce = stored_[kShortcuts[i].shortcut].displayText;
        if (typed.displayText == inForce) continue;
        if (const QString holder = actionHolding(typed, i); !holder.isEmpty()) {
            shown[i]->setText(inForce);
            refusal = QStringLiteral("%1 is already the shortcut for %2; %3 keeps %4.")
                          .arg(typed.displayText, holder, kShortcuts[i].action, inForce);
        }
    }
    DurableStringMap texts;
    for (int i = 0; i < kShortcutCount; ++i) {
        const ShortcutSpec spec =
            normalizeShortcutText(shown[i]->text(), kShortcuts[i].defaultText);
        // A refused text shows the default in force instead.
        if (shown[i]->text() != spec.displayText) shown[i]->setText(spec.displayText);
        texts.insert(kShortcuts[i].key, spec.displayText);
    }
    deps_.settings->storeDurableStrings(texts, [status = deps_.status](bool stored) {
        if (!stored) {
            status->setStatus(
                QStringLiteral("The keyboard shortcuts changed for this session, "
                               "but Jexo could not retain every value."));
        }
    });
    if (!refusal.isEmpty()) deps_.status->setStatus(refusal);
}

QString KeyHandler::actionHolding(const ShortcutSpec& spec, int index) const {
    for (const FixedKey& fixed : kFixedKeys) {
        if (fixed.displayText == spec.displayText) return fixed.action;
    }
    for (int i = 0; i < kShortcutCount; ++i) {
        if (i == index) continue;
        const ShortcutSpec other =
            normalizeShortcutText(deps_.shortcutBoxes[i]->text(), kShortcuts[i].defaultText);
        if (other.displayText == spec.displayText) return kShortcuts[i].action;
    }
    return {};
}

bool KeyHandler::matchShortcut(int key, Qt::KeyboardModifiers modifiers) {
    const Modifiers down = modifiersOf(modifiers);
    const auto matches = [&](Shortcut shortcut) {
        const ShortcutSpec& spec = stored_[shortcut];
        return spec.valid && spec.key == key && spec.ctrl == down.ctrl &&
               spec.shift == down.shift && spec.alt == down.alt && !down.meta;
    };
    if (matches(Shortcut::CloseOverlay)) {
        return !deps_.dialogs->isOpen() && deps_.overlays->closeOpenOverlay();
    }
    // No other shortcut acts while the operator types.
    if (isTextEntryFocused()) return false;
    for (const ShortcutDefinition& definition : kShortcuts) {
        if (definition.shortcut != Shortcut::CloseOverlay && matches(definition.shortcut)) {
            return runShortcut(definition.shortcut);
        }
    }
    return false;
}

bool KeyHandler::runShortcut(Shortcut shortcut) {
    switch (shortcut) {
        case Shortcut::OpenLibrary:
            deps_.overlays->openLibraryOverlay();
            break;
        case Shortcut::PlayPause:
            deps_.startStop();
            break;
        case Shortcut::AudienceShow:
            deps_.showAudience();
            break;
        case Shortcut::AudienceNextDisplay:
            deps_.moveAudienceToNextDisplay();
            break;
        case Shortcut::AudienceFullScreen:
            deps_.toggleAudienceFullScreen();
            break;
        case Shortcut::RebuildLibrary:
            deps_.rebuildLibrary();
            break;
        case Shortcut::Diagnostics:
            deps_.overlays->openDiagnosticsOverlay();
            break;
        case Shortcut::CloseOverlay:
            return deps_.overlays->closeOpenOverlay();
    }
    return true;
}

bool KeyHandler::isTextEntryFocused() const {
    const QWidget* focused = deps_.window->focusWidget();
    if (focused == nullptr) return false;
    if (const auto* combo = qobject_cast<const QComboBox*>(focused)) return combo->isEditable();
    return qobject_cast<const QLineEdit*>(focused) != nullptr ||
           qobject_cast<const QTextEdit*>(focused) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(focused) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(focused) != nullptr;
}

bool KeyHandler::overlaysCollapsed() const {
    return deps_.libraryOverlay->isHidden() && deps_.operatorPanel->isHidden() &&
           deps_.diagnosticsOverlay->isHidden();
}

bool KeyHandler::takeBeforeControl(const QWidget& target, const QKeyEvent& event) {
    const int key = keyOf(event);
    const Qt::KeyboardModifiers modifiers = modifiersOf(event);
    const Modifiers down = modifiersOf(modifiers);
    if (key == Qt::Key_Comma && down.ctrl) {
        deps_.overlays->onOpenPanelClicked();
        return true;
    }
    if (key == Qt::Key_Q && down.ctrl) {
        deps_.confirmQuit();
        return true;
    }
    if (matchShortcut(key, modifiers)) return true;
    if (undoRedoKey(key, down)) return true;
    // Tab moves a singer only from the rotation list (listKey); elsewhere it moves the focus.
    if (key == Qt::Key_Tab) return listKey(key, down);
    if (&target == deps_.libraryResults && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !down.ctrl && !down.alt && !down.shift && !down.meta) {
        deps_.commands->queue().onQueueSongClicked();
        return true;
    }
    // A list would take the letters for a search of its own rows.
    const auto& lists = deps_.searchingLists;
    return std::find(lists.begin(), lists.end(), &target) != lists.end() && typeToSearch(key, down);
}

bool KeyHandler::undoRedoKey(int key, const Modifiers& down) {
    if (!down.ctrl || down.alt || down.meta || isTextEntryFocused()) return false;
    if (key == Qt::Key_Z && !down.shift) {
        deps_.commands->undo();
        return true;
    }
    if (key == Qt::Key_Z || (key == Qt::Key_Y && !down.shift)) {
        deps_.commands->redo();
        return true;
    }
    return false;
}

bool KeyHandler::listKey(int key, const Modifiers& down) {
    if (!overlaysCollapsed() || down.ctrl || down.alt || down.meta) return false;
    switch (key) {
        case Qt::Key_Tab:
            if (!deps_.rotationList->hasFocus()) return false;
            if (down.shift) {
                deps_.commands->singers().moveSingerUp();
            } else {
                deps_.commands->singers().moveSingerDown();
            }
            return true;
        case Qt::Key_Up:
            deps_.commands->queue().moveQueuedSongUp();
            return true;
        case Qt::Key_Down:
            deps_.commands->queue().moveQueuedSongDown();
            return true;
        default:
            return false;
    }
}

bool KeyHandler::typeToSearch(int key, const Modifiers& down) {
    const QChar typed = searchCharacter(key, down.shift);
    if (typed.isNull() || !overlaysCollapsed() || down.ctrl || down.alt || down.meta ||
        deps_.lists->selectedSingerId() == 0 || isTextEntryFocused()) {
        return false;
    }
    deps_.searchBox->clear();
    deps_.overlays->openLibraryOverlay();
    deps_.searchBox->setText(typed);
    deps_.searchBox->setCursorPosition(1);
    return true;
}

bool KeyHandler::onRootKeyDown(const QKeyEvent& event) {
    if (takeBeforeControl(*deps_.window, event)) return true;
    const int key = keyOf(event);
    const Modifiers down = modifiersOf(modifiersOf(event));
    if (key == Qt::Key_Backspace) {
        if (!deps_.settings->preferences().backspaceDeletesQueueItem || isTextEntryFocused() ||
            !overlaysCollapsed() || down.ctrl || down.alt || down.shift ||
            !deps_.lists->hasVisibleQueueSelection()) {
            return false;
        }
        deps_.commands->queue().removeQueuedSong();
        return true;
    }
    return listKey(key, down) || typeToSearch(key, down);
}

bool KeyHandler::eventFilter(QObject* watched, QEvent* event) {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (event->type() != QEvent::KeyPress || widget == nullptr) {
        return QObject::eventFilter(watched, event);
    }
    const QKeyEvent& key = *static_cast<const QKeyEvent*>(event);
    if (widget->window() != deps_.window) {
        // The room's window takes no keys of the operator's but the quit key: a host who
        // clicked into it can still close the event.
        const QWidget* audience = deps_.audienceWindow ? deps_.audienceWindow() : nullptr;
        if (audience == nullptr || widget->window() != audience || key.key() != Qt::Key_Q ||
            !key.modifiers().testFlag(Qt::ControlModifier)) {
            return QObject::eventFilter(watched, event);
        }
        deps_.confirmQuit();
        return true;
    }
    // A key that reached the window itself was left unhandled by its content. On its way there
    // the keys that must not reach a control are taken first: a focused button would take
    // Ctrl+Space for a press, Tab would move the focus from the rotation list, and a list would
    // search its own rows for a letter.
    const bool acted =
        watched == deps_.window ? onRootKeyDown(key) : takeBeforeControl(*widget, key);
    return acted || QObject::eventFilter(watched, event);
}

}  // namespace jexo::desktop
