/*
 * Reads and sets the operator window's selections by mapping a list's selected row to the matching
 * entry in the Lists' visible id vectors, which hold the shown rows' ids top to bottom. Queue
 * entries are then found by id through the presentation controller, and history entries by walking
 * the session model's history from newest to oldest. The visible-selection queries also check
 * which overlays and singer tab are showing, so a command acts only on a selection the operator
 * can see.
 */
#include "platform/qt/lists/SelectionController.h"

#include <algorithm>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/library/Library.h"
#include "platform/qt/lists/Lists.h"

namespace jexo::desktop {
namespace {

// Indexes of the singer tabs' queue and history pages, as currentIndex reports them.
constexpr int kQueueTab = 0;
constexpr int kHistoryTab = 1;

// The row index is the id's position in rowIds; an id of 0, or one not shown, clears both the
// current row and the selection.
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

std::uint32_t SelectionController::selectedSingerId() const {
    return idOfSelectedRow(selectedRow(*lists_.widgets_.rotation), lists_.visibleSingerIds_, true);
}

std::uint32_t SelectionController::selectedQueueEntryId() const {
    return idOfSelectedRow(selectedRow(*lists_.widgets_.queue), lists_.visibleQueueEntryIds_, true);
}

std::uint32_t SelectionController::selectedHistoryEntryId() const {
    return idOfSelectedRow(selectedRow(*lists_.widgets_.history), lists_.visibleHistoryEntryIds_,
                           false);
}

const jexo::core::QueueEntry* SelectionController::selectedQueueEntry() const {
    const std::uint32_t id = selectedQueueEntryId();
    if (id == 0) return nullptr;
    return lists_.presentation_.findQueueEntry(id, selectedSingerId());
}

const jexo::core::HistoryEntry* SelectionController::selectedHistoryEntry() const {
    const std::uint32_t id = selectedHistoryEntryId();
    if (id == 0) return nullptr;
    // The shown rows are the newest entries: look from the newest back.
    const auto& history = lists_.deps_.session->model().history();
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
        if (entry->id == id) return &*entry;
    }
    return nullptr;
}

void SelectionController::selectQueueEntry(std::uint32_t queueEntryId) {
    selectIdRow(*lists_.widgets_.queue, lists_.visibleQueueEntryIds_, queueEntryId);
}

void SelectionController::selectSinger(std::uint32_t singerId) {
    selectIdRow(*lists_.widgets_.rotation, lists_.visibleSingerIds_, singerId);
}

void SelectionController::selectHistoryEntry(std::uint32_t historyEntryId) {
    selectIdRow(*lists_.widgets_.history, lists_.visibleHistoryEntryIds_, historyEntryId);
}

// True when any of the three overlays covers the lists; the queue and history queries then report
// no visible selection.
bool SelectionController::anyOverlayShown() const noexcept {
    const ListsWidgets& ui = lists_.widgets_;
    return !ui.libraryOverlay->isHidden() || !ui.operatorPanel->isHidden() ||
           !ui.diagnosticsOverlay->isHidden();
}

// The library's selection counts only while its overlay is the one shown, both other overlays are
// hidden and its results are current.
bool SelectionController::hasVisibleLibrarySelection() const noexcept {
    const ListsWidgets& ui = lists_.widgets_;
    return !ui.libraryOverlay->isHidden() && ui.operatorPanel->isHidden() &&
           ui.diagnosticsOverlay->isHidden() && lists_.deps_.library->resultsCurrent() &&
           lists_.deps_.library->selectedSongId() != 0;
}

bool SelectionController::isQueueTabActive() const noexcept {
    if (anyOverlayShown() || lists_.widgets_.singerTabs->currentIndex() != kQueueTab) return false;
    const std::uint32_t singerId = selectedSingerId();
    const jexo::core::EventModel& model = lists_.deps_.session->model();
    // A selected row whose singer is no longer in the model gives false, even when the queue tab
    // is current.
    if (model.findSinger(singerId) == nullptr) return false;
    // Asked at every command-availability update: counted, not walked.
    return lists_.presentation_.hasQueuedSongs(singerId);
}

bool SelectionController::hasVisibleQueueSelection() const noexcept {
    // Both parts are needed: an active queue tab with nothing selected, or a selected entry behind
    // another tab, gives false.
    return isQueueTabActive() && selectedQueueEntry() != nullptr;
}

// No singer check here: a selected history entry still found in the model is enough once the
// history tab shows.
bool SelectionController::hasVisibleHistorySelection() const noexcept {
    return !anyOverlayShown() && lists_.widgets_.singerTabs->currentIndex() == kHistoryTab &&
           selectedHistoryEntry() != nullptr;
}

}  // namespace jexo::desktop
