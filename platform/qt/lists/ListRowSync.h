#pragma once

// Brings a list widget's rows up to date with the rows an event now gives,
// keeping the items of rows that stay, so that the list neither flickers nor
// loses its selection or scroll position when one row changed.

#include <QListWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/qt/system/RowSelection.h"

namespace jexo::desktop {

// What a list shows, row by row: the id and the UTF-8 text of each row.
struct ShownRows {
    std::vector<std::uint32_t>* ids;
    std::vector<std::string>* texts;
};

// Makes `list` show `texts` (UTF-8), one row per id of `ids`, and `shown`
// equal to them. `shown` must describe the rows the list shows now (ids
// unique). A row whose id stays keeps its item, its text rewritten only when
// it differs; rows that left are removed, new rows inserted, and the fewest
// rows are moved to bring the rest into order (one singer sent to the bottom
// moves one row); the current item stays current. When more than a few rows
// leave, move or arrive, or the list does not match `shown`, the list is
// filled afresh in one step and has no selection. Emits none of the list's
// own signals.
void syncListRows(QListWidget& list, ShownRows shown, std::vector<std::uint32_t> ids,
                  std::vector<std::string> texts);

// Rewrites row `row` when `text` differs from what `shownText` says it shows.
void rewriteRow(QListWidget& list, int row, std::string& shownText, const std::string& text);

}  // namespace jexo::desktop
