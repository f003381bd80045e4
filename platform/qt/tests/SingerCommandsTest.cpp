// The operator's singer commands: add, rename, move and delete, each through
// the edit guard, its undo step, the lists and one status message.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/qt/commands/SingerCommands.h"
#include "platform/qt/tests/EventCommandFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::testsupport::entryIdOf;
using jexo::core::testsupport::ModelBuilder;
using jexo::core::testsupport::singerIdOf;

class SingerCommandsTest : public testing::EventCommandTest {};

TEST(SingerNameTest, BlankMeansOnlyAsciiWhiteSpace) {
    EXPECT_TRUE(isBlankSingerName(""));
    EXPECT_TRUE(isBlankSingerName(" \t\n\v\f\r"));
    EXPECT_FALSE(isBlankSingerName(" a "));
    EXPECT_FALSE(isBlankSingerName("\xC2\xA0"));  // a no-break space is a name to the model
}

TEST_F(SingerCommandsTest, AddRenameAndMove) {
    enum class Op { Add, Rename, Up, Down };
    const struct {
        const char* name;
        Op op;
        const char* selected;  // the singer selected before the command
        const char* box;       // the name box's text
        const char* rotation;  // afterwards
        const char* status;
        bool recorded;
        const char* boxAfter;
        const char* selectedAfter;
    } cases[] = {
        {"add trims the name and selects it", Op::Add, "B", "  Dee ", "A B C Dee",
         "Singer added to the rotation.", true, "", "Dee"},
        {"add the same name again", Op::Add, "B", "A", "A B C A", "Singer added to the rotation.",
         true, "", "A"},
        {"add a blank name", Op::Add, "B", " \t ", "A B C",
         "Enter a singer name, then choose Add Singer again.", false, " \t ", "B"},
        {"rename", Op::Rename, "B", " Bee ", "A Bee C", "Singer renamed.", true, "", "Bee"},
        {"rename to the same name", Op::Rename, "B", "  B ", "A B C",
         "The singer already has that name.", false, "", "B"},
        {"rename to a blank name", Op::Rename, "B", "   ", "A B C", "Enter a new singer name.",
         false, "   ", "B"},
        {"move up the first row", Op::Up, "A", "", "A B C", "That singer is already first.", false,
         "", "A"},
        {"move down the last row", Op::Down, "C", "", "A B C", "That singer is already last.",
         false, "", "C"},
        {"move up", Op::Up, "C", "", "A C B", "Singer moved up.", true, "", "C"},
        {"move down past the next row", Op::Down, "A", "", "B A C", "Singer moved down.", true, "",
         "A"},
        {"move down to the end", Op::Down, "B", "", "A C B", "Singer moved down.", true, "", "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = windowOver(ModelBuilder().singers("A B C").queue("B1").build());
        selectSinger(c.selected);
        control<QLineEdit>("singerNameTextBox")->setText(QString::fromUtf8(c.box));
        w.setStatus(QStringLiteral("before"));
        switch (c.op) {
            case Op::Add:
                control<QPushButton>("addSingerButton")->click();
                break;
            case Op::Rename:
                control<QPushButton>("renameSingerButton")->click();
                break;
            case Op::Up:
                control<QPushButton>("moveSingerUpButton")->click();
                break;
            case Op::Down:
                control<QPushButton>("moveSingerDownButton")->click();
                break;
        }
        EXPECT_EQ(rotation(), c.rotation);
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        EXPECT_EQ(undoSteps(), c.recorded ? 1u : 0u);
        EXPECT_EQ(control<QLineEdit>("singerNameTextBox")->text(), QString::fromUtf8(c.boxAfter));
        const jexo::core::Singer* selected = model().findSinger(w.lists().selectedSingerId());
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->name, c.selectedAfter);
        // The list shows the event as it now is.
        EXPECT_EQ(w.lists().visibleSingerIds().size(), model().singers().size());
    }
}

TEST_F(SingerCommandsTest, RenameReachesTheQueuedSongs) {
    MainWindow& w = windowOver(ModelBuilder().singers("A B").queue("B1 A2").build());
    selectSinger("B");
    control<QLineEdit>("singerNameTextBox")->setText(QStringLiteral("Bea"));
    w.commands().singers().renameSinger();
    EXPECT_EQ(queue(), "Bea1 A2");
    EXPECT_EQ(control<QLabel>("selectedSingerHeader")->text(), QStringLiteral("Bea"));
    w.commands().undo();
    EXPECT_EQ(queue(), "B1 A2");
    EXPECT_EQ(status(), QStringLiteral("Undid rename singer."));
}

