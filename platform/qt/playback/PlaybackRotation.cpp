// Turning the rotation: completing the current performance with its singer's move to the bottom
// of the rotation as an undoable step, loading the next eligible singer's first queued song, the
// Previous and Next commands, and the live state the undo of a completion leaves.

#include <utility>

#include "core/event/NextEligibleSinger.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/SelectionIds.h"
#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/playback/Playback.h"

namespace jexo::desktop {
namespace {

// Returns 0 when there is no current performance; resetLiveStateForCurrent relies on this to leave
// starting_ false.
std::uint32_t currentPerformanceId(const jexo::core::EventModel& model) {
    const auto& current = model.current();
    return current ? current->id : 0;
}

}  // namespace

// Moves the generation on and clears the open marker before stopping the player, so any callback
// of the previous performance finds itself stale.
void Playback::stopForNewPerformance() {
    nextPlaybackGeneration();
    openGeneration_ = 0;
    model().setPlaybackStatus(jexo::core::PlaybackStatus::Stopped);
    stopPlayer();
}

// Binds all live state to the current entry id; the remembered entry is set to it with position 0,
// so nothing is resumed for it until a position is saved again.
void Playback::resetLiveStateForCurrent() {
    liveStateEntryId_ = currentPerformanceId(model());
    starting_ = liveStateEntryId_ != 0;
    live_ = false;
    completed_ = false;
    completionUndone_ = false;
    rememberedPositionMs_ = 0;
    resumeTargetMs_ = 0;
    resumePending_ = false;
    rememberedEntryId_ = liveStateEntryId_;
    disarmStartStop();
}

// completionUndone_ becomes true only when undoing, not redoing, one of the two rotation steps
// after a completion while a performance is still current.
void Playback::onStepApplied(const QString& label, bool redo, bool currentReplaced) {
    if (currentReplaced) resetLiveStateForCurrent();
    if (label == QStringLiteral("Complete singer rotation") ||
        label == QStringLiteral("Move live singer to bottom")) {
        completionUndone_ = !redo && completed_ && model().current().has_value();
        disarmStartStop();
    }
}

// Returns None without any undo step when there is no singer id, the rotation is empty, the singer
// is already last or unknown. The move happens inside an undo boundary; a failed move returns None
// without committing, and a failed commit after a successful move returns MovedUnrecorded.
RotationMove Playback::recordMoveToBottom(std::uint32_t singerId, const QString& label) {
    EventSession& history = *deps_.session;
    const auto singers = model().singers();
    if (singerId == 0 || singers.empty() || singers.back().id == singerId ||
        model().findSinger(singerId) == nullptr) {
        return RotationMove::None;
    }
    UndoBoundary boundary = history.beginUndoBoundary(label);
    if (!boundary) return RotationMove::None;
    if (!model().moveSingerBefore(singerId, 0)) return RotationMove::None;
    const bool committed = history.commitUndoBoundary(std::move(boundary));
    return committed ? RotationMove::Recorded : RotationMove::MovedUnrecorded;
}

RotationMove Playback::moveLiveSingerToBottom(std::uint32_t singerId, const QString& label) {
    // The selection is read before the move so rotationChanged carries the selection the operator
    // had.
    const std::uint32_t selected = deps_.selection->selectedSingerId();
    const RotationMove moved = recordMoveToBottom(singerId, label);
    if (moved == RotationMove::None) return moved;
    deps_.session->recovery().markUnsaved();
    deps_.session->recovery().saveAfterAction();
    emit rotationChanged(selected);
    emit queueChanged();
    emit upNextChanged();
    return moved;
}

void Playback::completeCurrentPerformance(const QString& message) {
    const auto& current = model().current();
    if (!current) {
        setStatus(QStringLiteral("There is no loaded performance to complete."));
        return;
    }
    const std::uint32_t singerId = current->singerId;
    const std::uint32_t entryId = current->id;
    const std::uint32_t selected = deps_.selection->selectedSingerId();
    // Read before stopForNewPerformance, which changes playback state; only a live, not yet
    // completed performance moves its singer and starts the filler tunes.
    const bool wasLive = live_ && !completed_;

    stopForNewPerformance();
    // The finished entry keeps no position, so reloading it starts from the beginning instead of
    // resuming.
    rememberedPositionMs_ = 0;
    resumeTargetMs_ = 0;
    rememberedEntryId_ = entryId;
    resumePending_ = false;
    disarmStartStop();

    RotationMove moved = RotationMove::None;
    if (wasLive) {
        starting_ = false;
        completed_ = true;
        completionUndone_ = false;
        completedAt_ = jexo::core::secondsSince1970();
        // Saved and refreshed below, with the completion, once.
        moved = recordMoveToBottom(singerId, QStringLiteral("Complete singer rotation"));
    }
    deps_.session->recovery().markUnsaved();
    deps_.session->recovery().saveAfterAction();
    emit rotationChanged(selected);
    emit queueChanged();
    emit historyChanged();
    emit upNextChanged();
    emit performanceCompleted(message);

    switch (moved) {
        case RotationMove::Recorded:
            setStatus(message + QStringLiteral("; singer moved to the bottom of the rotation (Undo "
                                               "available)."));
            break;
        case RotationMove::MovedUnrecorded:
            setStatus(message + QStringLiteral("; singer moved safely, but Session "
                                               "Timeline History could not retain that "
                                               "move."));
            break;
        case RotationMove::None:
            setStatus(message + QStringLiteral("."));
            break;
    }
    // A performance that never went live_ leaves the filler tunes alone.
    if (wasLive) deps_.fillerTunes->startBetweenSingers();
}

bool Playback::loadNextSinger() {
    if (!deps_.session->canEditEvent()) return false;
    const jexo::core::QueueEntry* entry = jexo::core::findNextEligibleSinger(model());
    if (entry == nullptr) {
        setStatus(QStringLiteral("No eligible singer has a queued song."));
        return false;
    }
    // The chosen ids are copied before the model changes, so the check after advanceForSinger
    // compares with the target picked here.
    const std::uint32_t singerId = entry->singerId;
    const std::uint32_t entryId = entry->id;
    stopForNewPerformance();
    // Fails if the advance is refused or lands on a different entry than the one chosen, leaving
    // playback stopped.
    if (!model().advanceForSinger(singerId) || currentPerformanceId(model()) != entryId) {
        setStatus(QStringLiteral("The rotation target changed before it could be loaded."));
        emit queueChanged();
        emit upNextChanged();
        return false;
    }
    // Loading moves the finished performance into the history, which undo
    // does not track: an undo step from before would no longer fit the event.
    deps_.session->resetHistory();
    resetLiveStateForCurrent();
    deps_.session->recovery().markUnsaved();
    deps_.session->recovery().saveAfterAction();
    emit listsChanged(singerId);
    setStatus(QStringLiteral("Loaded ") + QString::fromStdString(model().current()->singer) +
              QStringLiteral(" from the rotation."));
    return true;
}

void Playback::goToPreviousPerformance() {
    if (!deps_.session->canEditEvent()) return;
    // previous() returning false leaves everything as it was; otherwise live state, recovery and
    // undo history are reset before loading and playing.
    if (!model().previous()) {
        setStatus(QStringLiteral("There is no previous performance."));
        return;
    }
    resetLiveStateForCurrent();
    deps_.session->recovery().markUnsaved();
    deps_.session->recovery().saveAfterAction();
    deps_.session->resetHistory();
    emit queueChanged();
    emit upNextChanged();
    emit historyChanged();
    loadCurrentAndPlay();
}

void Playback::completeAndAdvance() {
    if (!deps_.session->canEditEvent()) return;
    // Checked first so nothing is completed when there is no next singer to load.
    if (jexo::core::findNextEligibleSinger(model()) == nullptr) {
        setStatus(QStringLiteral("No eligible singer has a queued song."));
        return;
    }
    // Read before completion, which stops playback; an open still in flight also counts as
    // playing.
    const bool wasPlaying =
        model().playbackStatus() == jexo::core::PlaybackStatus::Playing || openGeneration_ != 0;
    if (live_ && !completed_) {
        completeCurrentPerformance(QStringLiteral("Performance completed"));
    }
    // The next singer is only played when the previous performance was playing or opening;
    // otherwise it is just loaded.
    if (loadNextSinger() && wasPlaying) loadCurrentAndPlay();
}

}  // namespace jexo::desktop
