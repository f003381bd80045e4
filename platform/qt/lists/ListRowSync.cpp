#include "platform/qt/lists/ListRowSync.h"

#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>
#include <utility>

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

// Marks the rows of `order` (distinct target places) that keep their place:
// one longest run that rises, found by patience sorting. Every other row
// moves.
std::vector<bool> rowsThatStay(const std::vector<std::size_t>& order) {
    std::vector<std::size_t> tails;  // per run length, the row ending the best run
    std::vector<std::size_t> before(order.size(), order.size());
    for (std::size_t row = 0; row < order.size(); ++row) {
        const auto at = std::lower_bound(
            tails.begin(), tails.end(), order[row],
            [&](std::size_t tail, std::size_t place) { return order[tail] < place; });
        if (at != tails.begin()) before[row] = *(at - 1);
        if (at == tails.end()) {
            tails.push_back(row);
        } else {
            *at = row;
        }
    }
    std::vector<bool> stays(order.size(), false);
    for (std::size_t row = tails.empty() ? order.size() : tails.back(); row < order.size();
         row = before[row]) {
        stays[row] = true;
    }
    return stays;
}

// False when the rows changed too much to be edited in place. Rows that left
// go, the fewest rows move (the rest keep their relative order and their
// place in the widget's model), new rows come in, and the current item stays
// current when it stays.
bool editInPlace(QListWidget& list, std::vector<std::uint32_t>& shownIds,
                 std::vector<std::string>& shownTexts, const std::vector<std::uint32_t>& ids,
                 const std::vector<std::string>& texts) {
    jexo::core::IdHashMap<std::size_t> place(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) place.insert(ids[i], i);
    std::vector<std::size_t> order;
    order.reserve(shownIds.size());
    for (std::uint32_t id : shownIds) {
        const std::size_t* at = place.find(id);
        order.push_back(at != nullptr ? *at : ids.size());
    }
    const std::size_t leaving =
        static_cast<std::size_t>(std::count(order.begin(), order.end(), ids.size()));
    if (leaving > kMaxRowEdits) return false;
    std::vector<std::size_t> kept;
    kept.reserve(order.size() - leaving);
    for (std::size_t target : order) {
        if (target != ids.size()) kept.push_back(target);
    }
    std::vector<bool> stays = rowsThatStay(kept);
    const std::size_t staying =
        static_cast<std::size_t>(std::count(stays.begin(), stays.end(), true));
    // Each row that leaves, moves or arrives is one edit.
    if (leaving + ids.size() - staying > kMaxRowEdits) return false;

    QListWidgetItem* const current = list.currentItem();
    bool currentStays = current != nullptr;
    // The rows that leave and the rows that move are taken out, from the
    // bottom up; the movers wait by their id.
    jexo::core::IdHashMap<std::size_t> moverOf(kept.size() - staying + 1);
    std::vector<std::pair<QListWidgetItem*, std::string>> movers;
    for (std::size_t row = shownIds.size(), keptRow = kept.size(); row-- > 0;) {
        const bool leaves = order[row] == ids.size();
        if (!leaves && stays[--keptRow]) continue;
        QListWidgetItem* item = list.takeItem(static_cast<int>(row));
        if (leaves) {
            if (item == current) currentStays = false;
            delete item;
        } else {
            moverOf.insert(shownIds[row], movers.size());
            movers.emplace_back(item, std::move(shownTexts[row]));
        }
        shownIds.erase(shownIds.begin() + static_cast<std::ptrdiff_t>(row));
        shownTexts.erase(shownTexts.begin() + static_cast<std::ptrdiff_t>(row));
    }

    // What stays is in the new order now: one pass puts the movers and the
    // new rows between it.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int row = static_cast<int>(i);
        const auto at = static_cast<std::ptrdiff_t>(i);
        if (i >= shownIds.size() || shownIds[i] != ids[i]) {
            if (const std::size_t* mover = moverOf.find(ids[i])) {
                list.insertItem(row, movers[*mover].first);
                shownTexts.insert(shownTexts.begin() + at, std::move(movers[*mover].second));
            } else {
                list.insertItem(row, QString::fromUtf8(texts[i]));
                shownTexts.insert(shownTexts.begin() + at, texts[i]);
            }
            shownIds.insert(shownIds.begin() + at, ids[i]);
        }
        rewriteRow(list, row, shownTexts[i], texts[i]);
    }
    if (currentStays && list.currentItem() != current) list.setCurrentItem(current);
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
