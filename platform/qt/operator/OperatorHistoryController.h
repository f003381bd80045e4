#pragma once

// The road every operator command that changes the event follows: the edit
// guard, the undo boundary around the model change, the commit that records
// one core step and one shell record beside it, the recovery save after the
// action, and undo and redo of one step. A shell record carries what the core step does not: the
// action's label and the selection to restore.
//
// A command reads:
//   if (!history.canEditEvent()) return;            // the guard has reported
//   ... validate; on failure its own message ...
//   UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("move song up"));
//   if (!boundary) return;                           // reported
//   if (!model.change(...)) { setStatus("Could not ..."); return; }  // cancelled
//   const bool ok = history.commitUndoBoundary(std::move(boundary));
//   ... refresh lists ...;
//   history.saveRecoveryAfterAction();
//   if (ok) setStatus("... done.");                  // else the commit reported
//
// UI thread only. Nothing here throws to the caller: refusals and failures
// are false results (or an empty boundary) with the status line already set.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/event/OperatorHistory.h"
#include "core/json/OperationResult.h"
#include "platform/qt/system/Coroutines.h"

namespace jexo::desktop {

class MainWindow;

// An open transaction of the core history with what the shell remembers of
// the moment it opened. Empty (false) when the begin failed or the boundary
// was consumed. Destroying a boundary that is not empty cancels the core
// transaction; whatever the command changed stays in the model.
struct UndoBoundary {
    UndoBoundary() = default;
    UndoBoundary(UndoBoundary&& other) noexcept;
    UndoBoundary& operator=(UndoBoundary&& other) noexcept;
    UndoBoundary(const UndoBoundary&) = delete;
    UndoBoundary& operator=(const UndoBoundary&) = delete;
    ~UndoBoundary();

    explicit operator bool() const { return history != nullptr; }
    // Cancels the open core transaction, if any, and empties the boundary.
    void cancel() noexcept;

    jexo::core::OperatorHistory* history = nullptr;
    bool historyWasReset = false;
    std::uint32_t selectedSingerId = 0;
    std::uint32_t selectedQueueEntryId = 0;
    std::uint32_t selectedHistoryEntryId = 0;
    QString label;
};

// What the shell keeps beside one core undo or redo step: the action's label
// and the selection to restore when the step is applied.
struct ShellHistoryEntry {
    std::uint32_t selectedSingerId = 0;
    std::uint32_t selectedQueueEntryId = 0;
    std::uint32_t selectedHistoryEntryId = 0;
    QString label;
};

// One undoable change to the event, as a command hands it to runEventCommand
// once it has passed the edit guard and validated its input.
struct EventCommand {
    QString label;  // the undo label, a lower-case verb phrase
    // The model change; false when the model refused it.
    std::function<bool()> change;
    QString refusedMessage;  // shown when `change` is refused ("Could not ...")
    QString doneMessage;     // shown when the change was made and recorded
};

class OperatorHistoryController {
  public:
    explicit OperatorHistoryController(MainWindow* window);

    // The edit guard: false, with the reason on the status line, while a
    // media folder change runs or edits are locked.
    bool canEditEvent();

    // Opens a core transaction labelled `label`. A transaction left open
    // elsewhere resets the whole history first; a core history that found
    // the event changed outside it empties the shell lists too. Either marks
    // the boundary historyWasReset. Empty, with the reason on the status line,
    // when no transaction can be opened.
    UndoBoundary beginUndoBoundary(QString label);
    // Closes the boundary. When the core recorded a step, pushes its shell
    // record, empties the redo list, marks recovery unsaved and records a
    // session step. True leaves the status line to the caller; false means it
    // already holds the explanation (the change is kept either way).
    bool commitUndoBoundary(UndoBoundary boundary);

    // Runs the road from the boundary on: boundary, change, commit, the
    // lists refreshed, the recovery saved, and exactly one message. True when
    // the change was made and recorded. Whatever the change throws ends as
    // "Could not " + label + "." on the status line; nothing escapes.
    bool runEventCommand(EventCommand command);

    // Saves the event to the recovery file now. Refused (false, nothing
    // written, the unsaved mark kept) while edits are locked. A current
    // performance other than the remembered one forgets the remembered
    // position first. True clears the unsaved mark; false sets it and puts
    // the retry notice on the status line. Each attempt is a Recovery.Action
    // timing point.
    bool saveRecoveryAfterAction();
    // saveRecoveryAfterAction with the files written on the recovery
    // writer's thread, so that the UI thread only checks the event and puts
    // it into words; the same result, mark and messages once the write is
    // done, unless a save begun meanwhile has had the last word. The caller
    // must check the window again afterwards; the await never ends when the
    // UI thread takes no more work.
    Task<bool> saveRecoveryAfterActionInBackground();

    // Applies the newest core step of `entry`'s list backwards (undo) or
    // forwards (redo), then refreshes the lists and restores the entry's
    // selection; then stores the selection found before into `entry`, so
    // that applying it the other way restores that. False, with the reason on
    // the status line, when the core refuses or something fails (the history
    // is reset then). The caller moves the entry between the lists.
    bool applyUndoRedo(ShellHistoryEntry& entry, bool redo);

    // Drops entries from the front of each list while it holds more entries
    // than the core history has steps; true when a list changed.
    bool syncShellHistoryWithCore();
    // Captions and enables the two Undo and the two Redo controls.
    void updateUndoRedoLabels();
    // Forgets every step of the core history and both shell lists.
    void resetHistory();
    // Forgets what redo could take again, in the core history and the shell
    // redo list, as a new action does; the captions follow.
    void clearRedoHistory();

    // Runs a JSON operation against the window's event and core history, and
    // keeps the shell lists in step with what it did to the history: a step
    // it recorded gets a shell entry (named after the operation), its undo or
    // redo moves the newest entry across, a cleared history empties them.
    jexo::core::OperationResult runJsonOperation(const jexo::core::OperationRequest& request);

    std::vector<ShellHistoryEntry> shellUndoList;
    std::vector<ShellHistoryEntry> shellRedoList;

  private:
    // The steps of a recovery save before the write: false, with its timing
    // point, while edits are locked; else the remembered position brought up
    // to date and the save counted.
    bool beginRecoverySave();
    // The steps after the write `saved` begun at `start` as save number
    // `serial`: its timing point, then the unsaved mark and the messages
    // unless a later save has begun. Returns `saved`.
    bool finishRecoverySave(bool saved, std::chrono::steady_clock::time_point start,
                            std::uint64_t serial);

    // Puts a failed boundary's consequences in place: history reset, recovery
    // unsaved, `message` on the status line.
    void failCommit(UndoBoundary& boundary, const QString& message);

    MainWindow* window_;
    // Recovery saves begun so far.
    std::uint64_t recoverySaveSerial_ = 0;
};

}  // namespace jexo::desktop
