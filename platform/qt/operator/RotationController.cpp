#include "platform/qt/operator/RotationController.h"

#include <QPushButton>
#include <utility>

#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/operator/CommandGuard.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

using jexo::core::SingerState;

std::uint32_t currentPerformanceId(const MainWindow& window) {
    const auto& current = window.session().model().current();
    return current ? current->id : 0;
}

// Every pending player callback compares against the generation, so moving it
// on makes the stopped performance's late events harmless.
void stopForNewPerformance(MainWindow& window) {
    window.nextPlaybackGeneration();
    window.openGeneration = 0;
    window.session().model().setPlaybackStatus(jexo::core::PlaybackStatus::Stopped);
    window.stopPlayback();
}

}  // namespace

void RotationController::attach() {
    Ui::MainWindow& ui = window_->ui();
    const auto connect = [this](QPushButton* button, const char* failure,
                                void (RotationController::*command)()) {
        QObject::connect(button, &QPushButton::clicked, window_, [this, failure, command] {
            runGuarded(*window_, QString::fromLatin1(failure),
                       [this, command] { (this->*command)(); });
        });
    };
    connect(ui.markSingerReadyButton, "Could not change the singer's state.",
            &RotationController::markSingerReady);
    connect(ui.markSingerAwayButton, "Could not change the singer's state.",
            &RotationController::markSingerAway);
    connect(ui.skipSingerTurnButton, "Could not change the singer's state.",
            &RotationController::skipSingerTurn);
    connect(ui.returnSingerButton, "Could not change the singer's state.",
            &RotationController::returnSingerToRotation);
    connect(ui.previousPerformanceButton, "Could not go back to the previous performance.",
            &RotationController::goToPreviousPerformance);
    connect(ui.nextPerformanceButton, "Could not advance to the next singer.",
            &RotationController::completePerformanceAndAdvance);
}

