// The window side of the operator's commands: building the commands feature
// and connecting its buttons and menu actions, the About dialog and the
// session record.

#include <QAbstractItemView>
#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <initializer_list>
#include <utility>

#include "platform/qt/commands/Commands.h"
#include "platform/qt/operator/AboutText.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/records/SessionRecords.h"
#include "platform/qt/system/DialogPresenter.h"
#include "ui_LibraryPanel.h"
#include "ui_MainWindow.h"
#include "ui_OperatorPanel.h"
#include "ui_RotationPanel.h"
#include "ui_SingerTabs.h"
#include "ui_StagePanel.h"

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
    Ui::RotationPanel& rotationUi = ui.rotationPanel->ui();
    Ui::SingerTabs& tabs = ui.singerTabView->ui();
    Ui::LibraryPanel& libraryUi = ui.libraryOverlay->ui();
    Ui::StagePanel& stage = ui.stagePanel->ui();
    CommandWidgets widgets;
    widgets.singerName = rotationUi.singerNameTextBox;
    widgets.rotation = rotationUi.rotationList;
    widgets.undo = ui.undoButton;
    widgets.undoAction = tabs.undoActionButton;
    widgets.redo = ui.redoButton;
    widgets.redoAction = tabs.redoActionButton;
    // "Undo" says more than the first words of a step's name cut short.
    tabs.undoActionButton->setShortText(QStringLiteral("Undo"));
    tabs.redoActionButton->setShortText(QStringLiteral("Redo"));
    commands_ = std::make_unique<Commands>(std::move(commandsDeps), widgets);

    const auto onClick = [this](QPushButton* button, auto* commands, auto command) {
        connect(button, &QPushButton::clicked, commands,
                [commands, command] { (commands->*command)(); });
    };
    SingerCommands* singers = &commands_->singers();
    onClick(rotationUi.addSingerButton, singers, &SingerCommands::addSinger);
    connect(rotationUi.singerNameTextBox, &QLineEdit::returnPressed, singers,
            [singers] { singers->addSinger(); });
    onClick(rotationUi.renameSingerButton, singers, &SingerCommands::renameSinger);
    onClick(rotationUi.moveSingerUpButton, singers, &SingerCommands::moveSingerUp);
    onClick(rotationUi.moveSingerDownButton, singers, &SingerCommands::moveSingerDown);
    onClick(rotationUi.deleteSingerButton, singers, &SingerCommands::onDeleteSingerClicked);
    QueueCommands* queue = &commands_->queue();
    onClick(libraryUi.queueSongButton, queue, &QueueCommands::onQueueSongClicked);
    // The press before it selected the row (Enter on a row is the keyboard's).
    connect(libraryUi.libraryResultsList, &QAbstractItemView::doubleClicked, queue,
            [queue] { queue->onQueueSongClicked(); });
    onClick(tabs.moveQueuedSongToTopButton, queue, &QueueCommands::moveQueuedSongToTop);
    onClick(tabs.moveQueuedSongUpButton, queue, &QueueCommands::moveQueuedSongUp);
    onClick(tabs.moveQueuedSongDownButton, queue, &QueueCommands::moveQueuedSongDown);
    onClick(tabs.removeQueuedSongButton, queue, &QueueCommands::removeQueuedSong);
    onClick(tabs.clearSingerQueueButton, queue, &QueueCommands::onClearSingerQueueClicked);
    Commands* commands = commands_.get();
    for (QPushButton* button :
         std::initializer_list<QPushButton*>{ui.undoButton, tabs.undoActionButton}) {
        onClick(button, commands, &Commands::undo);
    }
    for (QPushButton* button :
         std::initializer_list<QPushButton*>{ui.redoButton, tabs.redoActionButton}) {
        onClick(button, commands, &Commands::redo);
    }
    PerformanceCommands* performances = &commands_->performances();
    onClick(tabs.replayHistoryButton, performances, &PerformanceCommands::onReplayHistoryClicked);
    onClick(tabs.reAddPerformanceButton, performances,
            &PerformanceCommands::onReAddPerformanceClicked);
    onClick(libraryUi.playNowButton, performances, &PerformanceCommands::onPlayNowClicked);
    RotationController* rotation = &commands_->rotation();
    onClick(rotationUi.markSingerReadyButton, rotation, &RotationController::markSingerReady);
    onClick(rotationUi.markSingerAwayButton, rotation, &RotationController::markSingerAway);
    onClick(rotationUi.skipSingerTurnButton, rotation, &RotationController::skipSingerTurn);
    onClick(rotationUi.returnSingerButton, rotation, &RotationController::returnSingerToRotation);
    onClick(stage.previousPerformanceButton, rotation,
            &RotationController::goToPreviousPerformance);
    onClick(stage.nextPerformanceButton, rotation, &RotationController::advanceToNextSinger);
    NewEvent* newEvent = &commands_->newEvent();
    onClick(ui.operatorPanel->ui().startNewEventButton, newEvent,
            &NewEvent::onStartNewEventClicked);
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

void MainWindow::attachSessionRecords() {
    SessionRecordsDeps deps;
    deps.session = &session_;
    deps.status = this;
    deps.dialogs = &dialogGate();
    deps.playback = playback_.get();
    deps.lists = lists_.get();
    deps.fillerTunes = fillerTunes_.get();
    deps.dispatcher = deps_.dispatcher;
    Ui::OperatorPanel& panel = ui_->operatorPanel->ui();
    SessionRecordWidgets widgets;
    widgets.record = panel.recordSessionButton;
    widgets.followStep = panel.followSessionStepButton;
    widgets.applyFinalState = panel.applyFinalSessionStateButton;
    widgets.exportJson = panel.exportSessionJsonButton;
    widgets.exportText = panel.exportSessionTextButton;
    sessionRecords_ = std::make_unique<SessionRecords>(deps, widgets);
}

void MainWindow::recordSessionStep(const QString& label) {
    // The filler tunes save while the window is still being built.
    if (sessionRecords_) sessionRecords_->recordStep(label);
}

}  // namespace jexo::desktop
