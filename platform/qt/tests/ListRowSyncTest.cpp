#include <gtest/gtest.h>

#include <QListWidget>
#include <QStringList>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/qt/lists/ListRowSync.h"

namespace jexo::desktop {
namespace {

QStringList rowsOf(const QListWidget& list) {
    QStringList rows;
    for (int i = 0; i < list.count(); ++i) rows << list.item(i)->text();
    return rows;
}

// Rows that stay keep their items, and with them the selection.
TEST(ListRowSyncTest, KeepsItemsOfRowsThatStay) {
    QListWidget list;
    std::vector<std::uint32_t> ids;
    std::vector<std::string> texts;
    const ShownRows shown{&ids, &texts};
    syncListRows(list, shown, {1, 2, 3, 4}, {"a", "b", "c", "d"});
    list.setCurrentRow(2);
    QListWidgetItem* selected = list.item(2);
    QListWidgetItem* first = list.item(0);

    // 3 moved to the top, 2 left, 5 arrived, 4's text changed.
    syncListRows(list, shown, {3, 1, 4, 5}, {"c", "a", "d\u00B7", "e"});
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 1, 4, 5}));
    EXPECT_EQ(rowsOf(list), (QStringList{"c", "a", QString::fromUtf8("d\u00B7"), "e"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"c", "a", "d\u00B7", "e"}));
    EXPECT_EQ(list.item(0), selected);
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(list.item(1), first);

    // Too many changes at once: filled afresh, nothing selected.
    std::vector<std::uint32_t> many;
    std::vector<std::string> manyTexts;
    for (std::uint32_t id = 100; id < 300; ++id) {
        many.push_back(id);
        manyTexts.push_back(std::to_string(id));
    }
    syncListRows(list, shown, many, manyTexts);
    EXPECT_EQ(list.count(), 200);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("100"));
    EXPECT_EQ(list.item(199)->text(), QStringLiteral("299"));
    EXPECT_EQ(texts, manyTexts);
    EXPECT_EQ(selectedRow(list), -1);

    // A list that no longer matches what it is said to show is filled afresh.
    list.addItem(QStringLiteral("stray"));
    syncListRows(list, shown, {1}, {"one"});
    EXPECT_EQ(rowsOf(list), QStringList{"one"});
}

// In a long list, the singer on top sent to the bottom, one row leaving and
// one arriving are three edits: every other row keeps its item, and the
// current item stays current.
TEST(ListRowSyncTest, MovesTheFewestRowsOfALongList) {
    QListWidget list;
    std::vector<std::uint32_t> ids;
    std::vector<std::string> texts;
    const ShownRows shown{&ids, &texts};
    std::vector<std::uint32_t> before;
    std::vector<std::string> beforeTexts;
    for (std::uint32_t id = 1; id <= 1000; ++id) {
        before.push_back(id);
        beforeTexts.push_back(std::to_string(id));
    }
    syncListRows(list, shown, before, beforeTexts);
    std::map<std::uint32_t, QListWidgetItem*> items;
    for (int row = 0; row < list.count(); ++row) items[ids[row]] = list.item(row);
    list.setCurrentRow(0);

    std::vector<std::uint32_t> after(before.begin() + 1, before.end());
    after.push_back(1);
    after.erase(std::find(after.begin(), after.end(), 500u));
    after.insert(after.begin() + 10, 2000);
    std::vector<std::string> afterTexts;
    for (std::uint32_t id : after) afterTexts.push_back(std::to_string(id));
    afterTexts.back() = "1 moved";
    syncListRows(list, shown, after, afterTexts);

    EXPECT_EQ(ids, after);
    EXPECT_EQ(texts, afterTexts);
    ASSERT_EQ(list.count(), static_cast<int>(after.size()));
    for (int row = 0; row < list.count(); ++row) {
        EXPECT_EQ(list.item(row)->text(), QString::fromStdString(afterTexts[row]));
        if (after[row] != 2000) {
            EXPECT_EQ(list.item(row), items[after[row]]) << row;
        }
    }
    EXPECT_EQ(list.currentItem(), items[1]);
}

}  // namespace
}  // namespace jexo::desktop