bool RotationController::setSingerState(std::uint32_t singerId, SingerState state,
                                        const QString& label) {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    if (!history.canEditEvent()) return false;
    const jexo::core::Singer* singer = window.session().model().findSinger(singerId);
    if (singer == nullptr) {
        window.setStatus(QStringLiteral("That singer is no longer in the rotation."));
        return false;
    }
    if (singer->state == state) {
        window.setStatus(QStringLiteral("Singer state is already current."));
        return true;
    }
    UndoBoundary boundary = history.beginUndoBoundary(label);
    if (!boundary) return false;
    if (!window.session().model().setSingerState(singerId, state)) {
        window.setStatus(QStringLiteral("Could not change the singer's state."));
        return false;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    window.refreshRotationList(singerId);
    window.refreshQueueList();
    window.refreshUpNextPanel();
    history.recovery().saveAfterAction();
    if (recorded) window.setStatus(QStringLiteral("Singer state updated."));
    return true;
}

void RotationController::setSelectedSingerState(SingerState state, const QString& label) {
    const std::uint32_t singerId = window_->selectedSingerId();
    if (singerId == 0) {
        window_->setStatus(QStringLiteral("Select a singer first."));
        return;
    }
    setSingerState(singerId, state, label);
}

void RotationController::markSingerReady() {
    setSelectedSingerState(SingerState::Ready, QStringLiteral("mark singer ready"));
}
void RotationController::markSingerAway() {
    setSelectedSingerState(SingerState::Away, QStringLiteral("mark singer away"));
}
void RotationController::skipSingerTurn() {
    setSelectedSingerState(SingerState::Skipped, QStringLiteral("skip singer turn"));
}
void RotationController::returnSingerToRotation() {
    setSelectedSingerState(SingerState::Ready, QStringLiteral("return singer to rotation"));
}

void RotationController::resetLiveStateForCurrent() {
    MainWindow& window = *window_;
    window.liveStateEntryId = currentPerformanceId(window);
    window.starting = window.liveStateEntryId != 0;
    window.live = false;
    window.completed = false;
    window.completionUndone = false;
    window.rememberedPositionMs = 0;
    window.resumeTargetMs = 0;
    window.resumePending = false;
    window.rememberedEntryId = window.liveStateEntryId;
    window.disarmStartStop();
}

void RotationController::onStepApplied(const QString& label, bool redo, bool currentReplaced) {
    MainWindow& window = *window_;
    if (currentReplaced) resetLiveStateForCurrent();
    if (label == QStringLiteral("Complete singer rotation") ||
        label == QStringLiteral("Move live singer to bottom")) {
        window.completionUndone =
            !redo && window.completed && window.session().model().current().has_value();
        window.disarmStartStop();
    }
}

RotationMove RotationController::moveLiveSingerToBottom(std::uint32_t singerId,
                                                        const QString& label) {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    const auto singers = window.session().model().singers();
    if (singerId == 0 || singers.empty() || singers.back().id == singerId ||
        window.session().model().findSinger(singerId) == nullptr) {
        return RotationMove::None;
    }
    const std::uint32_t selected = window.selectedSingerId();
    UndoBoundary boundary = history.beginUndoBoundary(label);
    if (!boundary) return RotationMove::None;
    if (!window.session().model().moveSingerBefore(singerId, 0)) return RotationMove::None;
    const bool committed = history.commitUndoBoundary(std::move(boundary));
    window.session().recovery().markUnsaved();
    history.recovery().saveAfterAction();
    window.refreshRotationList(selected);
    window.refreshQueueList();
    window.refreshUpNextPanel();
    return committed ? RotationMove::Recorded : RotationMove::MovedUnrecorded;
}

void RotationController::completeCurrentPerformance(const QString& message) {
    MainWindow& window = *window_;
    const auto& current = window.session().model().current();
    if (!current) {
        window.setStatus(QStringLiteral("There is no loaded performance to complete."));
        return;
    }
    const std::uint32_t singerId = current->singerId;
    const std::uint32_t entryId = current->id;
    const std::uint32_t selected = window.selectedSingerId();
    const bool wasLive = window.live && !window.completed;

    stopForNewPerformance(window);
    window.rememberedPositionMs = 0;
    window.resumeTargetMs = 0;
    window.rememberedEntryId = entryId;
    window.resumePending = false;
    window.disarmStartStop();

    RotationMove moved = RotationMove::None;
    if (wasLive) {
        window.starting = false;
        window.completed = true;
        window.completionUndone = false;
        window.completedAt = jexo::core::secondsSince1970();
        moved = moveLiveSingerToBottom(singerId, QStringLiteral("Complete singer rotation"));
    }
    window.session().recovery().markUnsaved();
    window.session().recovery().saveAfterAction();
    window.refreshRotationList(selected);
    window.refreshQueueList();
    window.refreshHistoryList();
    window.refreshUpNextPanel();
    window.recordSessionStep(message);

    switch (moved) {
        case RotationMove::Recorded:
            window.setStatus(message +
                             QStringLiteral("; singer moved to the bottom of the rotation (Undo "
                                            "available)."));
            break;
        case RotationMove::MovedUnrecorded:
            window.setStatus(message + QStringLiteral("; singer moved safely, but Session "
                                                      "Timeline History could not retain that "
                                                      "move."));
            break;
        case RotationMove::None:
            window.setStatus(message + QStringLiteral("."));
            break;
    }
    // A performance that never went live leaves the filler tunes alone.
    if (wasLive) window.fillerTunes().startBetweenSingers();
}

bool RotationController::loadNextSingerFromRotation() {
    MainWindow& window = *window_;
    if (!window.session().canEditEvent()) return false;
    const jexo::core::QueueEntry* entry = window.findNextEligibleSinger();
    if (entry == nullptr) {
        window.setStatus(QStringLiteral("No eligible singer has a queued song."));
        return false;
    }
    const std::uint32_t singerId = entry->singerId;
    const std::uint32_t entryId = entry->id;
    stopForNewPerformance(window);
    if (!window.session().model().advanceForSinger(singerId) ||
        currentPerformanceId(window) != entryId) {
        window.setStatus(QStringLiteral("The rotation target changed before it could be loaded."));
        window.refreshQueueList();
        window.refreshUpNextPanel();
        return false;
    }
    // Loading moves the finished performance into the history, which undo
    // does not track: an undo step from before would no longer fit the event.
    window.session().resetHistory();
    resetLiveStateForCurrent();
    window.session().recovery().markUnsaved();
    window.session().recovery().saveAfterAction();
    window.refreshRotationList(singerId);
    window.refreshQueueList();
    window.refreshHistoryList();
    window.refreshUpNextPanel();
    window.setStatus(QStringLiteral("Loaded ") +
                     QString::fromStdString(window.session().model().current()->singer) +
                     QStringLiteral(" from the rotation."));
    return true;
}

void RotationController::goToPreviousPerformance() {
    MainWindow& window = *window_;
    if (!window.session().canEditEvent()) return;
    if (!window.session().model().previous()) {
        window.setStatus(QStringLiteral("There is no previous performance."));
        return;
    }
    resetLiveStateForCurrent();
    window.session().recovery().markUnsaved();
    window.session().recovery().saveAfterAction();
    window.session().resetHistory();
    window.refreshQueueList();
    window.refreshUpNextPanel();
    window.refreshHistoryList();
    window.loadCurrentAndPlay();
}

void RotationController::completePerformanceAndAdvance() {
    MainWindow& window = *window_;
    if (!window.session().canEditEvent()) return;
    if (window.findNextEligibleSinger() == nullptr) {
        window.setStatus(QStringLiteral("No eligible singer has a queued song."));
        return;
    }
    const bool wasPlaying =
        window.session().model().playbackStatus() == jexo::core::PlaybackStatus::Playing ||
        window.openGeneration != 0;
    if (window.live && !window.completed) {
        completeCurrentPerformance(QStringLiteral("Performance completed"));
    }
    if (loadNextSingerFromRotation() && wasPlaying) window.loadCurrentAndPlay();
}

}  // namespace jexo::desktop
