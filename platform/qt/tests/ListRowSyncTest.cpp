#include <gtest/gtest.h>

#include <QListWidget>
#include <QStringList>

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

}  // namespace
}  // namespace jexo::desktop
