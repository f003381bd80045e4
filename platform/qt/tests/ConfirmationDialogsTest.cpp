// Confirmations, the duplicate-song check, the quit confirmation and the
// About dialog: one dialog at a time, only the confirming button says yes,
// and a command checks the event again after it has waited for an answer.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <optional>
#include <string>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/operator/AboutText.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using testing::pumpUntil;

// Stores the answer of one confirmation when it comes.
FireAndForget ask(DialogGate* gate, std::optional<bool>* answer) {
    *answer = co_await gate->confirmAsync(QStringLiteral("Remove singer?"),
                                          QStringLiteral("Ann and her songs leave the event."),
                                          QStringLiteral("Remove"));
}

// The window's own pro-mode preference goes to the gate. The answer is written when the awaited
// question resumes, which is at once when the fake dialogs answer immediately or no question is
// asked.
FireAndForget askDuplicate(MainWindow* window, std::uint32_t songId, std::uint32_t singerId,
                           std::optional<bool>* answer) {
    *answer = co_await window->dialogGate().confirmDuplicateSongAsync(
        songId, singerId, window->preferences().proMode);
}

// The queue-song road as commands walk it: the question, then the song and
// the singer looked up again, since the event may have changed meanwhile.
FireAndForget queueSong(MainWindow* window, std::uint32_t songId, std::uint32_t singerId) {
    EventSession& history = window->session();
    // A command that cannot edit the event stops before asking anything.
    if (!history.canEditEvent()) co_return;
    if (!co_await window->dialogGate().confirmDuplicateSongAsync(songId, singerId,
                                                                 window->preferences().proMode)) {
        co_return;
    }
    // This lookup runs after the await. A singer deleted while the question was open ends the
    // command with a status line instead of queueing.
    if (window->session().model().findSinger(singerId) == nullptr) {
        window->setStatus(QStringLiteral("Select a singer first."));
        co_return;
    }
    EventCommand command;
    command.label = QStringLiteral("queue song");
    // The change counts as done only when enqueueForSinger returns a nonzero id. The lambda
    // captures the ids by value, so it does not depend on this coroutine's frame.
    command.change = [window, songId, singerId] {
        return window->session().model().enqueueForSinger(songId, singerId) != 0;
    };
    command.refusedMessage = QStringLiteral("Could not queue the song.");
    command.doneMessage = QStringLiteral("Song added to the rotation.");
    // The command goes through the session, which records it under its label. The last test reads
    // those labels back from the undo records.
    history.runEventCommand(std::move(command));
}

class ConfirmationDialogsTest : public testing::WindowTest {
  protected:
    // A window over a new event: songs 1..3 titled One, Two, Three; singers
    // Ann and Bo; pro mode off, so that the duplicate check asks.
    MainWindow& windowWithEvent() {
        MainWindow& window = makeWindow();
        // Pro mode is turned off before the event is built, so the duplicate check asks questions.
        window.settings().setProMode(false);
        newEvent();
        return window;
    }
    void newEvent() {
        jexo::core::EventModel& model = window().session().model();
        // The model is replaced outright. The songs added next are expected to take ids 1, 2 and 3
        // in order.
        model = jexo::core::EventModel();
        for (const char* title : {"One", "Two", "Three"}) {
            model.addSong(std::string("/media/") + title + ".mp4", title, "Artist", "mp4");
        }
        ann = model.addSinger("Ann");
        bo = model.addSinger("Bo");
    }
    EventSession& session() { return window().session(); }
    DialogGate& gate() { return window().dialogGate(); }
    QString status() { return control<QLabel>("statusText")->text(); }
    // Appends `count` performances of song 3 by Bo to the history.
    void performOthers(int count) {
        for (int i = 0; i < count; ++i) {
            jexo::core::HistoryEntry entry;
            entry.singerId = bo;
            entry.singer = "Bo";
            entry.song = *window().session().model().findSong(3);
            ASSERT_TRUE(window().session().model().pushHistory(entry));
        }
    }
    void perform(std::uint32_t songId, std::uint32_t singerId, const std::string& name) {
        jexo::core::HistoryEntry entry;
        entry.singerId = singerId;
        entry.singer = name;
        entry.song = *window().session().model().findSong(songId);
        ASSERT_TRUE(window().session().model().pushHistory(entry));
    }

    std::uint32_t ann = 0;
    std::uint32_t bo = 0;
};

