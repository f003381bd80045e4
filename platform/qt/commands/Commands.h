#pragma once

// The commands feature: what the operator does to the event from buttons,
// keys and menus (singers, queues, performances, singer states, Undo and
// Redo, a new event). Each command reads the selection through the lists,
// walks the session's command road, asks through the one-dialog gate and
// ends with one status message; a failure none of its branches foresaw is
// caught at the command and becomes that message. The feature also keeps
// the Undo and Redo buttons enabled and captioned after the history. UI
// thread only.

#include <QObject>

#include "platform/qt/commands/CommandsDeps.h"
#include "platform/qt/commands/NewEvent.h"
#include "platform/qt/commands/PerformanceCommands.h"
#include "platform/qt/commands/QueueCommands.h"
#include "platform/qt/commands/RotationController.h"
#include "platform/qt/commands/SingerCommands.h"

namespace jexo::desktop {

class Commands : public QObject {
    Q_OBJECT

  public:
    // Captions Undo and Redo whenever the history changes.
    Commands(CommandsDeps deps, CommandWidgets widgets);

    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    SingerCommands& singers() { return singers_; }
    QueueCommands& queue() { return queue_; }
    PerformanceCommands& performances() { return performances_; }
    RotationController& rotation() { return rotation_; }
    NewEvent& newEvent() { return newEvent_; }

    // Undo and Redo of the session's history (see EventSession::undo).
    void undo();
    void redo();
    // Enables Undo and Redo and captions their twins with the labels of the
    // newest steps.
    void updateUndoRedoLabels();

  private:
    const CommandsDeps deps_;
    const CommandWidgets widgets_;
    SingerCommands singers_{deps_, widgets_};
    QueueCommands queue_{deps_, widgets_};
    PerformanceCommands performances_{deps_};
    RotationController rotation_{deps_};
    NewEvent newEvent_{deps_};
};

}  // namespace jexo::desktop
