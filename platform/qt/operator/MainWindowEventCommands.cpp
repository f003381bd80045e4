// The window's side of the operator's commands on singers, queues, performances
// and the rotation: each member hands over to the controller of its concern, so
// that buttons, keys and playback reach them by the same names.

#include "platform/qt/operator/MainWindow.h"

namespace jexo::desktop {

void MainWindow::addSinger() { singerCommands.addSinger(); }
void MainWindow::renameSinger() { singerCommands.renameSinger(); }
void MainWindow::moveSingerUp() { singerCommands.moveSingerUp(); }
void MainWindow::moveSingerDown() { singerCommands.moveSingerDown(); }
void MainWindow::onDeleteSingerClicked() { singerCommands.onDeleteSingerClicked(); }

void MainWindow::onQueueSongClicked() { queueCommands.onQueueSongClicked(); }
void MainWindow::moveQueuedSongToTop() { queueCommands.moveQueuedSongToTop(); }
void MainWindow::moveQueuedSongUp() { queueCommands.moveQueuedSongUp(); }
void MainWindow::moveQueuedSongDown() { queueCommands.moveQueuedSongDown(); }
void MainWindow::removeQueuedSong() { queueCommands.removeQueuedSong(); }
void MainWindow::onClearSingerQueueClicked() { queueCommands.onClearSingerQueueClicked(); }
void MainWindow::undo() { session_.undo(); }
void MainWindow::redo() { session_.redo(); }

void MainWindow::onReplayHistoryClicked() { performanceCommands.onReplayHistoryClicked(); }
void MainWindow::onReAddPerformanceClicked() { performanceCommands.onReAddPerformanceClicked(); }
void MainWindow::onPlayNowClicked() { performanceCommands.onPlayNowClicked(); }

bool MainWindow::setSingerState(std::uint32_t singerId, jexo::core::SingerState state,
                                const QString& label) {
    return rotationController.setSingerState(singerId, state, label);
}
void MainWindow::markSingerReady() { rotationController.markSingerReady(); }
void MainWindow::markSingerAway() { rotationController.markSingerAway(); }
void MainWindow::skipSingerTurn() { rotationController.skipSingerTurn(); }
void MainWindow::returnSingerToRotation() { rotationController.returnSingerToRotation(); }

}  // namespace jexo::desktop
