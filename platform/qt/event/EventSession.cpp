/*
 * Carries out the session's undo road. A command opens an UndoBoundary, which holds the core
 * transaction and the selection at that moment, changes the model and commits; each step the core
 * records gets a StepRecord in undoRecords_, newest at the back, and redoRecords_ mirrors the
 * core's redo steps. Undo and redo apply the core step first and only then move the record across,
 * swapping in the selection found before. runJsonOperation infers from the core's counts before
 * and after what a JSON operation did to the steps, and any exception resets core and records
 * together.
 */
#include "platform/qt/event/EventSession.h"

#include <exception>
#include <utility>

#include "core/json/JsonOperations.h"
#include "platform/qt/event/SelectionIds.h"
#include "platform/qt/event/StatusSink.h"

namespace jexo::desktop {
namespace {

using jexo::core::OperatorHistory;

// Drops the front of `list` while it holds more records than the core has
// steps; true when it changed.
bool trimToCoreSteps(std::vector<StepRecord>& list, std::size_t coreSteps) {
    // Records are oldest first, so the kept ones are the newest: 5 records against 3 core steps
    // erases the first 2.
    if (list.size() <= coreSteps) return false;
    list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(coreSteps));
    return true;
}

}  // namespace

std::uint32_t currentEntryId(const jexo::core::EventModel& model) {
    const auto& current = model.current();
    return current ? current->id : 0;
}

// Takes the history pointer and nulls the source, so only this boundary's destructor cancels the
// transaction.
UndoBoundary::UndoBoundary(UndoBoundary&& other) noexcept
    : history(std::exchange(other.history, nullptr)),
      historyWasReset(other.historyWasReset),
      selectedSingerId(other.selectedSingerId),
      selectedQueueEntryId(other.selectedQueueEntryId),
      selectedHistoryEntryId(other.selectedHistoryEntryId),
      label(std::move(other.label)) {}

UndoBoundary& UndoBoundary::operator=(UndoBoundary&& other) noexcept {
    if (this != &other) {
        // A transaction this boundary still holds is cancelled before it takes the other's, never
        // left open.
        cancel();
        history = std::exchange(other.history, nullptr);
        historyWasReset = other.historyWasReset;
        selectedSingerId = other.selectedSingerId;
        selectedQueueEntryId = other.selectedQueueEntryId;
        selectedHistoryEntryId = other.selectedHistoryEntryId;
        label = std::move(other.label);
    }
    return *this;
}

UndoBoundary::~UndoBoundary() { cancel(); }

void UndoBoundary::cancel() noexcept {
    // Guarded by isTransactionOpen so a boundary whose transaction has already closed calls no
    // cancel on the history.
    if (history != nullptr && history->isTransactionOpen()) history->cancel();
    history = nullptr;
}

EventSession::EventSession(StatusSink& status, SelectionIds& selection, Timings& timings,
                           UiDispatcher* dispatcher)
    : status_(status), selection_(selection), recovery_(*this, status, timings, dispatcher) {
    // Room for one over the core's limit: a commit appends before it trims.
    undoRecords_.reserve(jexo::core::kMaxOperatorUndoEntries + 1);
    redoRecords_.reserve(jexo::core::kMaxOperatorUndoEntries + 1);
}

bool EventSession::canEditEvent() {
    // Checked before the lock, so its message wins when both apply.
    if (folderChangeRunning()) {
        status_.setStatus(
            QStringLiteral("Wait for the media folder change to finish before editing the event."));
        return false;
    }
    if (editsLocked_) {
        status_.setStatus(QStringLiteral(
            "Reconnect and choose the previous event's original media folder first. Recovery "
            "data is still protected."));
        return false;
    }
    return true;
}