TEST_F(ConfirmationDialogsTest, OneDialogAtATimeAndOnlyTheConfirmingButtonSaysYes) {
    MainWindow& window = windowWithEvent();
    std::optional<bool> first;
    // The first question stays pending because no answer is queued. Its request is read while it
    // is open.
    ask(&gate(), &first);
    ASSERT_EQ(dialogs.openCount(), 1u);
    const ContentDialogRequest& request = dialogs.requests[0];
    EXPECT_EQ(request.title, QStringLiteral("Remove singer?"));
    EXPECT_EQ(request.content, QStringLiteral("Ann and her songs leave the event."));
    EXPECT_EQ(request.primaryButtonText, QStringLiteral("Remove"));
    EXPECT_EQ(request.closeButtonText, QStringLiteral("Cancel"));

    // Anything else that would open a dialog meanwhile is refused.
    std::optional<bool> second;
    // A second question while one is open is answered no at once, with a status line and no new
    // dialog.
    ask(&gate(), &second);
    EXPECT_EQ(second, false);
    EXPECT_EQ(status(),
              QStringLiteral("Finish the open confirmation before starting another action."));
    // Quit and About are refused the same way, each with its own status. The request list stays at
    // one.
    window.findChild<QAction*>(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(status(), QStringLiteral("Finish the open dialog before quitting Jexo."));
    window.findChild<QAction*>(QStringLiteral("aboutAction"))->trigger();
    EXPECT_EQ(status(), QStringLiteral("Finish the open dialog before opening About."));
    EXPECT_EQ(dialogs.requests.size(), 1u);

    // Closing without the primary button answers no and frees the gate for the next question.
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::None));
    EXPECT_EQ(first, false);
    EXPECT_FALSE(window.dialogGate().isOpen());

    std::optional<bool> third;
    ask(&gate(), &third);
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
    EXPECT_EQ(third, true);

    // A dialog that cannot open answers no, leaves the gate closed and says that nothing changed.
    dialogs.failToOpen = true;
    std::optional<bool> failed;
    ask(&gate(), &failed);
    EXPECT_EQ(failed, false);
    EXPECT_FALSE(window.dialogGate().isOpen());
    EXPECT_EQ(status(),
              QStringLiteral("Could not open the confirmation dialog. No changes were made."));
}

// The real dialog: "Cancel" is the default button and Escape answers no.
TEST_F(ConfirmationDialogsTest, EscapeAndCancelAnswerNoInTheRealDialog) {
    // realDialogs makes the window build actual QDialog widgets instead of recording requests.
    realDialogs = true;
    MainWindow& window = windowWithEvent();
    window.show();
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        std::optional<bool> answer;
        ask(&gate(), &answer);
        QDialog* dialog = nullptr;
        // Events are pumped until a visible dialog child appears. That dialog is then driven by
        // key or click.
        ASSERT_TRUE(pumpUntil([&] {
            for (QDialog* shown : window.findChildren<QDialog*>()) {
                if (shown->isVisible()) dialog = shown;
            }
            return dialog != nullptr;
        }));
        auto* cancel = dialog->findChild<QPushButton*>("contentDialogCloseButton");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
        EXPECT_TRUE(cancel->isDefault());
        if (escape) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(dialog, &press);
        } else {
            cancel->click();
        }
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer, false);
        EXPECT_FALSE(window.dialogGate().isOpen());
    }
}

