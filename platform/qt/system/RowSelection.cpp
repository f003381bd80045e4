#include "platform/qt/system/RowSelection.h"

#include <QItemSelectionModel>

namespace jexo::desktop {

int selectedRow(const QAbstractItemView& view) {
    const QItemSelectionModel* selection = view.selectionModel();
    if (selection == nullptr) return -1;
    // A table that selects single cells has no whole row selected.
    const QModelIndexList cells = selection->selectedIndexes();
    return cells.isEmpty() ? -1 : cells.first().row();
}

std::uint32_t idOfSelectedRow(int selectedRow, const std::vector<std::uint32_t>& rowIds,
                              bool firstRowFallback) {
    if (selectedRow >= 0 && static_cast<std::size_t>(selectedRow) < rowIds.size()) {
        return rowIds[static_cast<std::size_t>(selectedRow)];
    }
    return firstRowFallback && !rowIds.empty() ? rowIds.front() : 0;
}

}  // namespace jexo::desktop