UndoBoundary EventSession::beginUndoBoundary(QString label) {
    try {
        // Counts taken before begin, so a drop in them afterwards shows the core forgot steps
        // while opening.
        const std::size_t undoBefore = history_.undoCount();
        const std::size_t redoBefore = history_.redoCount();
        const bool heldRecords = !undoRecords_.empty() || !redoRecords_.empty();

        UndoBoundary boundary;
        if (!history_.begin(model_)) {
            resetHistory();
            // Marked only when something was lost: an empty history with no records is reset
            // without a message.
            boundary.historyWasReset = heldRecords || undoBefore != 0 || redoBefore != 0;
            if (!history_.begin(model_)) {
                status_.setStatus(QStringLiteral(
                    "Could not establish a safe undo boundary. No changes were made."));
                return {};
            }
        }
        boundary.history = &history_;
        if (history_.undoCount() < undoBefore || history_.redoCount() < redoBefore) {
            // The core found the event changed outside it and forgot its
            // steps; the records would now name the wrong ones.
            undoRecords_.clear();
            redoRecords_.clear();
            emit undoRedoChanged();
            boundary.historyWasReset = true;
        }
        // The selection at this moment becomes the step's record, restored when this step is
        // undone.
        boundary.selectedSingerId = selection_.selectedSingerId();
        boundary.selectedQueueEntryId = selection_.selectedQueueEntryId();
        boundary.selectedHistoryEntryId = selection_.selectedHistoryEntryId();
        boundary.label = std::move(label);
        return boundary;
    } catch (const std::exception&) {
        // An exception after begin could leave the transaction open; it is cancelled before the
        // reset.
        if (history_.isTransactionOpen()) history_.cancel();
        resetHistory();
        status_.setStatus(
            QStringLiteral("Could not allocate a safe undo boundary. No changes were made."));
        return {};
    }
}

void EventSession::failCommit(UndoBoundary& boundary, const QString& message) {
    // Cancelled before the reset, so the core has no open transaction when it is cleared; recovery
    // is marked unsaved because the change stays in the model.
    boundary.cancel();
    resetHistory();
    recovery_.markUnsaved();
    status_.setStatus(message);
}

bool EventSession::commitUndoBoundary(UndoBoundary boundary) {
    if (!boundary) return false;
    try {
        const bool stepped = boundary.history->commit(model_);
        // False from commit with the transaction still open is treated as a failure; false with it
        // closed means no step was recorded.
        if (!stepped && boundary.history->isTransactionOpen()) {
            failCommit(boundary, QStringLiteral("Could not record undo safely; the current event "
                                                "was kept and undo history was reset."));
            return false;
        }
        // Emptied so the boundary's destructor leaves the closed transaction alone.
        boundary.history = nullptr;

        if (!stepped) {
            // No step and no reset: nothing to report, and no record is kept.
            if (!boundary.historyWasReset) return true;
            status_.setStatus(
                QStringLiteral("Earlier undo history was reset after an outside event change."));
            return false;
        }
        recovery_.markUnsaved();
        // Redo records are dropped for a new step, and the sync after the push trims the undo
        // records to the core's count, which the reserve of one over the limit allows for.
        redoRecords_.clear();
        undoRecords_.push_back({boundary.selectedSingerId, boundary.selectedQueueEntryId,
                                boundary.selectedHistoryEntryId, boundary.label});
        emit stepRecorded(boundary.label);
        syncRecordsWithCore();
        emit undoRedoChanged();
        if (!boundary.historyWasReset) return true;
        status_.setStatus(QStringLiteral(
            "The change was kept, but earlier undo history was reset after an outside event "
            "change."));
        // False although the change was kept, so the caller leaves the reset message on the status
        // line.
        return false;
    } catch (const std::exception&) {
        failCommit(boundary, QStringLiteral("The change was kept, but undo could not be recorded "
                                            "safely; undo history was reset."));
        return false;
    }
}

