#pragma once

// The operator's selection, read only through the visible id lists kept
// beside each list, and whether the operator can actually see it. UI thread
// only; nothing here changes the event.

#include <cstdint>
#include <vector>

#include "core/base/Records.h"
#include "platform/qt/system/RowSelection.h"

namespace jexo::desktop {

class Lists;

class SelectionController {
  public:
    explicit SelectionController(Lists& lists) : lists_(lists) {}

    // 0 means no selection. The singer and queue ids fall back to the first
    // row when rows show but none is selected; the history does not, so its
    // buttons wait for a performance to be picked.
    std::uint32_t selectedSingerId() const;
    std::uint32_t selectedQueueEntryId() const;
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

    // Whether a selection may be acted on because the operator sees it. The
    // library's selection counts only while its results answer the newest
    // search.
    bool hasVisibleLibrarySelection() const noexcept;
    bool isQueueTabActive() const noexcept;
    bool hasVisibleQueueSelection() const noexcept;
    bool hasVisibleHistorySelection() const noexcept;

  private:
    bool anyOverlayShown() const noexcept;

    Lists& lists_;
};

}  // namespace jexo::desktop
