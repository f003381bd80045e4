#include "platform/qt/operator/RotationController.h"

#include <QPushButton>
#include <utility>

#include "platform/qt/operator/CommandGuard.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

using jexo::core::SingerState;

std::uint32_t currentPerformanceId(const MainWindow& window) {
    const auto& current = window.eventModel.current();
    return current ? current->id : 0;
}

// Every pending player callback compares against the generation, so moving it
// on makes the stopped performance's late events harmless.
void stopForNewPerformance(MainWindow& window) {
    window.nextPlaybackGeneration();
    window.openGeneration = 0;
    window.eventModel.setPlaybackStatus(jexo::core::PlaybackStatus::Stopped);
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
    OperatorHistoryController& history = window.historyController;
    if (!history.canEditEvent()) return false;
    const jexo::core::Singer* singer = window.eventModel.findSinger(singerId);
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
    if (!window.eventModel.setSingerState(singerId, state)) {
        window.setStatus(QStringLiteral("Could not change the singer's state."));
        return false;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    window.refreshRotationList(singerId);
    window.refreshQueueList();
    window.refreshUpNextPanel();
    history.saveRecoveryAfterAction();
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

RotationMove RotationController::moveLiveSingerToBottom(std::uint32_t singerId,
                                                        const QString& label) {
    MainWindow& window = *window_;
    OperatorHistoryController& history = window.historyController;
    const auto singers = window.eventModel.singers();
    if (singerId == 0 || singers.empty() || singers.back().id == singerId ||
        window.eventModel.findSinger(singerId) == nullptr) {
        return RotationMove::None;
    }
    const std::uint32_t selected = window.selectedSingerId();
    UndoBoundary boundary = history.beginUndoBoundary(label);
    if (!boundary) return RotationMove::None;
    if (!window.eventModel.moveSingerBefore(singerId, 0)) return RotationMove::None;
    const bool committed = history.commitUndoBoundary(std::move(boundary));
    window.recoveryUnsaved = true;
    history.saveRecoveryAfterAction();
    window.refreshRotationList(selected);
    window.refreshQueueList();
    window.refreshUpNextPanel();
    return committed ? RotationMove::Recorded : RotationMove::MovedUnrecorded;
}

void RotationController::completeCurrentPerformance(const QString& message) {
    MainWindow& window = *window_;
    const auto& current = window.eventModel.current();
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
    window.recoveryUnsaved = true;
    window.historyController.saveRecoveryAfterAction();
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
    if (wasLive) window.startFillerTunesBetweenSingers();
}

bool RotationController::loadNextSingerFromRotation() {
    MainWindow& window = *window_;
    if (!window.historyController.canEditEvent()) return false;
    const jexo::core::QueueEntry* entry = window.findNextEligibleSinger();
    if (entry == nullptr) {
        window.setStatus(QStringLiteral("No eligible singer has a queued song."));
        return false;
    }
    const std::uint32_t singerId = entry->singerId;
    const std::uint32_t entryId = entry->id;
    stopForNewPerformance(window);
    if (!window.eventModel.advanceForSinger(singerId) || currentPerformanceId(window) != entryId) {
        window.setStatus(QStringLiteral("The rotation target changed before it could be loaded."));
        window.refreshQueueList();
        window.refreshUpNextPanel();
        return false;
    }
    // Loading moves the finished performance into the history, which undo
    // does not track: an undo step from before would no longer fit the event.
    window.historyController.resetHistory();
    resetLiveStateForCurrent();
    window.recoveryUnsaved = true;
    window.historyController.saveRecoveryAfterAction();
    window.refreshRotationList(singerId);
    window.refreshQueueList();
    window.refreshHistoryList();
    window.refreshUpNextPanel();
    window.setStatus(QStringLiteral("Loaded ") +
                     QString::fromStdString(window.eventModel.current()->singer) +
                     QStringLiteral(" from the rotation."));
    return true;
}

void RotationController::goToPreviousPerformance() {
    MainWindow& window = *window_;
    if (!window.historyController.canEditEvent()) return;
    if (!window.eventModel.previous()) {
        window.setStatus(QStringLiteral("There is no previous performance."));
        return;
    }
    resetLiveStateForCurrent();
    window.recoveryUnsaved = true;
    window.historyController.saveRecoveryAfterAction();
    window.historyController.resetHistory();
    window.refreshQueueList();
    window.refreshUpNextPanel();
    window.refreshHistoryList();
    window.loadCurrentAndPlay();
}

void RotationController::completePerformanceAndAdvance() {
    MainWindow& window = *window_;
    if (!window.historyController.canEditEvent()) return;
    if (window.findNextEligibleSinger() == nullptr) {
        window.setStatus(QStringLiteral("No eligible singer has a queued song."));
        return;
    }
    const bool wasPlaying =
        window.eventModel.playbackStatus() == jexo::core::PlaybackStatus::Playing ||
        window.openGeneration != 0;
    if (window.live && !window.completed) {
        completeCurrentPerformance(QStringLiteral("Performance completed"));
    }
    if (loadNextSingerFromRotation() && wasPlaying) window.loadCurrentAndPlay();
}

}  // namespace jexo::desktop
