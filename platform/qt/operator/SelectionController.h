#pragma once

// The operator's selection, read only through the visible id lists kept
// beside each list, and the command buttons that follow what the operator
// can actually see. UI thread only; nothing here changes the event.

#include <cstdint>
#include <vector>

#include "core/base/Records.h"
#include "platform/qt/system/RowSelection.h"

namespace jexo::desktop {

class MainWindow;

class SelectionController {
  public:
    explicit SelectionController(MainWindow* window) : window_(window) {}

    // Once, after the window's content exists: the lists' and the singer
    // tabs' changes update the header, the queue list and the buttons.
    void attach();

    // 0 means no selection. The singer, queue and library ids fall back to
    // the first row when rows show but none is selected; the history does
    // not, so its buttons wait for a performance to be picked. The library
    // answers 0 while its results are older than the newest search. A list
    // that refuses a call throws to the caller.
    std::uint32_t selectedSingerId() const;
    std::uint32_t selectedQueueEntryId() const;
    std::uint32_t selectedLibrarySongId() const;
    std::uint32_t selectedHistoryEntryId() const;
    // The event's record of the selected row, or null; valid until the
    // event next changes.
    const jexo::core::QueueEntry* selectedQueueEntry() const;
    const jexo::core::HistoryEntry* selectedHistoryEntry() const;

    // Selects the row of the id; an id that is not shown leaves the list
    // without a selection.
    void selectQueueEntry(std::uint32_t queueEntryId);
    void selectSinger(std::uint32_t singerId);
    void selectHistoryEntry(std::uint32_t historyEntryId);

    // Whether a selection may be acted on because the operator sees it. A
    // control that fails to answer counts as false.
    bool hasVisibleLibrarySelection() const noexcept;
    bool isQueueTabActive() const noexcept;
    bool hasVisibleQueueSelection() const noexcept;
    bool hasVisibleHistorySelection() const noexcept;

    // Enables the library, queue, queue-tab and history button groups after
    // the four tests, in that order; a failing control leaves the groups
    // after it as they were. Never throws.
    void updateCommandAvailability() noexcept;

  private:
    bool anyOverlayShown() const;

    MainWindow* window_;
};

}  // namespace jexo::desktop