// Enter presses the button that has the focus, as Space does: tabbed to "Quit" or "Delete
// singer", Enter confirms; with the focus where the dialog put it, the safe default answers.
TEST_F(ConfirmationDialogsTest, EnterPressesTheFocusedButtonInTheRealDialog) {
    realDialogs = true;
    MainWindow& window = windowWithEvent();
    window.show();
    // The deletion cases check that it is Ann who is removed, so the lists are refreshed with her
    // id before the button is clicked.
    window.lists().refreshAll(ann);
    struct Case {
        const char* name;
        bool tabbed;
        std::function<void()> ask;
        std::function<bool()> confirmed;
        const char* declined;  // the status line after a "no"
    };
    // The cases run in order on one window. Ann survives the declined deletion and is removed by
    // the tabbed one, and Quit is declined before it is confirmed, which hides the window.
    const Case cases[] = {
        {"Enter on Delete singer's default", false,
         [&] { control<QPushButton>("deleteSingerButton")->click(); },
         [&] { return window.session().model().findSinger(ann) == nullptr; }, nullptr},
        {"Enter on Delete singer", true,
         [&] { control<QPushButton>("deleteSingerButton")->click(); },
         [&] { return window.session().model().findSinger(ann) == nullptr; }, nullptr},
        {"Enter on Quit Jexo's default", false, [&] { control<QAction>("quitAction")->trigger(); },
         [&] { return window.closeConfirmed(); }, "Quit cancelled."},
        {"Enter on Quit", true, [&] { control<QAction>("quitAction")->trigger(); },
         [&] { return window.closeConfirmed(); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.ask();
        QDialog* dialog = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            for (QDialog* shown : window.findChildren<QDialog*>()) {
                if (shown->isVisible()) dialog = shown;
            }
            return dialog != nullptr;
        }));
        // The dialog is made the active window, so that key clicks reach its focus widget.
        QApplication::setActiveWindow(dialog);
        auto* primary = dialog->findChild<QPushButton*>("contentDialogPrimaryButton");
        auto* cancel = dialog->findChild<QPushButton*>("contentDialogCloseButton");
        // Focus is expected to start on Cancel. One Tab moves it to the primary button.
        ASSERT_TRUE(pumpUntil([&] { return cancel->hasFocus(); }));
        if (c.tabbed) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(primary->hasFocus());
        }
        // Return presses whichever button has the focus. The result therefore depends only on
        // whether the case tabbed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(pumpUntil([&] { return !window.dialogGate().isOpen(); }));
        EXPECT_EQ(c.confirmed(), c.tabbed);
        if (c.declined != nullptr) {
            EXPECT_EQ(status(), QString::fromLatin1(c.declined));
        }
    }
    // The last case confirmed Quit, so the window is closed.
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ConfirmationDialogsTest, DuplicateSongFindings) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* lines;  // nullptr: no question, queueing goes ahead
    };
    // History is checked 25 entries back. Ann's performance followed by 24 others is found, but
    // followed by 25 others it is not. A match also counts when the name is the same but the id is
    // older, while the same song by another singer asks nothing. Several other singers share one
    // line, and the queued line comes before the current-performance line.
    const Case cases[] = {
        {"nothing found", [this] { performOthers(3); }, nullptr},
        {"queued for this singer", [this] { window().session().model().enqueueForSinger(1, ann); },
         "Ann already has this song queued.\n"},
        {"queued for two other singers, one line",
         [this] {
             const std::uint32_t cy = window().session().model().addSinger("Cy");
             window().session().model().enqueueForSinger(1, bo);
             window().session().model().enqueueForSinger(1, cy);
         },
         "Another singer already has this song queued.\n"},
        {"current and queued for this singer, queued first",
         [this] {
             auto& model = window().session().model();
             const std::uint32_t entry = model.enqueueForSinger(1, bo);
             model.activateQueuedEntry(entry);
             model.enqueueForSinger(1, ann);
         },
         "Ann already has this song queued.\nThis song is already the current performance.\n"},
        {"performed 25 entries ago",
         [this] {
             perform(1, ann, "Ann");
             performOthers(24);
         },
         "Ann recently performed this song.\n"},
        {"performed 26 entries ago",
         [this] {
             perform(1, ann, "Ann");
             performOthers(25);
         },
         nullptr},
        {"performed under an earlier id of the same name",
         [this] {
             perform(1, 77, "Ann");
             performOthers(2);
         },
         "Ann recently performed this song.\n"},
        {"performed by another singer", [this] { perform(1, bo, "Bo"); }, nullptr},
    };
    // One window serves every case. newEvent resets the model at the start of each one.
    windowWithEvent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newEvent();
        c.arrange();
        dialogs.requests.clear();
        // The queued Primary answers any question at once, so every case ends with yes whether it
        // asked or not.
        dialogs.immediateAnswers = {ContentDialogResult::Primary};
        std::optional<bool> answer;
        askDuplicate(&window(), 1, ann, &answer);
        EXPECT_EQ(answer, true);
        if (c.lines == nullptr) {
            EXPECT_TRUE(dialogs.requests.empty());
            continue;
        }
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].title, QStringLiteral("Queue duplicate song?"));
        EXPECT_EQ(dialogs.requests[0].primaryButtonText, QStringLiteral("Queue anyway"));
        // The content is the title of song 1, a blank line, the finding lines and then the closing
        // question.
        EXPECT_EQ(dialogs.requests[0].content, QStringLiteral("One\n\n") +
                                                   QString::fromUtf8(c.lines) +
                                                   QStringLiteral("\nQueue it anyway?"));
    }
    dialogs.immediateAnswers.clear();
}

TEST_F(ConfirmationDialogsTest, DuplicateCheckAsksNothingInProModeOrWithoutSongOrSinger) {
    MainWindow& window = windowWithEvent();
    // Ann already has song 1 queued, so in ordinary mode with valid ids this would ask.
    window.session().model().enqueueForSinger(1, ann);
    window.setStatus(QStringLiteral("Before."));
    struct Case {
        const char* name;
        bool proMode;
        std::uint32_t songId;
        std::uint32_t singerId;
        bool answer;
    };
    const Case cases[] = {
        {"pro mode", true, 1, ann, true},
        {"unknown song", false, 99, ann, false},
        {"unknown singer", false, 1, 99, false},
    };
    // Pro mode answers yes without asking. An unknown song or singer answers no without asking and
    // leaves the status line untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.settings().setProMode(c.proMode);
        std::optional<bool> answer;
        askDuplicate(&window, c.songId, c.singerId, &answer);
        EXPECT_EQ(answer, c.answer);
    }
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(status(), QStringLiteral("Before."));
}

