#include "platform/qt/operator/OperatorHistoryController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "core/json/JsonOperations.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/system/UiDispatcher.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using jexo::core::OperatorHistory;

// Drops the front of `list` while it holds more entries than the core has
// steps; true when it changed.
bool trimToCoreSteps(std::vector<ShellHistoryEntry>& list, std::size_t coreSteps) {
    if (list.size() <= coreSteps) return false;
    list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(coreSteps));
    return true;
}

bool isRotationCompletionLabel(const QString& label) {
    return label == QStringLiteral("Complete singer rotation") ||
           label == QStringLiteral("Move live singer to bottom");
}

}  // namespace

UndoBoundary::UndoBoundary(UndoBoundary&& other) noexcept
    : history(std::exchange(other.history, nullptr)),
      historyWasReset(other.historyWasReset),
      selectedSingerId(other.selectedSingerId),
      selectedQueueEntryId(other.selectedQueueEntryId),
      selectedHistoryEntryId(other.selectedHistoryEntryId),
      label(std::move(other.label)) {}

UndoBoundary& UndoBoundary::operator=(UndoBoundary&& other) noexcept {
    if (this != &other) {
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
    if (history != nullptr && history->isTransactionOpen()) history->cancel();
    history = nullptr;
}

OperatorHistoryController::OperatorHistoryController(MainWindow* window) : window_(window) {
    // Room for one over the core's limit: a commit appends before it trims.
    shellUndoList.reserve(jexo::core::kMaxOperatorUndoEntries + 1);
    shellRedoList.reserve(jexo::core::kMaxOperatorUndoEntries + 1);
}

bool OperatorHistoryController::canEditEvent() {
    MainWindow& window = *window_;
    if (window.folderChangeRunning.load()) {
        window.setStatus(
            QStringLiteral("Wait for the media folder change to finish before editing the event."));
        return false;
    }
    if (window.editsLocked) {
        window.setStatus(QStringLiteral(
            "Reconnect and choose the previous event's original media folder first. Recovery "
            "data is still protected."));
        return false;
    }
    return true;
}

UndoBoundary OperatorHistoryController::beginUndoBoundary(QString label) {
    MainWindow& window = *window_;
    OperatorHistory& history = *window.operatorHistory;
    try {
        const std::size_t undoBefore = history.undoCount();
        const std::size_t redoBefore = history.redoCount();
        const bool shellHeldEntries = !shellUndoList.empty() || !shellRedoList.empty();

        UndoBoundary boundary;
        if (!history.begin(window.eventModel)) {
            resetHistory();
            boundary.historyWasReset = shellHeldEntries || undoBefore != 0 || redoBefore != 0;
            if (!history.begin(window.eventModel)) {
                window.setStatus(QStringLiteral(
                    "Could not establish a safe undo boundary. No changes were made."));
                return {};
            }
        }
        boundary.history = &history;
        if (history.undoCount() < undoBefore || history.redoCount() < redoBefore) {
            // The core found the event changed outside it and forgot its
            // steps; the shell entries would now undo the wrong things.
            shellUndoList.clear();
            shellRedoList.clear();
            try {
                updateUndoRedoLabels();
            } catch (...) {
                // The captions catch up with the next change.
            }
            boundary.historyWasReset = true;
        }
        boundary.selectedSingerId = window.selectedSingerId();
        boundary.selectedQueueEntryId = window.selectedQueueEntryId();
        boundary.selectedHistoryEntryId = window.selectedHistoryEntryId();
        boundary.label = std::move(label);
        return boundary;
    } catch (...) {
        if (history.isTransactionOpen()) history.cancel();
        resetHistory();
        window.setStatus(
            QStringLiteral("Could not allocate a safe undo boundary. No changes were made."));
        return {};
    }
}

void OperatorHistoryController::failCommit(UndoBoundary& boundary, const QString& message) {
    boundary.cancel();
    resetHistory();
    window_->recoveryUnsaved = true;
    window_->setStatus(message);
}

bool OperatorHistoryController::commitUndoBoundary(UndoBoundary boundary) {
    if (!boundary) return false;
    MainWindow& window = *window_;
    try {
        const bool coreStep = boundary.history->commit(window.eventModel);
        if (!coreStep && boundary.history->isTransactionOpen()) {
            failCommit(boundary, QStringLiteral("Could not record undo safely; the current event "
                                                "was kept and undo history was reset."));
            return false;
        }
        boundary.history = nullptr;

        if (!coreStep) {
            if (!boundary.historyWasReset) return true;
            window.setStatus(
                QStringLiteral("Earlier undo history was reset after an outside event change."));
            return false;
        }
        window.recoveryUnsaved = true;
        shellRedoList.clear();
        shellUndoList.push_back({boundary.selectedSingerId, boundary.selectedQueueEntryId,
                                 boundary.selectedHistoryEntryId, boundary.label});
        window.recordSessionStep(boundary.label);
        try {
            syncShellHistoryWithCore();
            updateUndoRedoLabels();
        } catch (...) {
            // The lists are trimmed again by the next commit or undo.
        }
        if (!boundary.historyWasReset) return true;
        window.setStatus(QStringLiteral(
            "The change was kept, but earlier undo history was reset after an outside event "
            "change."));
        return false;
    } catch (...) {
        failCommit(boundary, QStringLiteral("The change was kept, but undo could not be recorded "
                                            "safely; undo history was reset."));
        return false;
    }
}

bool OperatorHistoryController::runEventCommand(EventCommand command) {
    MainWindow& window = *window_;
    try {
        UndoBoundary boundary = beginUndoBoundary(command.label);
        if (!boundary) return false;
        if (!command.change()) {
            window.setStatus(command.refusedMessage);
            return false;
        }
        const bool recorded = commitUndoBoundary(std::move(boundary));
        window.refreshRotationList();
        window.refreshQueueList();
        window.refreshHistoryList();
        window.refreshUpNextPanel();
        window.updateCommandAvailability();
        saveRecoveryAfterAction();
        if (recorded) window.setStatus(command.doneMessage);
        return recorded;
    } catch (...) {
        // The change may be half made: the event as it is now is what the
        // recovery file and the history must describe from here on.
        try {
            resetHistory();
            window.recoveryUnsaved = true;
            saveRecoveryAfterAction();
            window.setStatus(QStringLiteral("Could not ") + command.label + QStringLiteral("."));
        } catch (...) {
            // Nothing more can be reported; the window stays usable.
        }
        return false;
    }
}

bool OperatorHistoryController::beginRecoverySave() {
    MainWindow& window = *window_;
    if (window.editsLocked) {
        window.timings().record(QStringLiteral("Recovery.Action"), 0,
                                QStringLiteral("save blocked"));
        return false;
    }
    const auto& current = window.eventModel.current();
    const std::uint32_t currentId = current ? current->id : 0;
    if (currentId != window.rememberedEntryId) {
        window.rememberedEntryId = currentId;
        window.rememberedPositionMs = 0;
    }
    ++recoverySaveSerial_;
    return true;
}

bool OperatorHistoryController::finishRecoverySave(bool saved,
                                                   std::chrono::steady_clock::time_point start,
                                                   std::uint64_t serial) {
    MainWindow& window = *window_;
    window.timings().record(QStringLiteral("Recovery.Action"),
                            static_cast<std::uint64_t>(elapsedMilliseconds(start)),
                            saved ? QStringLiteral("save ok") : QStringLiteral("save failed"));
    // A save begun later wrote after this one; its result is the files' state.
    if (serial != recoverySaveSerial_) return saved;
    const bool wasUnsaved = std::exchange(window.recoveryUnsaved, !saved);
    if (saved && wasUnsaved) {
        // The message shown since the change was marked unsaved (a commit's
        // own explanation, say) must not go on claiming that it is unsaved.
        const QString shown = window.ui().statusText->text();
        if (shown.endsWith(recoveryNotSavedSuffix())) {
            window.setStatus(shown.chopped(recoveryNotSavedSuffix().size()));
        }
    }
    if (!saved) {
        window.setStatus(QStringLiteral(
            "Recovery has not been saved yet. Jexo will retry after the next change; keep the app "
            "open and check available disk space."));
    }
    return saved;
}

bool OperatorHistoryController::saveRecoveryAfterAction() {
    if (!beginRecoverySave()) return false;
    MainWindow& window = *window_;
    const std::uint64_t serial = recoverySaveSerial_;
    const auto start = std::chrono::steady_clock::now();
    const bool saved = static_cast<bool>(saveEventRecovery(window.eventModel, window.mediaFolder,
                                                           window.rememberedPositionMs,
                                                           window.currentCompletedAt()));
    return finishRecoverySave(saved, start, serial);
}

Task<bool> OperatorHistoryController::saveRecoveryAfterActionInBackground() {
    if (!beginRecoverySave()) co_return false;
    const QPointer<MainWindow> self(window_);
    const std::uint64_t serial = recoverySaveSerial_;
    const auto start = std::chrono::steady_clock::now();
    RecoveryWrite write;
    FileResult result =
        prepareEventRecovery(self->eventModel, self->mediaFolder, self->rememberedPositionMs, write,
                             self->currentCompletedAt());
    if (result) {
        // Not owned: the dispatcher outlives every window and every job.
        const std::shared_ptr<UiDispatcher> queue(self->deps.dispatcher, [](UiDispatcher*) {});
        // Built before the await: g++ 12 destroys twice what a lambda built
        // inside a co_await expression captures.
        AnswerAwaiter<FileResult> writing([&write, queue](std::function<void(FileResult)> answer) {
            writeEventRecoveryInBackground(
                std::move(write), [queue, answer = std::move(answer)](FileResult written) {
                    queue->tryEnqueue([answer, written] { answer(written); });
                });
        });
        result = co_await writing;
        if (!self) co_return static_cast<bool>(result);
    }
    co_return finishRecoverySave(static_cast<bool>(result), start, serial);
}

bool OperatorHistoryController::applyUndoRedo(ShellHistoryEntry& entry, bool redo) {
    MainWindow& window = *window_;
    OperatorHistory& history = *window.operatorHistory;
    try {
        const std::uint32_t singerBefore = window.selectedSingerId();
        const std::uint32_t queueEntryBefore = window.selectedQueueEntryId();
        const std::uint32_t historyEntryBefore = window.selectedHistoryEntryId();
        const auto currentIdOf = [&window] {
            const auto& current = window.eventModel.current();
            return current ? current->id : 0;
        };
        const std::uint32_t currentBefore = currentIdOf();

        const bool applied =
            redo ? history.redo(window.eventModel) : history.undo(window.eventModel);
        if (!applied) {
            const bool changed = syncShellHistoryWithCore();
            updateUndoRedoLabels();
            if (changed) {
                window.setStatus(
                    QStringLiteral("Undo history was resynchronized after the "
                                   "event changed outside this action."));
            } else if (window.eventModel.playbackStatus() != jexo::core::PlaybackStatus::Stopped) {
                window.setStatus(
                    QStringLiteral("Stop playback before undoing or redoing a "
                                   "change to the current performance."));
            } else {
                window.setStatus(QStringLiteral(
                    "Could not apply that undo or redo action. No changes were made."));
            }
            return false;
        }
        if (currentIdOf() != currentBefore) window.resetLiveStateForCurrent();

        if (isRotationCompletionLabel(entry.label)) {
            window.completionUndone =
                !redo && window.completed && window.eventModel.current().has_value();
            window.disarmStartStop();
        }

        window.recoveryUnsaved = true;
        saveRecoveryAfterAction();

        window.refreshRotationList();
        window.selectSinger(entry.selectedSingerId);
        window.refreshQueueList();
        window.refreshHistoryList();
        window.refreshUpNextPanel();
        window.selectQueueEntry(entry.selectedQueueEntryId);
        try {
            window.selectHistoryEntry(entry.selectedHistoryEntryId);
        } catch (...) {
            // The history row is only a convenience; the undo itself is done.
        }

        entry.selectedSingerId = singerBefore;
        entry.selectedQueueEntryId = queueEntryBefore;
        entry.selectedHistoryEntryId = historyEntryBefore;
        return true;
    } catch (...) {
        if (history.isTransactionOpen()) history.cancel();
        resetHistory();
        window.recoveryUnsaved = true;
        saveRecoveryAfterAction();
        window.setStatus(QStringLiteral(
            "Undo could not complete safely; the current event was kept and undo history was "
            "reset."));
        return false;
    }
}

bool OperatorHistoryController::syncShellHistoryWithCore() {
    const OperatorHistory& history = *window_->operatorHistory;
    const bool undoChanged = trimToCoreSteps(shellUndoList, history.undoCount());
    const bool redoChanged = trimToCoreSteps(shellRedoList, history.redoCount());
    return undoChanged || redoChanged;
}

void OperatorHistoryController::updateUndoRedoLabels() {
    Ui::MainWindow& ui = window_->ui();
    const bool canUndo = !shellUndoList.empty();
    const bool canRedo = !shellRedoList.empty();
    ui.undoButton->setEnabled(canUndo);
    ui.undoActionButton->setEnabled(canUndo);
    ui.redoButton->setEnabled(canRedo);
    ui.redoActionButton->setEnabled(canRedo);
    ui.undoActionButton->setText(canUndo ? QStringLiteral("Undo ") + shellUndoList.back().label
                                         : QStringLiteral("Undo"));
    ui.redoActionButton->setText(canRedo ? QStringLiteral("Redo ") + shellRedoList.back().label
                                         : QStringLiteral("Redo"));
}

void OperatorHistoryController::resetHistory() {
    window_->operatorHistory->clear();
    shellUndoList.clear();
    shellRedoList.clear();
    try {
        updateUndoRedoLabels();
    } catch (...) {
        // The captions catch up with the next change.
    }
}

void OperatorHistoryController::clearRedoHistory() {
    window_->operatorHistory->clearRedo();
    shellRedoList.clear();
    updateUndoRedoLabels();
}

jexo::core::OperationResult OperatorHistoryController::runJsonOperation(
    const jexo::core::OperationRequest& request) {
    MainWindow& window = *window_;
    OperatorHistory& history = *window.operatorHistory;
    const std::size_t undoBefore = history.undoCount();
    const std::size_t redoBefore = history.redoCount();
    const std::uint64_t recordedBefore = history.recordedStepCount();

    jexo::core::OperationResult result =
        jexo::core::executeOperation(window.eventModel, &history, request);

    try {
        const std::uint64_t recorded = history.recordedStepCount() - recordedBefore;
        if (request.operation == "operator_history_clear") {
            resetHistory();
        } else if (recorded > 0) {
            // The operation's own steps, named after it.
            shellRedoList.clear();
            ShellHistoryEntry entry;
            entry.label = QString::fromStdString(request.operation).replace(u'_', u' ');
            for (std::uint64_t i = 0; i < recorded; ++i) shellUndoList.push_back(entry);
        } else if (history.undoCount() + 1 == undoBefore && history.redoCount() == redoBefore + 1 &&
                   !shellUndoList.empty()) {
            shellRedoList.push_back(std::move(shellUndoList.back()));
            shellUndoList.pop_back();
        } else if (history.redoCount() + 1 == redoBefore && history.undoCount() == undoBefore + 1 &&
                   !shellRedoList.empty()) {
            shellUndoList.push_back(std::move(shellRedoList.back()));
            shellRedoList.pop_back();
        }
        syncShellHistoryWithCore();
        updateUndoRedoLabels();
    } catch (...) {
        resetHistory();
    }
    return result;
}

}  // namespace jexo::desktop
