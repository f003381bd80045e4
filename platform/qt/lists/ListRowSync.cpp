#include "platform/qt/lists/ListRowSync.h"

#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>

#include "core/event/IdHashMap.h"

namespace jexo::desktop {
namespace {

// Past this many removed, inserted or moved rows one fresh fill is cheaper
// than moving rows one by one.
constexpr std::size_t kMaxRowEdits = 64;

void fillAfresh(QListWidget& list, const std::vector<std::string>& texts) {
    QStringList rows;
    rows.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) rows.push_back(QString::fromUtf8(text));
    list.clear();
    list.addItems(rows);
}

// False when the rows changed too much to be edited in place.
bool editInPlace(QListWidget& list, std::vector<std::uint32_t>& shownIds,
                 std::vector<std::string>& shownTexts, const std::vector<std::uint32_t>& ids,
                 const std::vector<std::string>& texts) {
    jexo::core::IdHashMap<bool> wanted(ids.size());
    for (std::uint32_t id : ids) wanted.insert(id, true);
    std::size_t leaving = 0;
    for (std::uint32_t id : shownIds) leaving += wanted.contains(id) ? 0 : 1;
    if (leaving > kMaxRowEdits) return false;
    for (std::size_t i = shownIds.size(); i-- > 0;) {
        if (wanted.contains(shownIds[i])) continue;
        delete list.takeItem(static_cast<int>(i));
        shownIds.erase(shownIds.begin() + static_cast<std::ptrdiff_t>(i));
        shownTexts.erase(shownTexts.begin() + static_cast<std::ptrdiff_t>(i));
    }

    std::size_t edits = leaving;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int row = static_cast<int>(i);
        const auto at = static_cast<std::ptrdiff_t>(i);
        if (i < shownIds.size() && shownIds[i] == ids[i]) {
            rewriteRow(list, row, shownTexts[i], texts[i]);
            continue;
        }
        if (++edits > kMaxRowEdits) return false;
        const auto later = std::find(shownIds.begin() + at, shownIds.end(), ids[i]);
        if (later == shownIds.end()) {
            list.insertItem(row, QString::fromUtf8(texts[i]));
            shownTexts.insert(shownTexts.begin() + at, texts[i]);
        } else {
            const auto from = later - shownIds.begin();
            const bool wasCurrent = list.currentRow() == static_cast<int>(from);
            QListWidgetItem* item = list.takeItem(static_cast<int>(from));
            std::string text = std::move(shownTexts[static_cast<std::size_t>(from)]);
            shownIds.erase(later);
            shownTexts.erase(shownTexts.begin() + from);
            list.insertItem(row, item);
            shownTexts.insert(shownTexts.begin() + at, std::move(text));
            rewriteRow(list, row, shownTexts[i], texts[i]);
            if (wasCurrent) list.setCurrentRow(row);
        }
        shownIds.insert(shownIds.begin() + at, ids[i]);
    }
    return true;
}

}  // namespace

void rewriteRow(QListWidget& list, int row, std::string& shownText, const std::string& text) {
    if (text == shownText) return;
    if (QListWidgetItem* item = list.item(row)) item->setText(QString::fromUtf8(text));
    shownText = text;
}

void syncListRows(QListWidget& list, ShownRows shown, std::vector<std::uint32_t> ids,
                  std::vector<std::string> texts) {
    const QSignalBlocker quiet(list);
    const std::size_t rows = static_cast<std::size_t>(list.count());
    if (shown.ids->size() != rows || shown.texts->size() != rows || rows == 0 ||
        !editInPlace(list, *shown.ids, *shown.texts, ids, texts)) {
        fillAfresh(list, texts);
        *shown.texts = std::move(texts);
    }
    *shown.ids = std::move(ids);
}

}  // namespace jexo::desktop
