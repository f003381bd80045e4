#pragma once

// Undo and redo of the operator's changes to the rotation (the singers'
// states included), the queue and the current performance. A caller opens a transaction before
// changing the event model and commits it afterwards; the history stores the difference as one
// step. Undo and redo apply the newest step backwards or forwards.
//
// The history remembers the state it last left the model in (its baseline).
// When it finds the model in any other state, the model was changed outside a
// transaction (a recovery load, a library replacement that dropped queued
// songs, a change made without a transaction): it then forgets every step
// rather than apply one to a state it does not fit, and starts again from the
// model as it is. Callers see such a resynchronisation only as both counts
// falling to 0.
//
// Every refusal is a false result that leaves the model and both step lists
// unchanged, except a resynchronisation, which empties the lists. The
// std::invalid_argument "Operator history requires unique positive IDs" of a
// damaged state propagates out of commit, undo and redo before the history
// changes anything of its own. UI thread only; no locks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/event/EventModel.h"
#include "core/event/OperatorHistorySnapshot.h"

namespace jexo::core {

// The most undo steps kept; committing one more drops the oldest.
inline constexpr std::uint64_t kMaxOperatorUndoEntries = 512;
// The most estimated bytes the undo steps may hold together; the oldest steps
// are dropped beyond it, but the newest step is always kept.
inline constexpr std::uint64_t kOperatorHistoryByteLimit = 134217728;

class OperatorHistory {
  public:
    OperatorHistory();

    // Opens a transaction on the model's present state. False when one is
    // already open, or when the model, found changed outside the history,
    // could not take the remembered id counters; no transaction is open then.
    bool begin(EventModel& model);
    // Closes the open transaction and stores what changed as the newest undo
    // step, emptying the redo steps; true when a step was stored. A
    // transaction that changed nothing tracked closes with false and keeps
    // the redo steps. False with the transaction still open when the model
    // could not take the id counters of the state the transaction began in.
    bool commit(EventModel& model);
    // Closes the open transaction without a step. Whatever the caller changed
    // stays in the model; the next begin, undo or redo then resynchronises.
    void cancel();
    // Takes back the newest undo step, or takes again the newest redo step;
    // true when it was applied. Refused while a transaction is open, with no
    // step, for a step that changed the current performance while playback
    // is not stopped, and for a step that does not fit the model. Returns
    // false after a resynchronisation.
    bool undo(EventModel& model);
    bool redo(EventModel& model);
    // Forgets every step, the open transaction and the baseline.
    void clear();
    // Forgets the redo steps, as a new step does; the undo steps, an open
    // transaction and the baseline stay.
    void clearRedo();

    bool isTransactionOpen() const { return pending_.has_value(); }
    std::size_t undoCount() const { return undoSteps_.size(); }
    std::size_t redoCount() const { return redoSteps_.size(); }
    // How many steps commit has stored since construction, including steps
    // dropped since. A caller that mirrors the steps compares two readings to
    // learn whether a commit it did not make itself stored one.
    std::uint64_t recordedStepCount() const { return recordedSteps_; }
    // The estimated bytes of the undo and redo steps, saturating.
    std::uint64_t deltaBytes() const;
    // deltaBytes plus the estimates of the held snapshots, saturating.
    std::uint64_t residentBytes() const;

  private:
    // A step with its estimate, which cannot change once the step is stored.
    struct Step {
        OperatorHistoryDelta delta;
        std::uint64_t bytes = 0;
    };

    // The sum of the steps' estimates, saturating.
    static std::uint64_t sumBytes(const std::vector<Step>& steps);
    // Applies the newest step of `from` in `direction` and moves it to `to`.
    bool takeStep(EventModel& model, std::vector<Step>& from, std::vector<Step>& to,
                  OperatorHistoryDirection direction);
    // Whether `capture` is the state the history believes the model is in.
    bool matchesBaseline(const OperatorHistorySnapshot& capture) const;
    // Raises the snapshot's counters to at least the floors and installs them
    // into the model, so that the model never gives out an id a remembered
    // state already used. True without change when no counter is below its
    // floor; false when the model refuses.
    static bool raiseIdCounters(EventModel& model, OperatorHistorySnapshot& snapshot,
                                std::int32_t singerFloor, std::int32_t queueEntryFloor);
    // Forgets every step and the open transaction; `snapshot` becomes the
    // baseline.
    void resetToBaseline(OperatorHistorySnapshot snapshot);

    std::uint64_t maxUndoEntries_ = kMaxOperatorUndoEntries;
    std::uint64_t recordedSteps_ = 0;
    std::vector<Step> undoSteps_;
    std::vector<Step> redoSteps_;
    // The state the open transaction began in; present exactly while open.
    std::optional<OperatorHistorySnapshot> pending_;
    // The state after the last step taken, committed, undone or redone.
    std::optional<OperatorHistorySnapshot> baseline_;
};

}  // namespace jexo::core
