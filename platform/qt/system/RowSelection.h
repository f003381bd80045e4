#pragma once

// Reading the selected row of a list or table as the id the row shows.

#include <QAbstractItemView>
#include <cstdint>
#include <vector>

namespace jexo::desktop {

// The row of the view's first selected cell, or -1 when nothing is selected.
int selectedRow(const QAbstractItemView& view);

// The id of `selectedRow` in `rowIds`; with no row selected (or a row past
// the ids) the first row's id when `firstRowFallback`, else 0. 0 for no rows.
std::uint32_t idOfSelectedRow(int selectedRow, const std::vector<std::uint32_t>& rowIds,
                              bool firstRowFallback);

}  // namespace jexo::desktop
