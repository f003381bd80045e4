// The operator's queue commands: queueing a library song with the duplicate
// question held open while the event changes, reordering within one singer's
// queue, clearing a queue, and undo and redo by their labels.

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "platform/qt/tests/EventCommandFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::testsupport::entryIdOf;
using jexo::core::testsupport::ModelBuilder;
using jexo::core::testsupport::singerIdOf;

// Each test builds its own window over a ModelBuilder model, and queue() lists the entries in
// order as singer name then song label. So "A1 A1" means A has song 1 queued twice, and the
// ModelBuilder strings use the same form.
class QueueCommandsTest : public testing::EventCommandTest {
  protected:
    // Singers A and B, A has song 1 queued; the library shows songs 1 to 3
    // with song 1 selected, and duplicates are asked about.
    MainWindow& windowForQueueing() {
        // Song 1 is already queued for A and is also the selected library song, so queueing it
        // again makes it a duplicate.
        MainWindow& w =
            windowOver(ModelBuilder().songs("1 2 3").singers("A B").queue("A1").build());
        // The duplicate question is asked only with pro mode off; the pro-mode case further down
        // queues without opening a dialog.
        w.settings().setProMode(false);
        selectSinger("A");
        showLibraryResults("1 2 3", "1");
        return w;
    }
};

TEST_F(QueueCommandsTest, ADeclinedDuplicateChangesNothingAndSaysNothing) {
    MainWindow& w = windowForQueueing();
    // A known status set beforehand lets the test tell "said nothing" apart from a status that was
    // merely empty.
    w.setStatus(QStringLiteral("before"));
    control<QPushButton>("queueSongButton")->click();
    ASSERT_EQ(dialogs.openCount(), 1u);
    EXPECT_EQ(dialogs.requests.back().title, QStringLiteral("Queue duplicate song?"));
    // A None answer dismisses the question: the queue stays "A1", no undo step is recorded and the
    // earlier status survives.
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::None));
    EXPECT_EQ(status(), QStringLiteral("before"));
    EXPECT_EQ(queue(), "A1");
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(QueueCommandsTest, ResultsRedrawnDuringTheQuestionQueueNothing) {
    MainWindow& w = windowForQueueing();
    // Calling the handler directly opens the duplicate question and leaves it pending until
    // dialogs.answer. Anything changed before the answer is checked against what was asked.
    w.commands().queue().onQueueSongClicked();
    // A search finishes meanwhile and another song ends up selected.
    selectLibrarySong("2");
    // Confirming with Primary after the selection moved from song 1 to song 2 still queues
    // nothing, because the confirmed song no longer matches the selection.
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
    EXPECT_EQ(status(), QStringLiteral("The song or singer changed while awaiting confirmation. "
                                       "No song was queued."));
    EXPECT_EQ(queue(), "A1");

    // Results that went stale (a new search pending) count as redrawn too.
    selectLibrarySong("1");
    w.commands().queue().onQueueSongClicked();
    // A new query waits for its search.
    control<QLineEdit>("searchTextBox")->setText(QStringLiteral("pending"));
    // Text typed into the search box leaves the results stale, and that stale state refuses the
    // confirmation just as a changed selection did.
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
    EXPECT_EQ(status(), QStringLiteral("The song or singer changed while awaiting confirmation. "
                                       "No song was queued."));
    // Neither refused confirmation records an undo step.
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(QueueCommandsTest, TheSingerAskedAboutKeepsTheSongWhenTheSelectionMoves) {
    MainWindow& w = windowForQueueing();
    // The question is asked about A. Selecting B before the answer does not redirect the song, so
    // the queue gains a second A1 rather than B1.
    w.commands().queue().onQueueSongClicked();
    // A remote request rebuilt the rotation list with B selected.
    selectSinger("B");
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
    EXPECT_EQ(status(), QStringLiteral("Song added to the rotation."));
    EXPECT_EQ(queue(), "A1 A1");
    // The undo button's text carries the label of the last recorded step, and the undo and redo
    // status messages reuse it.
    EXPECT_EQ(control<QPushButton>("undoActionButton")->text(), QStringLiteral("Undo queue song"));

    control<QPushButton>("undoActionButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Undid queue song."));
    EXPECT_EQ(queue(), "A1");
    control<QPushButton>("redoActionButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Redid queue song."));
    EXPECT_EQ(queue(), "A1 A1");

    // In pro mode nothing is asked; the new entry is selected.
    w.settings().setProMode(true);
    selectSinger("B");
    w.commands().queue().onQueueSongClicked();
    // The request count stays at 1, the count from the earlier question, so pro mode opened no
    // dialog.
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(queue(), "A1 A1 B1");
    // The selection follows the new entry, which is last in model().queue() after B1 was appended.
    EXPECT_EQ(w.lists().selectedQueueEntryId(), model().queue().back().id);

    // A singer removed during the question gets nothing.
    w.settings().setProMode(false);
    w.commands().queue().onQueueSongClicked();
    // B is deleted while its question is open, so the confirmation then refuses instead of
    // queueing for a singer who is gone.
    model().deleteSinger(singerIdOf(model(), "B"));
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
    EXPECT_EQ(status(), QStringLiteral("The song or singer changed while awaiting confirmation. "
                                       "No song was queued."));
}