TEST_F(SingerCommandsTest, TheRotationLimitRefusesTheNextSinger) {
    jexo::core::EventModel event;
    for (int i = 0; i < 10000; ++i) ASSERT_NE(event.addSinger("S" + std::to_string(i)), 0u);
    MainWindow& w = makeWindow();
    w.session().model() = std::move(event);
    control<QLineEdit>("singerNameTextBox")->setText(QStringLiteral("One too many"));
    w.commands().singers().addSinger();
    EXPECT_EQ(status(),
              QStringLiteral("Could not add singer: the rotation limit or singer ID space was "
                             "reached."));
    EXPECT_EQ(model().singers().size(), 10000u);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_FALSE(w.session().history().isTransactionOpen());
}

TEST_F(SingerCommandsTest, DeleteChecksAgainAfterTheQuestion) {
    MainWindow& w = windowOver(ModelBuilder()
                                   .singers("A B C")
                                   .queue("B1 A2 B3 C4")
                                   .state("B", jexo::core::SingerState::Away)
                                   .build());

    // The current performer is refused before any question.
    model().activateQueuedEntry(entryIdOf(model(), "A2"));
    refreshAll();
    selectSinger("A");
    w.commands().singers().onDeleteSingerClicked();
    EXPECT_EQ(status(), QStringLiteral("The current performer cannot be deleted. Advance to "
                                       "another performer first."));
    EXPECT_EQ(dialogs.openCount(), 0u);

    // One queued song: no plural.
    selectSinger("C");
    w.commands().singers().onDeleteSingerClicked();
    ASSERT_EQ(dialogs.openCount(), 1u);
    EXPECT_EQ(dialogs.requests.back().title, QStringLiteral("Delete singer?"));
    EXPECT_EQ(dialogs.requests.back().content,
              QStringLiteral("Remove C from the rotation and remove 1 queued song? You can undo "
                             "this action."));
    EXPECT_EQ(dialogs.requests.back().primaryButtonText, QStringLiteral("Delete singer"));
    w.setStatus(QStringLiteral("before"));
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::None));
    EXPECT_EQ(status(), QStringLiteral("before"));
    EXPECT_EQ(rotation(), "A B C");

    // B becomes the current performer while the question is open.
    selectSinger("B");
    w.commands().singers().onDeleteSingerClicked();
    EXPECT_EQ(dialogs.requests.back().content,
              QStringLiteral("Remove B from the rotation and remove 2 queued songs? You can undo "
                             "this action."));
    model().activateQueuedEntry(entryIdOf(model(), "B1"));
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
    EXPECT_EQ(
        status(),
        QStringLiteral("That singer became the current performer, so deletion was cancelled."));
    EXPECT_EQ(rotation(), "A B C");
    EXPECT_EQ(undoSteps(), 0u);

    // Deleted by someone else while the question is open.
    selectSinger("C");
    w.commands().singers().onDeleteSingerClicked();
    model().deleteSinger(singerIdOf(model(), "C"));
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
    EXPECT_EQ(status(),
              QStringLiteral("That singer is no longer in the rotation. No changes were made."));
}

TEST_F(SingerCommandsTest, UndoOfADeleteBringsBackSongsAndState) {
    MainWindow& w = windowOver(ModelBuilder()
                                   .singers("A B C")
                                   .queue("B1 A2 B3")
                                   .state("B", jexo::core::SingerState::Away)
                                   .build());
    const std::uint32_t b = singerIdOf(model(), "B");
    selectSinger("B");
    control<QPushButton>("deleteSingerButton")->click();
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
    EXPECT_EQ(status(), QStringLiteral("Singer and their queued songs removed."));
    EXPECT_EQ(rotation(), "A C");
    EXPECT_EQ(queue(), "A2");
    EXPECT_EQ(model().findSinger(w.lists().selectedSingerId())->name, "A");

    control<QPushButton>("undoButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Undid delete singer."));
    EXPECT_EQ(rotation(), "A B C");
    EXPECT_EQ(queue(), "B1 A2 B3");
    EXPECT_EQ(model().findSinger(b)->state, jexo::core::SingerState::Away);
    EXPECT_EQ(w.lists().selectedSingerId(), b);
    // What the recovery file holds is the event after the undo.
    EXPECT_NE(testing::readFileBytes(recoveryFile()).find("\"Away\""), std::string::npos);
}

}  // namespace
}  // namespace jexo::desktop
