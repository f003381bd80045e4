#pragma once

// The event on the UI thread: the event model, the core operator history
// with a thin record of label and selection beside each of its steps, the
// lock state that keeps edits out, the event's media folder, and the road
// every operator command that changes the event follows. The window owns one
// and hands it to the features.
//
// A command reads:
//   if (!session.canEditEvent()) return;            // the guard has reported
//   ... validate; on failure its own message ...
//   UndoBoundary boundary = session.beginUndoBoundary(QStringLiteral("move song up"));
//   if (!boundary) return;                           // reported
//   if (!session.model().change(...)) { status.setStatus("Could not ..."); return; }
//   const bool ok = session.commitUndoBoundary(std::move(boundary));
//   ... refresh lists ...;
//   session.recovery().saveAfterAction();
//   if (ok) status.setStatus("... done.");           // else the commit reported
// or hands the change to runEventCommand, which walks the same road.
//
// UI thread only, except folderChangeRunning(), which any thread may read.
// Nothing here throws to the caller: refusals and failures are false results
// (or an empty boundary) with the status line already set.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/event/EventModel.h"
#include "core/event/OperatorHistory.h"
#include "core/json/OperationResult.h"
#include "platform/qt/event/RecoverySaver.h"

namespace jexo::desktop {

// The id of the event's current performance; 0 when there is none.
std::uint32_t currentEntryId(const jexo::core::EventModel& model);

class SelectionIds;
class StatusSink;
class Timings;
class UiDispatcher;

// An open transaction of the core history with what the session remembers of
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

// What the session keeps beside one core undo or redo step: the action's
// label and the selection to restore when the step is applied.
struct StepRecord {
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

class EventSession : public QObject {
    Q_OBJECT

  public:
    // `status` takes every message of the road, `selection` is read when a
    // boundary opens and restored after an undo or redo, `timings` and
    // `dispatcher` go to the recovery saver. All must outlive the session.
    EventSession(StatusSink& status, SelectionIds& selection, Timings& timings,
                 UiDispatcher* dispatcher);

    // The event. Operator changes go through the road below; a change made
    // outside it (a recovery load, a library replacement) makes the history
    // start afresh at its next use.
    jexo::core::EventModel& model() { return model_; }
    const jexo::core::EventModel& model() const { return model_; }
    // The core history, for its counts and sizes.
    const jexo::core::OperatorHistory& history() const { return history_; }
    RecoverySaver& recovery() { return recovery_; }
    const RecoverySaver& recovery() const { return recovery_; }

    // The media folder of the event in UTF-8; empty when none is chosen.
    const std::string& mediaFolder() const { return mediaFolder_; }
    void setMediaFolder(std::string folder) { mediaFolder_ = std::move(folder); }
    // Edits are locked while a recovered event waits to be reconnected to
    // its original media: no command may change it and no save may write it.
    bool editsLocked() const { return editsLocked_; }
    void setEditsLocked(bool locked) { editsLocked_ = locked; }
    // The recovered event waits for its media folder.
    bool awaitsMediaFolder() const { return awaitsMediaFolder_; }
    void setAwaitsMediaFolder(bool awaits) { awaitsMediaFolder_ = awaits; }
    // A library read that replaces the media folder's songs is running.
    bool folderChangeRunning() const { return folderChangeRunning_.load(); }
    void setFolderChangeRunning(bool running) { folderChangeRunning_.store(running); }

    // The edit guard: false, with the reason on the status line, while a
    // media folder change runs or edits are locked.
    bool canEditEvent();

    // Opens a core transaction labelled `label`. A transaction left open
    // elsewhere resets the whole history first; a core history that found
    // the event changed outside it empties the records too. Either marks the
    // boundary historyWasReset. Empty, with the reason on the status line,
    // when no transaction can be opened.
    UndoBoundary beginUndoBoundary(QString label);
    // Closes the boundary. When the core recorded a step, keeps its record,
    // forgets what redo could take again, marks recovery unsaved and emits
    // stepRecorded. True leaves the status line to the caller; false means it
    // already holds the explanation (the change is kept either way).
    bool commitUndoBoundary(UndoBoundary boundary);
    // Runs the road from the boundary on: boundary, change, commit,
    // eventChanged, the recovery save, and exactly one message. True when the
    // change was made and recorded. Whatever the change throws ends as
    // "Could not " + label + "." on the status line; nothing escapes.
    bool runEventCommand(EventCommand command);

    // The Undo and Redo commands: the edit guard, then the newest step taken
    // back (or again), the recovery saved, eventChanged, its selection
    // restored and "Undid <label>." ("Redid <label>."). With nothing to take:
    // "Nothing to undo." ("Nothing to redo."). A refusal or failure says why
    // (the history is reset after a failure). True when a step was applied.
    bool undo();
    bool redo();

    // Forgets every step and record.
    void resetHistory();
    // Forgets what redo could take again, as a new action does.
    void clearRedoHistory();

    // Runs a JSON operation against the event and the core history, keeping
    // the records in step: a step it recorded gets a record named after the
    // operation, its undo or redo moves the newest record across, a cleared
    // history empties them.
    jexo::core::OperationResult runJsonOperation(const jexo::core::OperationRequest& request);

    // The labels of the newest undo and redo steps; empty when there is none.
    QString undoLabel() const;
    QString redoLabel() const;
    // The records beside the core's undo and redo steps, oldest first.
    const std::vector<StepRecord>& undoRecords() const { return undoRecords_; }
    const std::vector<StepRecord>& redoRecords() const { return redoRecords_; }

  signals:
    // The rotation, queue, current performance or history may have changed:
    // every view of the event refreshes.
    void eventChanged();
    // The undo or redo labels may have changed.
    void undoRedoChanged();
    // A step was recorded under `label`.
    void stepRecorded(const QString& label);
    // An undo (or a redo) of the step labelled `label` was applied to the
    // model; `currentReplaced` when it changed the current performance.
    // Emitted before the recovery save and the refresh, so that what
    // playback keeps of the current performance is right for both.
    void stepApplied(const QString& label, bool redo, bool currentReplaced);

  private:
    bool undoOrRedo(bool redo);
    // Applies the newest core step in the direction and restores `record`'s
    // selection, storing the selection found before into it. False, with the
    // reason on the status line, when the core refuses or something fails.
    bool applyStep(StepRecord& record, bool redo);
    // Drops records from the front of each list while it holds more than the
    // core has steps; true when a list changed.
    bool syncRecordsWithCore();
    // A failed boundary's consequences: history reset, recovery unsaved,
    // `message` on the status line.
    void failCommit(UndoBoundary& boundary, const QString& message);

    StatusSink& status_;
    SelectionIds& selection_;
    jexo::core::EventModel model_;
    jexo::core::OperatorHistory history_;
    std::vector<StepRecord> undoRecords_;
    std::vector<StepRecord> redoRecords_;
    std::string mediaFolder_;
    bool editsLocked_ = false;
    bool awaitsMediaFolder_ = false;
    std::atomic<bool> folderChangeRunning_{false};
    RecoverySaver recovery_;
};

}  // namespace jexo::desktop
