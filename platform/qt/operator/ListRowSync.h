#pragma once

// Brings a list widget's rows up to date with the rows an event now gives,
// keeping the items of rows that stay, so that the list neither flickers nor
// loses its selection or scroll position when one row changed.

#include <QListWidget>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace JexoWindows {

// Makes `list` show `texts`, one row per id of `ids`, and `shownIds` equal to
// `ids`. `shownIds` must name the rows the list shows now (one id per row,
// ids unique). A row whose id stays keeps its item, its text rewritten only
// when it differs; rows that left are removed, new rows inserted and moved
// rows taken to their new place, keeping the current row on a moved item.
// When more than a few rows moved, or the list does not match `shownIds`,
// the list is filled afresh in one step and has no selection. Emits none of
// the list's own signals.
void syncListRows(QListWidget& list, std::vector<std::uint32_t>& shownIds,
                  std::vector<std::uint32_t> ids, const QStringList& texts);

// The row of the view's first selected index, or -1 when nothing is selected.
int selectedRow(const QAbstractItemView& view);

}  // namespace JexoWindows
