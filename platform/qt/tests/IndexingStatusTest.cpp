// The indexing part of the status line: progress figures that never run
// backwards, and the folder commands held back while indexing is shown.

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include "platform/qt/library/IndexingStatus.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

// IndexingProgressText returns text only when what it would show changes. Before any total it
// shows the count found. It never shows a smaller done or total than it has shown, and it shows
// nothing for a zero total once a total is known. The percentage rounds down: 13 of 40 is 32.5 and
// shows 32%, and 15 of the held 40 is 37.5 and shows 37%. A done above the total shows as the
// total, so 50 of 40 shows as 40 of 40.
TEST(IndexingProgressTextTest, FiguresNeverRunBackwards) {
    struct Reading {
        std::uint64_t done;
        std::uint64_t total;
        const char* shown;  // nullptr: nothing new is shown
    };
    const Reading readings[] = {
        {0, 0, "Counting karaoke pairs... 0 found"},
        {0, 0, nullptr},
        {7, 0, "Counting karaoke pairs... 7 found"},
        {0, 40, "Indexing 0% - 0 of 40 pairs"},
        {13, 40, "Indexing 32% - 13 of 40 pairs"},
        {13, 40, nullptr},
        {5, 30, nullptr},  // a shrinking total and a smaller done are held
        {15, 30, "Indexing 37% - 15 of 40 pairs"},
        {20, 0, nullptr},
        {50, 40, "Indexing 100% - 40 of 40 pairs"},
        {60, 80, "Indexing 75% - 60 of 80 pairs"},
    };
    IndexingProgressText progress;
    int step = 0;
    for (const Reading& r : readings) {
        SCOPED_TRACE(step++);
        const std::optional<QString> text = progress.next(r.done, r.total);
        if (r.shown == nullptr) {
            EXPECT_FALSE(text.has_value());
        } else {
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, QString::fromLatin1(r.shown));
        }
    }
}

class StatusLineTest : public testing::WindowTest {};

TEST_F(StatusLineTest, ProgressShowsOnlyDuringAFolderReadAndHoldsTheFolderCommands) {
    MainWindow& window = makeWindow();
    window.session().setMediaFolder("/media");
    QWidget* panel = control<QWidget>("indexingPanel");

    // The first tick comes with a change marked running but before any progress reset.
    window.session().setFolderChangeRunning(true);
    window.onPlaybackTimerTick();
    EXPECT_FALSE(panel->isVisibleTo(&window)) << "a change whose read has not started";

    window.session().setFolderChangeRunning(false);
    // Progress now exists, 3 of 12, but no change runs, so the panel stays hidden.
    window.library().resetIndexingProgress();
    window.library().indexingProgress()->done = 3;
    window.library().indexingProgress()->total = 12;
    window.onPlaybackTimerTick();
    EXPECT_FALSE(panel->isVisibleTo(&window)) << "no folder change runs";

    window.session().setFolderChangeRunning(true);
    window.onPlaybackTimerTick();
    EXPECT_TRUE(panel->isVisibleTo(&window));
    EXPECT_TRUE(control<QWidget>("indexingBusyIndicator")->isVisibleTo(&window));
    // The status line and the panel label both show 3 of 12, which is exactly 25%.
    for (const char* name : {"indexingStatusText", "panelIndexingStatusText"}) {
        EXPECT_EQ(control<QLabel>(name)->text(), QStringLiteral("Indexing 25% - 3 of 12 pairs"));
    }
    // While indexing shows, choosing a folder and rebuilding are disabled, both as menu actions
    // and as buttons.
    EXPECT_FALSE(control<QAction>("chooseMediaFolderAction")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("rebuildIndexButton")->isEnabled());

    window.session().setFolderChangeRunning(false);
    // A finished status with no change running hides the panel and enables the commands again.
    window.library().setIndexingStatus(QStringLiteral("Indexed 12 pairs"), false, false);
    EXPECT_FALSE(panel->isVisibleTo(&window));
    EXPECT_TRUE(control<QPushButton>("chooseMediaFolderButton")->isEnabled());
    EXPECT_TRUE(control<QAction>("rebuildIndexAction")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("libraryRebuildIndexButton")->isEnabled());

    // Without a media folder there is nothing to rebuild.
    window.session().setMediaFolder({});
    window.library().setIndexingStatus(QString(), false, false);
    EXPECT_FALSE(control<QAction>("rebuildIndexAction")->isEnabled());
    EXPECT_TRUE(control<QAction>("chooseMediaFolderAction")->isEnabled());
}

// A long folder path or message is cut off where the window ends; it never
// makes the window wider.
TEST_F(StatusLineTest, LongTextsNeverWidenTheWindow) {
    MainWindow& window = makeWindow();
    window.show();
    // The width the window needs before the long texts are set; it must not grow once they are.
    const int narrowest = window.minimumSizeHint().width();
    const QString path = QStringLiteral("/media/host/") + QString(300, QLatin1Char('k'));
    window.setStatus(QStringLiteral("100000 songs indexed from ") + path);
    window.library().setIndexingStatus(QStringLiteral("100000 songs indexed from ") + path, true,
                                       true);
    control<QLabel>("mediaFolderText")->setText(path);
    control<QLabel>("panelIndexingStatusText")->setText(path);
    EXPECT_EQ(window.minimumSizeHint().width(), narrowest);
}

}  // namespace
}  // namespace jexo::desktop
