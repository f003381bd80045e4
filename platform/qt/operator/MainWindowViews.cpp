// The window's side of what the operator sees: the command buttons that follow
// the lists' selection, the selection handed on to the lists, and the
// overlays.

#include <initializer_list>

#include "platform/qt/operator/MainWindow.h"
#include "ui_LibraryPanel.h"
#include "ui_MainWindow.h"
#include "ui_RotationPanel.h"
#include "ui_SingerTabs.h"
#include "ui_StagePanel.h"

namespace jexo::desktop {

void MainWindow::attachLists() {
    Ui::RotationPanel& rotation = ui_->rotationPanel->ui();
    Ui::SingerTabs& singerTabs = ui_->singerTabView->ui();
    Ui::StagePanel& stage = ui_->stagePanel->ui();
    Ui::LibraryPanel& libraryPanel = ui_->libraryOverlay->ui();
    ListsDeps listsDeps;
    listsDeps.session = &session_;
    listsDeps.status = this;
    listsDeps.playback = playback_.get();
    listsDeps.library = library_.get();
    listsDeps.shellReveal = deps_.shellReveal;
    listsDeps.dispatcher = deps_.dispatcher;
    listsDeps.durationReader = [this] { return deps_.durationReader; };
    listsDeps.showAudienceNowPlaying = [this](const QString& text, bool idle) {
        showAudienceNowPlaying(text, idle);
    };
    ListsWidgets widgets;
    widgets.rotation = rotation.rotationList;
    widgets.queue = singerTabs.queueList;
    widgets.history = singerTabs.historyList;
    widgets.historyNote = singerTabs.historyNoteText;
    widgets.selectedSingerHeader = rotation.selectedSingerHeader;
    widgets.upNextBadge = stage.upNextBadgeText;
    widgets.upNextSinger = stage.upNextSingerText;
    widgets.upNextSong = stage.upNextSongText;
    widgets.startStop = stage.startStopButton;
    widgets.singerTabs = ui_->singerTabView;
    widgets.libraryOverlay = ui_->libraryOverlay;
    widgets.operatorPanel = ui_->operatorPanel;
    widgets.diagnosticsOverlay = ui_->diagnosticsOverlay;
    widgets.copyQueuedSongArtistTitle = singerTabs.copyQueuedSongArtistTitleButton;
    widgets.copyQueuedSongPath = singerTabs.copyQueuedSongPathButton;
    widgets.copyLibrarySongArtistTitle = libraryPanel.copyLibrarySongArtistTitleButton;
    widgets.copyLibrarySongPath = libraryPanel.copyLibrarySongPathButton;
    widgets.revealSong = libraryPanel.revealSongButton;
    lists_ = std::make_unique<Lists>(std::move(listsDeps), widgets);
    if (deps_.startOutputsAfterFirstPaint) lists_->queueDurations().hold();
    connect(lists_.get(), &Lists::selectionMayHaveChanged, this,
            &MainWindow::updateCommandAvailability);

    Lists* lists = lists_.get();
    connect(playback_.get(), &Playback::rotationChanged, lists,
            [lists](std::uint32_t singerId) { lists->refreshRotationList(singerId); });
    connect(playback_.get(), &Playback::queueChanged, lists,
            [lists] { lists->refreshQueueList(); });
    connect(playback_.get(), &Playback::historyChanged, lists,
            [lists] { lists->refreshHistoryList(); });
    connect(playback_.get(), &Playback::upNextChanged, lists,
            [lists] { lists->refreshUpNextPanel(); });
    connect(playback_.get(), &Playback::listsChanged, lists,
            [lists](std::uint32_t singerId) { lists->refreshAll(singerId); });
    connect(playback_.get(), &Playback::startStopChanged, lists,
            [lists] { lists->updateStartStopLabel(); });
}

void MainWindow::updateCommandAvailability() {
    Ui::SingerTabs& singerTabs = ui_->singerTabView->ui();
    Ui::LibraryPanel& libraryPanel = ui_->libraryOverlay->ui();
    const bool library = lists_->hasVisibleLibrarySelection();
    // The Library says whom its songs go to: the singer selected behind it.
    const jexo::core::Singer* singer = session_.model().findSinger(lists_->selectedSingerId());
    libraryPanel.queueSongButton->setText(
        singer == nullptr ? QStringLiteral("Queue song")
                          : QStringLiteral("Queue for ") + QString::fromStdString(singer->name));
    for (QPushButton* button : std::initializer_list<QPushButton*>{
             libraryPanel.queueSongButton, libraryPanel.playNowButton,
             libraryPanel.revealSongButton, libraryPanel.copyLibrarySongArtistTitleButton,
             libraryPanel.copyLibrarySongPathButton}) {
        button->setEnabled(library);
    }
    const bool queue = lists_->hasVisibleQueueSelection();
    for (QPushButton* button :
         {singerTabs.moveQueuedSongToTopButton, singerTabs.moveQueuedSongUpButton,
          singerTabs.moveQueuedSongDownButton, singerTabs.removeQueuedSongButton,
          singerTabs.copyQueuedSongArtistTitleButton, singerTabs.copyQueuedSongPathButton}) {
        button->setEnabled(queue);
    }
    singerTabs.clearSingerQueueButton->setEnabled(lists_->isQueueTabActive());
    const bool history = lists_->hasVisibleHistorySelection();
    singerTabs.replayHistoryButton->setEnabled(history);
    singerTabs.reAddPerformanceButton->setEnabled(history);
}

std::uint32_t MainWindow::selectedSingerId() const { return lists_->selectedSingerId(); }
std::uint32_t MainWindow::selectedQueueEntryId() const { return lists_->selectedQueueEntryId(); }
std::uint32_t MainWindow::selectedHistoryEntryId() const {
    return lists_->selectedHistoryEntryId();
}
void MainWindow::selectSinger(std::uint32_t singerId) { lists_->selectSinger(singerId); }
void MainWindow::selectQueueEntry(std::uint32_t queueEntryId) {
    lists_->selectQueueEntry(queueEntryId);
}
void MainWindow::selectHistoryEntry(std::uint32_t historyEntryId) {
    lists_->selectHistoryEntry(historyEntryId);
}

void MainWindow::openLibraryOverlay() { overlays_->openLibraryOverlay(); }
void MainWindow::openSecondaryOverlay() { overlays_->openSecondaryOverlay(); }
void MainWindow::openDiagnosticsOverlay() { overlays_->openDiagnosticsOverlay(); }
void MainWindow::openOperatorPanel(int section) { overlays_->openOperatorPanel(section); }
bool MainWindow::closeOpenOverlay() { return overlays_->closeOpenOverlay(); }

// Before the outputs start there is no audience window: it starts idle with
// the waiting text, and the next refresh hands it the line.
void MainWindow::showAudienceNowPlaying(const QString& text, bool idle) {
    if (audienceWindow_) audienceWindow_->setIdleMode(text, idle);
}

}  // namespace jexo::desktop
