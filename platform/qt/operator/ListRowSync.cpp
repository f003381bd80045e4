/*
 * Keeps a QListWidget's rows in step with a new list of ids and texts, editing rows in place when
 * few change and refilling the list otherwise. syncListRows picks the path with the list's signals
 * blocked, and editInPlace removes rows that left, then walks the wanted order, inserting or
 * moving items so the list and the shown ids stay in step. selectedRow reads the first selected
 * row of any view.
 */
#include "platform/qt/operator/ListRowSync.h"

#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <algorithm>

#include "core/event/IdHashMap.h"

namespace JexoWindows {
namespace {

// Past this many removed, inserted or moved rows one fresh fill is cheaper
// than moving rows one by one.
constexpr std::size_t kMaxRowEdits = 64;

void fillAfresh(QListWidget& list, const QStringList& texts) {
    list.clear();
    list.addItems(texts);
}

// False when the rows changed too much to be edited in place.
bool editInPlace(QListWidget& list, std::vector<std::uint32_t>& shown,
                 const std::vector<std::uint32_t>& ids, const QStringList& texts) {
    jexo::core::IdHashMap<bool> wanted(ids.size());
    for (std::uint32_t id : ids) wanted.insert(id, true);
    std::size_t leaving = 0;
    for (std::uint32_t id : shown) leaving += wanted.contains(id) ? 0 : 1;
    if (leaving > kMaxRowEdits) return false;
    // Walks backwards so that each erase leaves the indexes still to visit in place.
    for (std::size_t i = shown.size(); i-- > 0;) {
        if (wanted.contains(shown[i])) continue;
        delete list.takeItem(static_cast<int>(i));
        shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // Removals share one budget with the inserts and moves below. For shown [7,3,9] and ids
    // [3,9,5], 7 is removed, 3 and 9 match and 5 is inserted, which makes two edits.
    std::size_t edits = leaving;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int row = static_cast<int>(i);
        if (i < shown.size() && shown[i] == ids[i]) {
            QListWidgetItem* item = list.item(row);
            if (item->text() != texts[row]) item->setText(texts[row]);
            continue;
        }
        // A false return can leave the list half edited, and the caller then refills it from
        // scratch.
        if (++edits > kMaxRowEdits) return false;
        const auto later =
            std::find(shown.begin() + static_cast<std::ptrdiff_t>(i), shown.end(), ids[i]);
        if (later == shown.end()) {
            list.insertItem(row, texts[row]);
        } else {
            const int from = static_cast<int>(later - shown.begin());
            // Noted before takeItem, since taking the item out changes which row is current.
            const bool wasCurrent = list.currentRow() == from;
            QListWidgetItem* item = list.takeItem(from);
            shown.erase(later);
            list.insertItem(row, item);
            if (item->text() != texts[row]) item->setText(texts[row]);
            if (wasCurrent) list.setCurrentRow(row);
        }
        shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(i), ids[i]);
    }
    return true;
}

}  // namespace

void syncListRows(QListWidget& list, std::vector<std::uint32_t>& shownIds,
                  std::vector<std::uint32_t> ids, const QStringList& texts) {
    const QSignalBlocker quiet(list);
    // An empty or mismatched record of shown ids cannot guide edits, so the list is filled afresh.
    if (shownIds.size() != static_cast<std::size_t>(list.count()) || shownIds.empty() ||
        !editInPlace(list, shownIds, ids, texts)) {
        fillAfresh(list, texts);
    }
    // Both paths end with shownIds equal to ids.
    shownIds = std::move(ids);
}

int selectedRow(const QAbstractItemView& view) {
    const QItemSelectionModel* selection = view.selectionModel();
    if (selection == nullptr) return -1;
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

}  // namespace JexoWindows
