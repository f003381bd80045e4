#pragma once

// Keeps the rotation turning: the singer states (ready, away, skipped), the
// completion of the current performance with its singer's move to the
// bottom of the rotation as an undoable step, loading the next eligible
// singer's first queued song, and the Previous and Next commands. The states
// themselves and the choice of the next singer belong to the event
// (core/event/NextEligibleSinger.h). UI thread only.

#include <QString>
#include <cstdint>

#include "core/base/Records.h"

namespace jexo::desktop {

class MainWindow;

// What moveLiveSingerToBottom did.
enum class RotationMove : std::uint32_t {
    None = 0,             // nothing moved
    Recorded = 1,         // moved, with an undo step
    MovedUnrecorded = 2,  // moved, but the undo step could not be recorded
};

class RotationController {
  public:
    explicit RotationController(MainWindow* window) : window_(window) {}

    // Once, after the window's content exists: the state, Previous and Next
    // buttons.
    void attach();

    // Sets the singer's state as one undoable step labelled `label`. True
    // when the state now holds, also when it already did (nothing is
    // recorded then); false when refused or the boundary could not open.
    bool setSingerState(std::uint32_t singerId, jexo::core::SingerState state,
                        const QString& label);
    void markSingerReady();
    void markSingerAway();
    void skipSingerTurn();
    void returnSingerToRotation();

    // The live state starts afresh for the current performance (starting
    // when there is one) and an armed START/STOP is dropped.
    void resetLiveStateForCurrent();
    // An undo or redo of the step labelled `label` was applied: a replaced
    // current performance starts afresh, and taking back the rotation move
    // of a completion leaves the completed performance waiting for START.
    void onStepApplied(const QString& label, bool redo, bool currentReplaced);
    // Moves the singer to the end of the rotation as one undoable step, and
    // saves and refreshes; None when there is nothing to move (no such
    // singer, or already last). Shows no message: the caller words it.
    RotationMove moveLiveSingerToBottom(std::uint32_t singerId, const QString& label);
    // Stops the current performance and, when it had gone live, marks it
    // completed and moves its singer to the bottom of the rotation. The
    // status is `message` with what happened to the rotation.
    void completeCurrentPerformance(const QString& message);
    // Makes the next eligible singer's first queued song the current
    // performance (the old one goes to the history) without playing it, and
    // clears the undo history. False when nothing was loaded.
    bool loadNextSingerFromRotation();
    // Previous: the newest performance that can be taken back becomes
    // current again and plays.
    void goToPreviousPerformance();
    // Next: completes a live performance, loads the next singer, and plays
    // when something was playing or opening.
    void completePerformanceAndAdvance();

  private:
    void setSelectedSingerState(jexo::core::SingerState state, const QString& label);

    MainWindow* window_;
};

}  // namespace jexo::desktop
