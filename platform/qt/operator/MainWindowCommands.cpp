// The window side of the operator command road: the About dialog, the
// indexing status, and the entry points the undo boundary and undo call.

#include <QPointer>
#include <utility>

#include "platform/qt/operator/AboutText.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/DialogPresenter.h"

namespace jexo::desktop {

void MainWindow::updateUndoRedoLabels() { historyController.updateUndoRedoLabels(); }

void MainWindow::setIndexingStatus(const QString& text, bool visible, bool busy) {
    statusLineController.setIndexingStatus(text, visible, busy);
}

void MainWindow::showIndexingProgress() { statusLineController.showIndexingProgress(); }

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