// The Library says whom its songs go to, and a double click on a row queues that song for them.
TEST_F(QueueCommandsTest, ADoubleClickedRowGoesToTheSingerTheLibraryNames) {
    // This model has no queue. The queue button names the selected singer and follows the
    // selection from Bo to Ann.
    MainWindow& w = windowOver(ModelBuilder().songs("1 2 3").singers("Ann Bo").build());
    w.show();
    selectSinger("Bo");
    showLibraryResults("1 2 3", "1");
    QPushButton& queueButton = *control<QPushButton>("queueSongButton");
    EXPECT_EQ(queueButton.text(), QStringLiteral("Queue for Bo"));
    selectSinger("Ann");
    EXPECT_EQ(queueButton.text(), QStringLiteral("Queue for Ann"));

    QTableView& results = *control<QTableView>("libraryResultsList");
    // Row index 2 is the third result, song 3, so the double click queues "Ann3".
    const QPoint row = results.visualRect(results.model()->index(2, 0)).center();
    // The first press of a double click selects the row; the second queues it.
    QTest::mouseClick(results.viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(results.viewport(), Qt::LeftButton, {}, row);
    EXPECT_EQ(queue(), "Ann3");
    EXPECT_EQ(status(), QStringLiteral("Song added to the rotation."));

    // A fresh window over a model with no singers shows the plain "Queue song" text.
    destroyWindow();
    windowOver(ModelBuilder().songs("1").build());
    showLibraryResults("1", "1");
    EXPECT_EQ(control<QPushButton>("queueSongButton")->text(), QStringLiteral("Queue song"));
}

TEST_F(QueueCommandsTest, QueueingNeedsAVisibleSongAndASinger) {
    MainWindow& w = windowOver(ModelBuilder().songs("1").build());
    // The library check comes first: without visible results it reports that rule before the
    // singer rule, and the queue stays empty in both cases.
    w.commands().queue().onQueueSongClicked();
    EXPECT_EQ(status(), QStringLiteral("Open Library and select a visible song first."));
    showLibraryResults("1", "1");
    w.commands().queue().onQueueSongClicked();
    EXPECT_EQ(status(), QStringLiteral("Select or add a singer first."));
    EXPECT_TRUE(model().queue().empty());
}

TEST_F(QueueCommandsTest, AFullQueueRecordsNothing) {
    MainWindow& w = windowForQueueing();
    w.settings().setProMode(true);
    const std::uint32_t a = singerIdOf(model(), "A");
    const std::uint32_t song = jexo::core::testsupport::songIdOf(model(), "2");
    // The queue is filled to kMaxQueueEntries with song 2 directly through the model. A zero id
    // from enqueueForSinger would mean the fill itself failed.
    while (model().queue().size() < jexo::core::kMaxQueueEntries) {
        ASSERT_NE(model().enqueueForSinger(song, a), 0u);
    }
    w.commands().queue().onQueueSongClicked();
    EXPECT_EQ(status(), QStringLiteral("Could not add that song to the rotation."));
    EXPECT_EQ(undoSteps(), 0u);
    // The failed add records no undo step and also leaves no history transaction open.
    EXPECT_FALSE(w.session().history().isTransactionOpen());
}

// The queue a1 b1 a2 b2 a3 of two singers, each command on one entry.
TEST_F(QueueCommandsTest, ReorderingStaysWithinTheSingersQueue) {
    enum class Op { Top, Up, Down, Remove };
    // For example, Up on A3 swaps it with A2, the previous entry of A, while B's entries keep
    // their places: A1 B1 A3 B2 A2. Top on A3 shifts A1 and A2 one A-slot later: A3 B1 A1 B2 A2.
    const struct {
        Op op;
        const char* entry;
        const char* queue;
        const char* status;
    } cases[] = {
        {Op::Up, "A3", "A1 B1 A3 B2 A2", "Moved song up."},
        {Op::Top, "A3", "A3 B1 A1 B2 A2", "Moved song to the top of this singer's queue."},
        {Op::Down, "A1", "A2 B1 A1 B2 A3", "Moved song down."},
        {Op::Up, "B2", "A1 B2 A2 B1 A3", "Moved song up."},
        {Op::Remove, "A2", "A1 B1 B2 A3", "Removed song from the queue."},
        {Op::Up, "A1", "A1 B1 A2 B2 A3", "That song is already first in this singer's queue."},
        {Op::Down, "A3", "A1 B1 A2 B2 A3", "That song is already last in this singer's queue."},
        {Op::Top, "A1", "A1 B1 A2 B2 A3",
         "That song is already at the top of this singer's queue."},
    };
    for (const auto& c : cases) {
        // The trace joins the entry name with the op's enum value, so Up on A3 is labelled "A31".
        SCOPED_TRACE(c.entry + std::to_string(static_cast<int>(c.op)));
        // A fresh window per case means each row starts from A1 B1 A2 B2 A3 and counts its own
        // undo steps.
        MainWindow& w = windowOver(ModelBuilder().singers("A B").queue("A1 B1 A2 B2 A3").build());
        const std::uint32_t entryId = entryIdOf(model(), c.entry);
        selectQueued(c.entry);
        QPushButton* button = c.op == Op::Top    ? control<QPushButton>("moveQueuedSongToTopButton")
                              : c.op == Op::Up   ? control<QPushButton>("moveQueuedSongUpButton")
                              : c.op == Op::Down ? control<QPushButton>("moveQueuedSongDownButton")
                                                 : control<QPushButton>("removeQueuedSongButton");
        button->click();
        EXPECT_EQ(queue(), c.queue);
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        // A case changed the queue exactly when its expected order differs from the start.
        // Refusals such as "already first" record no step.
        const bool changed = std::string(c.queue) != "A1 B1 A2 B2 A3";
        EXPECT_EQ(undoSteps(), changed ? 1u : 0u);
        // The moved entry stays selected; a removed one is gone.
        if (c.op != Op::Remove) {
            EXPECT_EQ(w.lists().selectedQueueEntryId(), entryId);
        }
    }
}

TEST_F(QueueCommandsTest, ReorderingNeedsTheQueueTab) {
    MainWindow& w = windowOver(ModelBuilder().singers("A").queue("A1 A2").build());
    selectQueued("A2");
    // Index 1 leaves A2 selected but, as the expected message shows, not on the Queue tab, so the
    // move is refused.
    control<QTabWidget>("singerTabView")->setCurrentIndex(1);
    w.commands().queue().moveQueuedSongUp();
    EXPECT_EQ(status(),
              QStringLiteral("Open the Queue tab and select a visible queued song first."));
    EXPECT_EQ(queue(), "A1 A2");
}

// The question counts B's entries: "B1 A2 B3 B4" gives 3. It uses "songs" even for one entry,
// while the result message says "1 song".
TEST_F(QueueCommandsTest, ClearAsksWithThePluralAndCountsWhatWasRemoved) {
    const struct {
        const char* queue;
        const char* question;
        const char* result;
        const char* left;
    } cases[] = {
        {"B1 A2", "Remove all 1 queued songs for B? You can undo this action.",
         "Cleared 1 song from B's queue.", "A2"},
        {"B1 A2 B3 B4", "Remove all 3 queued songs for B? You can undo this action.",
         "Cleared 3 songs from B's queue.", "A2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        MainWindow& w = windowOver(ModelBuilder().singers("A B").queue(c.queue).build());
        selectSinger("B");
        control<QPushButton>("clearSingerQueueButton")->click();
        ASSERT_EQ(dialogs.openCount(), 1u);
        EXPECT_EQ(dialogs.requests.back().title, QStringLiteral("Clear singer queue?"));
        EXPECT_EQ(dialogs.requests.back().content, QString::fromUtf8(c.question));
        EXPECT_EQ(dialogs.requests.back().primaryButtonText, QStringLiteral("Clear queue"));
        ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
        EXPECT_EQ(status(), QString::fromUtf8(c.result));
        EXPECT_EQ(queue(), c.left);
        w.commands().undo();
        // Undo restores the exact original order, with B's entries back around A2.
        EXPECT_EQ(queue(), c.queue);
        EXPECT_EQ(status(), QStringLiteral("Undid clear singer queue."));
    }
}

TEST_F(QueueCommandsTest, ClearRemovesOnlyWhatIsStillQueuedAfterTheQuestion) {
    MainWindow& w = windowOver(ModelBuilder().singers("A B").queue("B1 A2 B3").build());
    selectSinger("B");
    w.commands().queue().onClearSingerQueueClicked();
    // Meanwhile B's first song is loaded and a new one queued.
    model().activateQueuedEntry(entryIdOf(model(), "B1"));
    model().enqueueForSinger(jexo::core::testsupport::songIdOf(model(), "2"),
                             singerIdOf(model(), "B"));
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
    EXPECT_EQ(status(), QStringLiteral("Cleared 2 songs from B's queue."));
    EXPECT_EQ(queue(), "A2");

    // The selection moved to another singer meanwhile.
    w.commands().undo();
    selectSinger("B");
    w.commands().queue().onClearSingerQueueClicked();
    // Switching to A before the answer makes the clear refuse, so the restored queue stays as it
    // was.
    selectSinger("A");
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
    EXPECT_EQ(status(),
              QStringLiteral("The active Queue tab or singer changed. No songs were removed."));
    EXPECT_EQ(queue(), "A2 B3 B2");
}

TEST_F(QueueCommandsTest, UndoAndRedoReportTheirLabelsInOrder) {
    MainWindow& w = windowOver(ModelBuilder().singers("A").queue("A1 A2").build());
    w.commands().undo();
    EXPECT_EQ(status(), QStringLiteral("Nothing to undo."));
    w.commands().redo();
    EXPECT_EQ(status(), QStringLiteral("Nothing to redo."));

    selectQueued("A2");
    // Moving A2 up gives "A2 A1", and removing A1 then leaves "A2". Adding B is the third step,
    // and it changes the rotation rather than the queue.
    w.commands().queue().moveQueuedSongUp();
    selectQueued("A1");
    w.commands().queue().removeQueuedSong();
    control<QLineEdit>("singerNameTextBox")->setText(QStringLiteral("B"));
    w.commands().singers().addSinger();
    ASSERT_EQ(queue(), "A2");

    // Steps are undone newest first, each reporting its own label.
    for (const char* label : {"add singer", "remove queued song", "move song up"}) {
        w.commands().undo();
        EXPECT_EQ(status(), QStringLiteral("Undid ") + QString::fromLatin1(label) + ".");
    }
    EXPECT_EQ(queue(), "A1 A2");
    EXPECT_EQ(rotation(), "A");
    // With every step undone the undo button is disabled, and redo offers the oldest step, "move
    // song up", first.
    EXPECT_FALSE(control<QPushButton>("undoButton")->isEnabled());
    EXPECT_EQ(control<QPushButton>("redoActionButton")->text(),
              QStringLiteral("Redo move song up"));
    // Only two of the three steps are redone, so "add singer" stays undone.
    for (const char* label : {"move song up", "remove queued song"}) {
        w.commands().redo();
        EXPECT_EQ(status(), QStringLiteral("Redid ") + QString::fromLatin1(label) + ".");
    }
    EXPECT_EQ(queue(), "A2");

    // The edit guard speaks first.
    w.session().setFolderChangeRunning(true);
    w.commands().undo();
    EXPECT_EQ(
        status(),
        QStringLiteral("Wait for the media folder change to finish before editing the event."));
    w.session().setFolderChangeRunning(false);
}

}  // namespace
}  // namespace jexo::desktop
