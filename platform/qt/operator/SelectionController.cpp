#include "platform/qt/operator/SelectionController.h"

#include <QPushButton>
#include <QTabWidget>
#include <algorithm>

#include "platform/qt/operator/ListRowSync.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

constexpr int kQueueTab = 0;
constexpr int kHistoryTab = 1;

void selectIdRow(QListWidget& list, const std::vector<std::uint32_t>& rowIds, std::uint32_t id) {
    const auto found = std::find(rowIds.begin(), rowIds.end(), id);
    // One selection change, so that the list's handlers run once.
    if (id != 0 && found != rowIds.end()) {
        list.setCurrentRow(static_cast<int>(found - rowIds.begin()));
    } else {
        list.setCurrentRow(-1);
        list.clearSelection();
    }
}

}  // namespace

void SelectionController::attach() {
    Ui::MainWindow& ui = window_->ui();
    MainWindow* window = window_;
    QObject::connect(ui.rotationList, &QListWidget::itemSelectionChanged, window,
                     [window] { window->updateSelectedSingerHeader(); });
    QObject::connect(ui.queueList, &QListWidget::itemSelectionChanged, window,
                     [window] { window->updateCommandAvailability(); });
    QObject::connect(ui.historyList, &QListWidget::itemSelectionChanged, window,
                     [window] { window->updateCommandAvailability(); });
    QObject::connect(ui.singerTabView, &QTabWidget::currentChanged, window,
                     [window] { window->updateCommandAvailability(); });
}

std::uint32_t SelectionController::selectedSingerId() const {
    return idOfSelectedRow(selectedRow(*window_->ui().rotationList), window_->visibleSingerIds,
                           true);
}

std::uint32_t SelectionController::selectedQueueEntryId() const {
    return idOfSelectedRow(selectedRow(*window_->ui().queueList), window_->visibleQueueEntryIds,
                           true);
}

std::uint32_t SelectionController::selectedLibrarySongId() const {
    return window_->library().selectedSongId();
}

std::uint32_t SelectionController::selectedHistoryEntryId() const {
    return idOfSelectedRow(selectedRow(*window_->ui().historyList), window_->visibleHistoryEntryIds,
                           false);
}

const jexo::core::QueueEntry* SelectionController::selectedQueueEntry() const {
    const std::uint32_t id = selectedQueueEntryId();
    if (id == 0) return nullptr;
    for (const jexo::core::QueueEntry& entry : window_->session().model().queue()) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

const jexo::core::HistoryEntry* SelectionController::selectedHistoryEntry() const {
    const std::uint32_t id = selectedHistoryEntryId();
    if (id == 0) return nullptr;
    // The shown rows are the newest entries: look from the newest back.
    const auto history = window_->session().model().history();
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
        if (entry->id == id) return &*entry;
    }
    return nullptr;
}

void SelectionController::selectQueueEntry(std::uint32_t queueEntryId) {
    selectIdRow(*window_->ui().queueList, window_->visibleQueueEntryIds, queueEntryId);
}

void SelectionController::selectSinger(std::uint32_t singerId) {
    selectIdRow(*window_->ui().rotationList, window_->visibleSingerIds, singerId);
}

void SelectionController::selectHistoryEntry(std::uint32_t historyEntryId) {
    selectIdRow(*window_->ui().historyList, window_->visibleHistoryEntryIds, historyEntryId);
}

bool SelectionController::anyOverlayShown() const {
    const Ui::MainWindow& ui = window_->ui();
    return !ui.libraryOverlay->isHidden() || !ui.operatorPanel->isHidden() ||
           !ui.diagnosticsOverlay->isHidden();
}

bool SelectionController::hasVisibleLibrarySelection() const noexcept {
    try {
        const Ui::MainWindow& ui = window_->ui();
        return !ui.libraryOverlay->isHidden() && ui.operatorPanel->isHidden() &&
               ui.diagnosticsOverlay->isHidden() && window_->library().resultsCurrent() &&
               selectedLibrarySongId() != 0;
    } catch (...) {
        return false;
    }
}

bool SelectionController::isQueueTabActive() const noexcept {
    try {
        if (anyOverlayShown() || window_->ui().singerTabView->currentIndex() != kQueueTab) {
            return false;
        }
        const std::uint32_t singerId = selectedSingerId();
        if (window_->session().model().findSinger(singerId) == nullptr) return false;
        const auto queue = window_->session().model().queue();
        return std::any_of(queue.begin(), queue.end(),
                           [singerId](const auto& entry) { return entry.singerId == singerId; });
    } catch (...) {
        return false;
    }
}

bool SelectionController::hasVisibleQueueSelection() const noexcept {
    try {
        return isQueueTabActive() && selectedQueueEntry() != nullptr;
    } catch (...) {
        return false;
    }
}

bool SelectionController::hasVisibleHistorySelection() const noexcept {
    try {
        return !anyOverlayShown() && window_->ui().singerTabView->currentIndex() == kHistoryTab &&
               selectedHistoryEntry() != nullptr;
    } catch (...) {
        return false;
    }
}

void SelectionController::updateCommandAvailability() noexcept {
    try {
        Ui::MainWindow& ui = window_->ui();
        const bool library = hasVisibleLibrarySelection();
        for (QPushButton* button :
             {ui.queueSongButton, ui.playNowButton, ui.revealSongButton,
              ui.copyLibrarySongArtistTitleButton, ui.copyLibrarySongPathButton}) {
            button->setEnabled(library);
        }
        const bool queue = hasVisibleQueueSelection();
        for (QPushButton* button :
             {ui.moveQueuedSongToTopButton, ui.moveQueuedSongUpButton, ui.moveQueuedSongDownButton,
              ui.removeQueuedSongButton, ui.copyQueuedSongArtistTitleButton,
              ui.copyQueuedSongPathButton}) {
            button->setEnabled(queue);
        }
        ui.clearSingerQueueButton->setEnabled(isQueueTabActive());
        const bool history = hasVisibleHistorySelection();
        ui.replayHistoryButton->setEnabled(history);
        ui.reAddPerformanceButton->setEnabled(history);
    } catch (...) {
        // The buttons not yet set keep their state until the next update.
    }
}

}  // namespace jexo::desktop
