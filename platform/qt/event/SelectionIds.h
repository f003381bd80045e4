#pragma once

// The operator's selection by id, as the event road reads it when a change
// begins and restores it after an undo or redo. 0 means none. Implemented by
// whoever shows the lists. UI thread only.

#include <cstdint>

namespace jexo::desktop {

class SelectionIds {
  public:
    virtual ~SelectionIds() = default;

    virtual std::uint32_t selectedSingerId() const = 0;
    virtual std::uint32_t selectedQueueEntryId() const = 0;
    virtual std::uint32_t selectedHistoryEntryId() const = 0;
    // Selects the row showing the id; an id that is not shown (0 included)
    // leaves the list without a selection.
    virtual void selectSinger(std::uint32_t singerId) = 0;
    virtual void selectQueueEntry(std::uint32_t queueEntryId) = 0;
    virtual void selectHistoryEntry(std::uint32_t historyEntryId) = 0;
};

}  // namespace jexo::desktop
