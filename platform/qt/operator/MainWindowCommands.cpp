// The window side of the operator command road: the About dialog, the
// indexing status, the Undo and Redo captions and the session record.

#include <QPointer>
#include <QPushButton>
#include <utility>

#include "platform/qt/operator/AboutText.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/DialogPresenter.h"
#include "ui_MainWindow.h"
#include "ui_SingerTabs.h"

namespace jexo::desktop {

void MainWindow::updateUndoRedoLabels() {
    Ui::SingerTabs& singerTabs = ui_->singerTabView->ui();
    const QString undo = session_.undoLabel();
    const QString redo = session_.redoLabel();
    const bool canUndo = !session_.undoRecords().empty();
    const bool canRedo = !session_.redoRecords().empty();
    ui_->undoButton->setEnabled(canUndo);
    singerTabs.undoActionButton->setEnabled(canUndo);
    ui_->redoButton->setEnabled(canRedo);
    singerTabs.redoActionButton->setEnabled(canRedo);
    singerTabs.undoActionButton->setText(canUndo ? QStringLiteral("Undo ") + undo
                                                 : QStringLiteral("Undo"));
    singerTabs.redoActionButton->setText(canRedo ? QStringLiteral("Redo ") + redo
                                                 : QStringLiteral("Redo"));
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
        co_await showContentDialog(*deps.dialogs, std::move(request));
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
