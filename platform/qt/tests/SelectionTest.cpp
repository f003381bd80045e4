#include <QAbstractItemModel>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "core/testing/ModelBuilder.h"
#include "platform/qt/lists/ListRowSync.h"
#include "platform/qt/lists/SelectionController.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::testsupport::entryIdOf;
using jexo::core::testsupport::historyIdOf;
using jexo::core::testsupport::ModelBuilder;
using jexo::core::testsupport::singerIdOf;
using jexo::core::testsupport::songIdOf;

TEST(SelectionRowTest, RowToId) {
    const std::vector<std::uint32_t> ids{7, 8, 9};
    const struct {
        int row;
        bool fallback;
        std::uint32_t id;
    } cases[] = {{1, true, 8},   {-1, true, 7}, {3, true, 7},
                 {-1, false, 0}, {5, false, 0}, {2, false, 9}};
    for (const auto& c : cases) EXPECT_EQ(idOfSelectedRow(c.row, ids, c.fallback), c.id);
    EXPECT_EQ(idOfSelectedRow(-1, {}, true), 0u);
}

enum class Overlay { None, Library, PanelOverLibrary, Diagnostics };

class SelectionTest : public testing::WindowTest {};

// What the operator sees decides which selection counts and which command
// buttons can be pressed.
TEST_F(SelectionTest, SelectedIdsVisibilityAndButtons) {
    struct Case {
        const char* name;
        int rotationRow;  // -1: nothing selected
        int queueRow;
        int historyRow;
        int libraryRow;
        int tab;
        Overlay overlay;
        bool resultsCurrent;
        bool removeSelectedEntryUnseen;
        // Expected: tokens and labels, empty for 0.
        const char* singer;
        const char* queueEntry;
        const char* historyEntry;
        const char* librarySong;
        bool library, queueTab, queue, history;
    };
    const Case cases[] = {
        {"queue tab, rows picked", 0, 1, 0, 0, 0, Overlay::None, true, false,  //
         "A", "A2", "C4", "1", false, true, true, false},
        {"no row picked: first rows, no history", -1, -1, -1, -1, 0, Overlay::None, true, false,
         "A", "A1", "", "1", false, true, true, false},
        {"history tab", 0, 0, 1, 0, 1, Overlay::None, true, false,  //
         "A", "A1", "A5", "1", false, false, false, true},
        {"history tab, nothing picked", 0, 0, -1, 0, 1, Overlay::None, true, false,  //
         "A", "A1", "", "1", false, false, false, false},
        {"singer without songs", 2, -1, 0, 0, 0, Overlay::None, true, false,  //
         "C", "", "C4", "1", false, false, false, false},
        {"library open", 0, 0, 0, 1, 0, Overlay::Library, true, false,  //
         "A", "A1", "C4", "2", true, false, false, false},
        {"library open, search pending", 0, 0, 0, 1, 0, Overlay::Library, false, false,  //
         "A", "A1", "C4", "", false, false, false, false},
        {"library with no row picked", 0, 0, 0, -1, 0, Overlay::Library, true, false,  //
         "A", "A1", "C4", "1", true, false, false, false},
        {"panel over the library", 0, 0, 0, 1, 0, Overlay::PanelOverLibrary, true, false,  //
         "A", "A1", "C4", "2", false, false, false, false},
        {"diagnostics over history", 0, 0, 1, 0, 1, Overlay::Diagnostics, true, false,  //
         "A", "A1", "A5", "1", false, false, false, false},
        {"stale queue row", 0, 1, 0, 0, 0, Overlay::None, true, true,  //
         "A", "A2", "C4", "1", false, true, false, false},
    };
    testing::WatchedMainWindow& w = makeWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.session().model() =
            ModelBuilder().singers("A B C").queue("A1 A2 B3").history("C4 A5").build();
        const jexo::core::EventModel& model = w.session().model();
        control<QFrame>("libraryOverlay")->hide();
        control<QFrame>("operatorPanel")->hide();
        control<QFrame>("diagnosticsOverlay")->hide();
        w.lists().refreshRotationList(0);
        w.lists().refreshHistoryList();
        std::vector<SearchResultRow> rows;
        for (const char* label : {"1", "2"}) {
            rows.push_back({songIdOf(model, label), label, "", ""});
        }
        w.library().renderSearchResults(rows);
        // A new query waits for its search: the shown rows are stale.
        if (!c.resultsCurrent)
            control<QLineEdit>("searchTextBox")->setText(QStringLiteral("pending"));

        control<QTabWidget>("singerTabView")->setCurrentIndex(c.tab);
        control<QListWidget>("rotationList")->setCurrentRow(c.rotationRow);
        if (c.rotationRow < 0) control<QListWidget>("rotationList")->clearSelection();
        control<QListWidget>("queueList")->setCurrentRow(c.queueRow);
        if (c.queueRow < 0) control<QListWidget>("queueList")->clearSelection();
        control<QListWidget>("historyList")->setCurrentRow(c.historyRow);
        if (c.historyRow < 0) control<QListWidget>("historyList")->clearSelection();
        control<QTableView>("libraryResultsList")
            ->setCurrentIndex(
                c.libraryRow < 0
                    ? QModelIndex()
                    : control<QTableView>("libraryResultsList")->model()->index(c.libraryRow, 0));
        if (c.libraryRow < 0) control<QTableView>("libraryResultsList")->clearSelection();
        if (c.overlay == Overlay::Library || c.overlay == Overlay::PanelOverLibrary) {
            control<QFrame>("libraryOverlay")->show();
        }
        if (c.overlay == Overlay::PanelOverLibrary) control<QFrame>("operatorPanel")->show();
        if (c.overlay == Overlay::Diagnostics) control<QFrame>("diagnosticsOverlay")->show();
        const auto idOr0 = [](const char* text, auto lookup) {
            return *text == '\0' ? 0u : lookup(text);
        };
        const std::uint32_t queueEntry =
            idOr0(c.queueEntry, [&](const char* t) { return entryIdOf(model, t); });
        // The entry leaves the event without a refresh: its row stays.
        if (c.removeSelectedEntryUnseen) {
            ASSERT_TRUE(w.session().model().removeQueuedEntry(queueEntry));
        }
        w.updateCommandAvailability();

        EXPECT_EQ(w.lists().selectedSingerId(),
                  idOr0(c.singer, [&](const char* t) { return singerIdOf(model, t); }));
        EXPECT_EQ(w.lists().selectedQueueEntryId(), queueEntry);
        EXPECT_EQ(w.lists().selectedHistoryEntryId(),
                  idOr0(c.historyEntry, [&](const char* t) { return historyIdOf(model, t); }));
        EXPECT_EQ(w.lists().selectedLibrarySongId(),
                  idOr0(c.librarySong, [&](const char* t) { return songIdOf(model, t); }));
        EXPECT_EQ(w.lists().hasVisibleLibrarySelection(), c.library);
        EXPECT_EQ(w.lists().isQueueTabActive(), c.queueTab);
        EXPECT_EQ(w.lists().hasVisibleQueueSelection(), c.queue);
        EXPECT_EQ(w.lists().hasVisibleHistorySelection(), c.history);
        for (QPushButton* b :
             {control<QPushButton>("queueSongButton"), control<QPushButton>("playNowButton"),
              control<QPushButton>("revealSongButton"),
              control<QPushButton>("copyLibrarySongArtistTitleButton"),
              control<QPushButton>("copyLibrarySongPathButton")}) {
            EXPECT_EQ(b->isEnabled(), c.library) << b->objectName().toStdString();
        }
        for (QPushButton* b : {control<QPushButton>("moveQueuedSongToTopButton"),
                               control<QPushButton>("moveQueuedSongUpButton"),
                               control<QPushButton>("moveQueuedSongDownButton"),
                               control<QPushButton>("removeQueuedSongButton"),
                               control<QPushButton>("copyQueuedSongArtistTitleButton"),
                               control<QPushButton>("copyQueuedSongPathButton")}) {
            EXPECT_EQ(b->isEnabled(), c.queue) << b->objectName().toStdString();
        }
        EXPECT_EQ(control<QPushButton>("clearSingerQueueButton")->isEnabled(), c.queueTab);
        EXPECT_EQ(control<QPushButton>("replayHistoryButton")->isEnabled(), c.history);
        EXPECT_EQ(control<QPushButton>("reAddPerformanceButton")->isEnabled(), c.history);
    }
}

TEST_F(SelectionTest, SelectQueueEntryOnlyFindsShownRows) {
    testing::WatchedMainWindow& w = makeWindow();
    w.session().model() = ModelBuilder().singers("A B").queue("A1 B2 A3").build();
    w.lists().refreshRotationList(0);
    w.lists().selectQueueEntry(entryIdOf(w.session().model(), "A3"));
    EXPECT_EQ(control<QListWidget>("queueList")->currentRow(), 1);
    w.lists().selectQueueEntry(entryIdOf(w.session().model(), "B2"));
    EXPECT_EQ(selectedRow(*control<QListWidget>("queueList")), -1);
    // With nothing picked the first row still answers, as the commands expect.
    EXPECT_EQ(w.lists().selectedQueueEntryId(), entryIdOf(w.session().model(), "A1"));
}

}  // namespace
}  // namespace jexo::desktop