bool EventSession::runEventCommand(EventCommand command) {
    try {
        // If the change throws, this boundary's destructor cancels the core transaction during
        // unwinding, before the catch resets the history.
        UndoBoundary boundary = beginUndoBoundary(command.label);
        if (!boundary) return false;
        if (!command.change()) {
            // Returning here destroys the boundary, whose destructor cancels the transaction.
            status_.setStatus(command.refusedMessage);
            return false;
        }
        const bool recorded = commitUndoBoundary(std::move(boundary));
        // Emitted and saved even when the commit returned false, since the change stays in the
        // model.
        emit eventChanged();
        recovery_.saveAfterAction();
        // Only when recorded: otherwise the commit already put its explanation on the status line.
        if (recorded) status_.setStatus(command.doneMessage);
        return recorded;
    } catch (const std::exception&) {
        // The change may be half made: the event as it is now is what the
        // recovery file and the history must describe from here on.
        resetHistory();
        recovery_.markUnsaved();
        recovery_.saveAfterAction();
        status_.setStatus(QStringLiteral("Could not ") + command.label + QStringLiteral("."));
        return false;
    }
}

bool EventSession::undo() { return undoOrRedo(false); }
bool EventSession::redo() { return undoOrRedo(true); }

bool EventSession::undoOrRedo(bool redo) {
    if (!canEditEvent()) return false;
    std::vector<StepRecord>& from = redo ? redoRecords_ : undoRecords_;
    if (from.empty()) {
        status_.setStatus(redo ? QStringLiteral("Nothing to redo.")
                               : QStringLiteral("Nothing to undo."));
        return false;
    }
    // Applied on a copy: a failed apply resets the history, records included.
    StepRecord record = from.back();
    const QString label = record.label;
    // On failure the record stays where it was, or the history has been reset.
    if (!applyStep(record, redo)) return false;
    from.pop_back();
    (redo ? undoRecords_ : redoRecords_).push_back(std::move(record));
    syncRecordsWithCore();
    emit undoRedoChanged();
    status_.setStatus((redo ? QStringLiteral("Redid ") : QStringLiteral("Undid ")) + label +
                      QStringLiteral("."));
    return true;
}

bool EventSession::applyStep(StepRecord& record, bool redo) {
    try {
        // Captured before the core step: the selection becomes the record's after success, and the
        // current id tells whether the step replaced the current performance.
        const std::uint32_t singerBefore = selection_.selectedSingerId();
        const std::uint32_t queueEntryBefore = selection_.selectedQueueEntryId();
        const std::uint32_t historyEntryBefore = selection_.selectedHistoryEntryId();
        const std::uint32_t currentBefore = currentEntryId(model_);

        const bool applied = redo ? history_.redo(model_) : history_.undo(model_);
        if (!applied) {
            // The reason is chosen in order: records out of step with the core, then playback not
            // stopped, then a general refusal.
            const bool changed = syncRecordsWithCore();
            emit undoRedoChanged();
            if (changed) {
                status_.setStatus(
                    QStringLiteral("Undo history was resynchronized after the "
                                   "event changed outside this action."));
            } else if (model_.playbackStatus() != jexo::core::PlaybackStatus::Stopped) {
                status_.setStatus(
                    QStringLiteral("Stop playback before undoing or redoing a "
                                   "change to the current performance."));
            } else {
                status_.setStatus(QStringLiteral(
                    "Could not apply that undo or redo action. No changes were made."));
            }
            return false;
        }
        emit stepApplied(record.label, redo, currentEntryId(model_) != currentBefore);

        recovery_.markUnsaved();
        recovery_.saveAfterAction();

        emit eventChanged();
        // The selection is restored after eventChanged, from the ids stored when the step was
        // recorded or last applied.
        selection_.selectSinger(record.selectedSingerId);
        selection_.selectQueueEntry(record.selectedQueueEntryId);
        selection_.selectHistoryEntry(record.selectedHistoryEntryId);

        // Swapped in so the opposite direction restores the view from before this apply.
        record.selectedSingerId = singerBefore;
        record.selectedQueueEntryId = queueEntryBefore;
        record.selectedHistoryEntryId = historyEntryBefore;
        return true;
    } catch (const std::exception&) {
        // Same recovery as a failed boundary: close any open transaction, reset, and save the
        // event as it now stands.
        if (history_.isTransactionOpen()) history_.cancel();
        resetHistory();
        recovery_.markUnsaved();
        recovery_.saveAfterAction();
        status_.setStatus(QStringLiteral(
            "Undo could not complete safely; the current event was kept and undo history was "
            "reset."));
        return false;
    }
}

