// The window's side of what the operator sees: each member hands over to the
// controller of its concern (lists, selection, overlays).

#include "core/event/NextEligibleSinger.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {

void MainWindow::refreshRotationList(std::uint32_t singerIdToSelect) {
    listController.refreshRotationList(singerIdToSelect);
}
void MainWindow::refreshQueueList() { listController.refreshQueueList(); }
void MainWindow::refreshUpNextPanel() { listController.refreshUpNextPanel(); }
void MainWindow::refreshHistoryList() { listController.refreshHistoryList(); }
void MainWindow::updateStartStopLabel() { listController.updateStartStopLabel(); }

void MainWindow::updateSelectedSingerHeader() {
    refreshQueueList();
    const jexo::core::Singer* singer = session_.model().findSinger(selectedSingerId());
    ui_->selectedSingerHeader->setText(singer != nullptr ? QString::fromUtf8(singer->name)
                                                         : QStringLiteral("SELECTED SINGER"));
}

const jexo::core::QueueEntry* MainWindow::findNextEligibleSinger() const {
    return jexo::core::findNextEligibleSinger(session_.model());
}

std::uint32_t MainWindow::selectedSingerId() const {
    return selectionController.selectedSingerId();
}
std::uint32_t MainWindow::selectedQueueEntryId() const {
    return selectionController.selectedQueueEntryId();
}
std::uint32_t MainWindow::selectedLibrarySongId() const {
    return selectionController.selectedLibrarySongId();
}
std::uint32_t MainWindow::selectedHistoryEntryId() const {
    return selectionController.selectedHistoryEntryId();
}
const jexo::core::QueueEntry* MainWindow::selectedQueueEntry() const {
    return selectionController.selectedQueueEntry();
}
const jexo::core::HistoryEntry* MainWindow::selectedHistoryEntry() const {
    return selectionController.selectedHistoryEntry();
}
void MainWindow::selectSinger(std::uint32_t singerId) {
    selectionController.selectSinger(singerId);
}
void MainWindow::selectQueueEntry(std::uint32_t queueEntryId) {
    selectionController.selectQueueEntry(queueEntryId);
}
void MainWindow::selectHistoryEntry(std::uint32_t historyEntryId) {
    selectionController.selectHistoryEntry(historyEntryId);
}
bool MainWindow::hasVisibleLibrarySelection() const {
    return selectionController.hasVisibleLibrarySelection();
}
bool MainWindow::isQueueTabActive() const { return selectionController.isQueueTabActive(); }
bool MainWindow::hasVisibleQueueSelection() const {
    return selectionController.hasVisibleQueueSelection();
}
bool MainWindow::hasVisibleHistorySelection() const {
    return selectionController.hasVisibleHistorySelection();
}
void MainWindow::updateCommandAvailability() { selectionController.updateCommandAvailability(); }

void MainWindow::openLibraryOverlay() { overlays_->openLibraryOverlay(); }
void MainWindow::openSecondaryOverlay() { overlays_->openSecondaryOverlay(); }
void MainWindow::openDiagnosticsOverlay() { overlays_->openDiagnosticsOverlay(); }
void MainWindow::openOperatorPanel(int section) { overlays_->openOperatorPanel(section); }
bool MainWindow::closeOpenOverlay() { return overlays_->closeOpenOverlay(); }

// The audience window takes the line once it is built.
void MainWindow::showAudienceNowPlaying(const QString&, bool) {}

}  // namespace jexo::desktop
