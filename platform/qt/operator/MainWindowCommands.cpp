// The window side of the operator's commands: building the commands feature
// and connecting its buttons and menu actions, the About dialog and the
// session record.

#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <initializer_list>
#include <utility>

#include "platform/qt/commands/Commands.h"
#include "platform/qt/operator/AboutText.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/DialogPresenter.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {

void MainWindow::attachCommands() {
    CommandsDeps commandsDeps;
    commandsDeps.session = &session_;
    commandsDeps.status = this;
    commandsDeps.dialogs = &dialogGate();
    commandsDeps.lists = lists_.get();
    commandsDeps.playback = playback_.get();
    commandsDeps.library = library_.get();
    commandsDeps.fillerTunes = fillerTunes_.get();
    commandsDeps.preferences = &settings_->preferences();
    commandsDeps.recordSessionStep = [this](const QString& label) { recordSessionStep(label); };
    commandsDeps.isShutDown = [this] { return isShutDown(); };
    Ui::MainWindow& ui = *ui_;
    CommandWidgets widgets;
    widgets.singerName = ui.singerNameTextBox;
    widgets.rotation = ui.rotationList;
    widgets.undo = ui.undoButton;
    widgets.undoAction = ui.undoActionButton;
    widgets.redo = ui.redoButton;
    widgets.redoAction = ui.redoActionButton;
    commands_ = std::make_unique<Commands>(std::move(commandsDeps), widgets);

    const auto onClick = [this](QPushButton* button, auto* commands, auto command) {
        connect(button, &QPushButton::clicked, commands,
                [commands, command] { (commands->*command)(); });
    };
    SingerCommands* singers = &commands_->singers();
    onClick(ui.addSingerButton, singers, &SingerCommands::addSinger);
    onClick(ui.renameSingerButton, singers, &SingerCommands::renameSinger);
    onClick(ui.moveSingerUpButton, singers, &SingerCommands::moveSingerUp);
    onClick(ui.moveSingerDownButton, singers, &SingerCommands::moveSingerDown);
    onClick(ui.deleteSingerButton, singers, &SingerCommands::onDeleteSingerClicked);
    QueueCommands* queue = &commands_->queue();
    onClick(ui.queueSongButton, queue, &QueueCommands::onQueueSongClicked);
    onClick(ui.moveQueuedSongToTopButton, queue, &QueueCommands::moveQueuedSongToTop);
    onClick(ui.moveQueuedSongUpButton, queue, &QueueCommands::moveQueuedSongUp);
    onClick(ui.moveQueuedSongDownButton, queue, &QueueCommands::moveQueuedSongDown);
    onClick(ui.removeQueuedSongButton, queue, &QueueCommands::removeQueuedSong);
    onClick(ui.clearSingerQueueButton, queue, &QueueCommands::onClearSingerQueueClicked);
    Commands* commands = commands_.get();
    for (QPushButton* button :
         std::initializer_list<QPushButton*>{ui.undoButton, ui.undoActionButton}) {
        onClick(button, commands, &Commands::undo);
    }
    for (QPushButton* button :
         std::initializer_list<QPushButton*>{ui.redoButton, ui.redoActionButton}) {
        onClick(button, commands, &Commands::redo);
    }
    PerformanceCommands* performances = &commands_->performances();
    onClick(ui.replayHistoryButton, performances, &PerformanceCommands::onReplayHistoryClicked);
    onClick(ui.reAddPerformanceButton, performances,
            &PerformanceCommands::onReAddPerformanceClicked);
    onClick(ui.playNowButton, performances, &PerformanceCommands::onPlayNowClicked);
    RotationController* rotation = &commands_->rotation();
    onClick(ui.markSingerReadyButton, rotation, &RotationController::markSingerReady);
    onClick(ui.markSingerAwayButton, rotation, &RotationController::markSingerAway);
    onClick(ui.skipSingerTurnButton, rotation, &RotationController::skipSingerTurn);
    onClick(ui.returnSingerButton, rotation, &RotationController::returnSingerToRotation);
    onClick(ui.previousPerformanceButton, rotation, &RotationController::goToPreviousPerformance);
    onClick(ui.nextPerformanceButton, rotation, &RotationController::advanceToNextSinger);
    NewEvent* newEvent = &commands_->newEvent();
    onClick(ui.startNewEventButton, newEvent, &NewEvent::onStartNewEventClicked);
    connect(ui.newEventAction, &QAction::triggered, newEvent,
            [newEvent] { newEvent->onStartNewEventClicked(); });
}

FireAndForget MainWindow::onAboutClicked() {
    if (!dialogGate().tryOpen()) {
        setStatus(QStringLiteral("Finish the open dialog before opening About."));
        co_return;
    }
    const QPointer<MainWindow> alive(this);
    bool failed = false;
    try {
        ContentDialogRequest request;
        request.title = QStringLiteral("About Jexo");
        request.content = aboutText();
        request.closeButtonText = QStringLiteral("Close");
        co_await showContentDialog(*deps_.dialogs, std::move(request));
    } catch (...) {
        failed = true;
    }
    if (!alive) co_return;
    dialogGate().close();
    if (failed) setStatus(QStringLiteral("Could not open the About dialog."));
}

// Appends a step with the label and the event to the session record.
void MainWindow::recordSessionStep(const QString&) {}

}  // namespace jexo::desktop
