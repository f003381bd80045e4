#include "platform/qt/operator/RotationController.h"

#include <QPushButton>
#include <functional>
#include <utility>

#include "platform/qt/operator/CommandGuard.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"
#include "ui_RotationPanel.h"
#include "ui_StagePanel.h"

namespace jexo::desktop {
namespace {

using jexo::core::SingerState;

}  // namespace

void RotationController::attach() {
    Ui::MainWindow& ui = window_->ui();
    Ui::RotationPanel& rotation = ui.rotationPanel->ui();
    Ui::StagePanel& stage = ui.stagePanel->ui();
    const auto connect = [this](QPushButton* button, const char* failure,
                                std::function<void()> command) {
        QObject::connect(button, &QPushButton::clicked, window_,
                         [this, failure, command = std::move(command)] {
                             runGuarded(*window_, QString::fromLatin1(failure), command);
                         });
    };
    connect(rotation.markSingerReadyButton, "Could not change the singer's state.",
            [this] { markSingerReady(); });
    connect(rotation.markSingerAwayButton, "Could not change the singer's state.",
            [this] { markSingerAway(); });
    connect(rotation.skipSingerTurnButton, "Could not change the singer's state.",
            [this] { skipSingerTurn(); });
    connect(rotation.returnSingerButton, "Could not change the singer's state.",
            [this] { returnSingerToRotation(); });
    connect(stage.previousPerformanceButton, "Could not go back to the previous performance.",
            [this] { window_->playback().goToPreviousPerformance(); });
    connect(stage.nextPerformanceButton, "Could not advance to the next singer.",
            [this] { window_->playback().completeAndAdvance(); });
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
    window.lists().refreshRotationList(singerId);
    window.lists().refreshQueueList();
    window.lists().refreshUpNextPanel();
    history.recovery().saveAfterAction();
    if (recorded) window.setStatus(QStringLiteral("Singer state updated."));
    return true;
}

void RotationController::setSelectedSingerState(SingerState state, const QString& label) {
    const std::uint32_t singerId = window_->lists().selectedSingerId();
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

}  // namespace jexo::desktop
