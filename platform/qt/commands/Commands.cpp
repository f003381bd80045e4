#include "platform/qt/commands/Commands.h"

#include <QPushButton>
#include <utility>

#include "platform/qt/event/CommandGuard.h"
#include "platform/qt/event/EventSession.h"

namespace jexo::desktop {

Commands::Commands(CommandsDeps deps, CommandWidgets widgets)
    : deps_(std::move(deps)), widgets_(widgets) {
    connect(deps_.session, &EventSession::undoRedoChanged, this, &Commands::updateUndoRedoLabels);
}

void Commands::undo() {
    runGuarded(*deps_.status, QStringLiteral("Could not undo that action."),
               [this] { deps_.session->undo(); });
}

void Commands::redo() {
    runGuarded(*deps_.status, QStringLiteral("Could not redo that action."),
               [this] { deps_.session->redo(); });
}

void Commands::updateUndoRedoLabels() {
    const EventSession& session = *deps_.session;
    const bool canUndo = !session.undoRecords().empty();
    const bool canRedo = !session.redoRecords().empty();
    widgets_.undo->setEnabled(canUndo);
    widgets_.undoAction->setEnabled(canUndo);
    widgets_.redo->setEnabled(canRedo);
    widgets_.redoAction->setEnabled(canRedo);
    widgets_.undoAction->setText(canUndo ? QStringLiteral("Undo ") + session.undoLabel()
                                         : QStringLiteral("Undo"));
    widgets_.redoAction->setText(canRedo ? QStringLiteral("Redo ") + session.redoLabel()
                                         : QStringLiteral("Redo"));
}

}  // namespace jexo::desktop