bool EventSession::syncRecordsWithCore() {
    const bool undoChanged = trimToCoreSteps(undoRecords_, history_.undoCount());
    const bool redoChanged = trimToCoreSteps(redoRecords_, history_.redoCount());
    return undoChanged || redoChanged;
}

QString EventSession::undoLabel() const {
    return undoRecords_.empty() ? QString() : undoRecords_.back().label;
}

QString EventSession::redoLabel() const {
    return redoRecords_.empty() ? QString() : redoRecords_.back().label;
}

void EventSession::resetHistory() {
    // Core and both lists cleared together, then one undoRedoChanged for the labels.
    history_.clear();
    undoRecords_.clear();
    redoRecords_.clear();
    emit undoRedoChanged();
}

void EventSession::clearRedoHistory() {
    // Core redo steps and their records cleared together, keeping the counts matched.
    history_.clearRedo();
    redoRecords_.clear();
    emit undoRedoChanged();
}

jexo::core::OperationResult EventSession::runJsonOperation(
    const jexo::core::OperationRequest& request) {
    // Counts before the operation; executeOperation runs outside the try, so only the bookkeeping
    // below is guarded.
    const std::size_t undoBefore = history_.undoCount();
    const std::size_t redoBefore = history_.redoCount();
    const std::uint64_t recordedBefore = history_.recordedStepCount();

    jexo::core::OperationResult result = jexo::core::executeOperation(model_, &history_, request);

    try {
        // The running count's difference is how many steps this operation recorded: 12 before and
        // 14 after adds two records with the same label.
        const std::uint64_t recorded = history_.recordedStepCount() - recordedBefore;
        // A cleared core history leaves the records with nothing to stand beside.
        if (request.operation == "operator_history_clear") {
            resetHistory();
        } else if (recorded > 0) {
            // The operation's own steps, named after it.
            redoRecords_.clear();
            StepRecord record;
            // Underscores become spaces, so an operation named a_b is labelled "a b".
            record.label = QString::fromStdString(request.operation).replace(u'_', u' ');
            for (std::uint64_t i = 0; i < recorded; ++i) undoRecords_.push_back(record);
            emit stepRecorded(record.label);
        } else if (history_.undoCount() + 1 == undoBefore &&
                   history_.redoCount() == redoBefore + 1 && !undoRecords_.empty()) {
            // An operation that undid one step: undo count down one and redo up one, for example 4
            // and 0 becoming 3 and 1; the newest undo record moves to the redo list.
            redoRecords_.push_back(std::move(undoRecords_.back()));
            undoRecords_.pop_back();
        } else if (history_.redoCount() + 1 == redoBefore &&
                   history_.undoCount() == undoBefore + 1 && !redoRecords_.empty()) {
            // The mirror case, a redo: the newest redo record moves back to the undo list.
            undoRecords_.push_back(std::move(redoRecords_.back()));
            redoRecords_.pop_back();
        }
        // Any other change in the counts is met by trimming the lists from the front.
        syncRecordsWithCore();
        emit undoRedoChanged();
    } catch (const std::exception&) {
        // A failure in the bookkeeping resets the history rather than leave the records out of
        // step; the operation's result is still returned.
        resetHistory();
    }
    return result;
}

}  // namespace jexo::desktop