// While the question is open the event changes; the command looks again
// before it acts, and the shell history stays in step with the core.
TEST_F(ConfirmationDialogsTest, CommandChecksTheEventAgainAfterTheQuestion) {
    MainWindow& window = windowWithEvent();
    window.session().model().enqueueForSinger(1, ann);
    window.session().model().enqueueForSinger(1, bo);

    // Song 1 is queued for both singers, so this opens the duplicate question and waits on it.
    queueSong(&window, 1, ann);
    ASSERT_EQ(dialogs.openCount(), 1u);
    // Deleting Ann while the question is open takes her queued entry with her. After the yes, the
    // command finds no singer and queues nothing, leaving only Bo's entry.
    session().runJsonOperation({"delete_singer", {{"singerId", std::to_string(ann)}}});
    dialogs.answer(ContentDialogResult::Primary);
    EXPECT_EQ(status(), QStringLiteral("Select a singer first."));
    EXPECT_EQ(window.session().model().queue().size(), 1u);

    // A remote tool's step while the question is open: the command's step
    // goes on top of it, and both stay undoable from the window.
    queueSong(&window, 1, bo);
    ASSERT_EQ(dialogs.openCount(), 1u);
    session().runJsonOperation({"add_singer", {{"name", "Remote"}}});
    dialogs.answer(ContentDialogResult::Primary);
    EXPECT_EQ(status(), QStringLiteral("Song added to the rotation."));
    EXPECT_EQ(window.session().model().queue().size(), 2u);
    ASSERT_EQ(session().undoRecords().size(), 3u);
    EXPECT_EQ(session().undoRecords()[0].label, QStringLiteral("delete singer"));
    EXPECT_EQ(session().undoRecords()[1].label, QStringLiteral("add singer"));
    EXPECT_EQ(session().undoRecords()[2].label, QStringLiteral("queue song"));
    EXPECT_EQ(window.session().history().undoCount(), 3u);
}

TEST_F(ConfirmationDialogsTest, QuitWithoutProtectionOrWhenTheDialogFails) {
    MainWindow& window = windowWithEvent();
    window.show();
    // A quit dialog that fails to open keeps the window up and the gate closed.
    dialogs.failToOpen = true;
    window.findChild<QAction*>(QStringLiteral("quitAction"))->trigger();
    EXPECT_EQ(status(), QStringLiteral("Could not open the quit confirmation. Jexo stayed open."));
    EXPECT_FALSE(window.dialogGate().isOpen());
    EXPECT_TRUE(window.isVisible());

    // With quit protection off, Quit closes at once, requests one quit and opens no dialog.
    window.settings().setQuitProtectionEnabled(false);
    window.findChild<QAction*>(QStringLiteral("quitAction"))->trigger();
    EXPECT_TRUE(window.closeConfirmed());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(ConfirmationDialogsTest, AboutShowsTheProductDataAndCloses) {
    MainWindow& window = windowWithEvent();
    control<QAction>("aboutAction")->trigger();
    // About uses only a Close button and produces seven lines of content: version, release date, a
    // blank line, the maker, then a blank line and the web address.
    ASSERT_EQ(dialogs.openCount(), 1u);
    const ContentDialogRequest& request = dialogs.requests[0];
    EXPECT_EQ(request.title, QStringLiteral("About Jexo"));
    EXPECT_EQ(request.closeButtonText, QStringLiteral("Close"));
    EXPECT_TRUE(request.primaryButtonText.isEmpty());
    const QStringList lines = request.content.split(u'\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("Version ") + QString::fromLatin1(kProductVersion));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Release date ")));
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(lines[3].contains(QString::fromLatin1(kProductMaker)));
    EXPECT_TRUE(lines[5].isEmpty());
    EXPECT_EQ(lines[6], QString::fromLatin1(kProductWebAddress));
    // The gate stays taken while About is open and is freed once it closes.
    EXPECT_TRUE(window.dialogGate().isOpen());
    dialogs.answer(ContentDialogResult::None);
    EXPECT_FALSE(window.dialogGate().isOpen());

    dialogs.failToOpen = true;
    window.findChild<QAction*>(QStringLiteral("aboutAction"))->trigger();
    EXPECT_EQ(status(), QStringLiteral("Could not open the About dialog."));
    EXPECT_FALSE(window.dialogGate().isOpen());
}

}  // namespace
}  // namespace jexo::desktop
