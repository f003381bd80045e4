// Replay, Re-add and Play now: what they play and where the interrupted
// performance goes, the refusals that come before any question, a declined
// question, and an event that moves on while a question is open.

#include <QPushButton>
#include <QTabWidget>
#include <functional>

#include "platform/qt/tests/EventCommandFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using jexo::core::testsupport::currentText;
using jexo::core::testsupport::historyIdOf;
using jexo::core::testsupport::ModelBuilder;
using jexo::core::testsupport::singerIdOf;
using jexo::core::testsupport::songIdOf;

// Index of the History tab in singerTabView, chosen before a history entry is selected.
constexpr int kHistoryTab = 1;

// Replay and Play now both ask with this same text; only their titles differ.
const QString kReplaceQuestion = QStringLiteral(
    "The current performance will return to the front of the queue and will not be marked "
    "completed.");

class PerformanceCommandsTest : public testing::EventCommandTest {
  protected:
    // Replaces the media-opening hook: it records the path and keeps the completion, so nothing
    // plays until a test calls pendingOpen.
    PerformanceCommandsTest() {
        // Media opens only when the test says so: a test sees what was asked
        // to play without a real file.
        openMediaFile = [this](std::string path, std::function<void(std::string)> done) {
            opened.push_back(std::move(path));
            pendingOpen = std::move(done);
        };
    }

    // A fresh window over `model` for each case of a table.
    MainWindow& freshWindow(EventModel model) {
        // Clears what the previous case of a table left: dialog requests, recorded opens and a
        // pending completion.
        dialogs.requests.clear();
        opened.clear();
        pendingOpen = nullptr;
        return windowOver(std::move(model));
    }
    void showHistory(std::string_view token) {
        control<QTabWidget>("singerTabView")->setCurrentIndex(kHistoryTab);
        // historyIdOf gives 0 when no entry matches the token, and the assertion then stops the
        // case with the token named.
        const std::uint32_t id = historyIdOf(model(), token);
        ASSERT_NE(id, 0u) << token;
        window().lists().selectHistoryEntry(id);
    }
    // An undoable step the commands that play must forget.
    void recordUndoStep() {
        // Adds singer Z inside an undo boundary, commits it and saves. This leaves exactly one
        // step, which later checks expect a playing command to drop and a declined one to keep.
        EventSession& history = window().session();
        UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("add singer"));
        ASSERT_TRUE(boundary);
        ASSERT_NE(model().addSinger("Z"), 0u);
        ASSERT_TRUE(history.commitUndoBoundary(std::move(boundary)));
        ASSERT_TRUE(history.recovery().saveAfterAction());
    }
    void removeFromLibrary(std::string_view label) {
        // Rebuilds the song list without the labelled song, reconciles the library with it, then
        // refreshes the views so the command sees the song gone.
        std::vector<jexo::core::Song> songs;
        for (const jexo::core::Song& song : model().songs()) {
            if (song.id != songIdOf(model(), label)) songs.push_back(song);
        }
        ASSERT_TRUE(model().reconcileLibrary(std::move(songs)));
        refreshAll();
    }
    std::string event() {
        // One-line summary of the current performance, queue and history, compared as a whole
        // string before and after a command.
        return "current " + currentText(model()) + " | queue " + queue() + " | history " +
               jexo::core::testsupport::historyText(model());
    }

    // Plays the current performance until its media ends by itself.
    void singCurrentToItsEnd() {
        // Starts the current performance, finishes the open with an empty string and waits until
        // the player runs. It then raises the end of the media and waits until the stage is marked
        // completed.
        window().playback().loadCurrentAndPlay();
        ASSERT_TRUE(pendingOpen);
        pendingOpen({});
        ASSERT_TRUE(testing::pumpUntil([this] { return player().playing(); }));
        player().raiseMediaEnded();
        ASSERT_TRUE(testing::pumpUntil([this] { return window().playback().stage().completed; }));
        // Clears the recorded open so later checks see only the command's own.
        opened.clear();
        pendingOpen = nullptr;
    }

    std::vector<std::string> opened;
    std::function<void(std::string)> pendingOpen;
};

// Replay and Play now make their song current and play it; an interrupted
// performance goes back to the head of the queue, and nothing can be undone.
TEST_F(PerformanceCommandsTest, ReplayAndPlayNowPlayTheirSong) {
    struct Case {
        const char* name;
        EventModel model;
        std::function<void()> command;
        const char* title;  // of the replace question; null when none is asked
        std::string after;
    };
    // When a singer is given, that singer is selected first, for cases where the history entry's
    // own singer is gone.
    const auto replay = [this](std::string_view token, std::string_view singer = {}) {
        return [this, token, singer] {
            if (!singer.empty()) selectSinger(singer);
            showHistory(token);
            control<QPushButton>("replayHistoryButton")->click();
        };
    };
    const auto playNow = [this](std::string_view song, std::string_view singer) {
        return [this, song, singer] {
            selectSinger(singer);
            showLibraryResults("1 2 3", song);
            control<QPushButton>("playNowButton")->click();
        };
    };
    const auto withoutA = [] {
        // A1 stays in the history after its singer A is deleted, so replay must fall back to the
        // selected singer and gives B1.
        EventModel m = ModelBuilder().singers("A B").queue("B2").history("A1").build();
        m.deleteSinger(singerIdOf(m, "A"));
        return m;
    };
    // Traces: with B3 current, replaying A1 sends B3 to the queue head, giving queue B3 B2. When
    // A1 is itself current, replaying it leaves the queue at B2. Play now with nothing current
    // leaves the queue A1 B2 untouched.
    const Case cases[] = {
        {"replay, nothing current", ModelBuilder().queue("B2").history("A1").build(), replay("A1"),
         nullptr, "current A1 | queue B2 | history A1"},
        {"replay interrupts the current",
         ModelBuilder().queue("B2").current("B3").history("A1").build(), replay("A1"),
         "Replay performance?", "current A1 | queue B3 B2 | history A1"},
        {"replay of the current singer's current song",
         ModelBuilder().queue("B2").current("A1").history("A1").build(), replay("A1"),
         "Replay performance?", "current A1 | queue B2 | history A1"},
        {"replay for the selected singer when its own is gone", withoutA(), replay("A1", "B"),
         nullptr, "current B1 | queue B2 | history A1"},
        {"play now, nothing current", ModelBuilder().songs("1 2 3").queue("A1 B2").build(),
         playNow("3", "B"), nullptr, "current B3 | queue A1 B2 | history "},
        {"play now interrupts the current",
         ModelBuilder().songs("1 2 3").queue("B2").current("A1").build(), playNow("3", "B"),
         "Play selected song now?", "current B3 | queue A1 B2 | history "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWindow(c.model);
        // The step recorded before each command must be gone afterwards, which the undo at the end
        // checks.
        recordUndoStep();
        c.command();
        if (c.title != nullptr) {
            // A question is answered only after checking that exactly one was asked, with the
            // expected title and text, and that nothing opened before the answer.
            ASSERT_EQ(dialogs.requests.size(), 1u);
            EXPECT_EQ(dialogs.requests[0].title, QString::fromLatin1(c.title));
            EXPECT_EQ(dialogs.requests[0].content, kReplaceQuestion);
            EXPECT_TRUE(opened.empty());
            ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
        } else {
            EXPECT_TRUE(dialogs.requests.empty());
        }
        EXPECT_EQ(event(), c.after);
        // The model stays stopped and the stage is marked starting, because the open is still held
        // in pendingOpen.
        EXPECT_EQ(model().playbackStatus(), jexo::core::PlaybackStatus::Stopped);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], model().current()->song.path);
        EXPECT_TRUE(window().playback().stage().starting);
        // Undo finds nothing, showing the command cleared the recorded step.
        window().commands().undo();
        EXPECT_EQ(status(), QStringLiteral("Nothing to undo."));

        // Completing the open lets the player start on the current song's path.
        pendingOpen({});
        ASSERT_TRUE(testing::pumpUntil([this] { return player().playing(); }));
        EXPECT_EQ(player().source(), model().current()->song.path);
    }
}

// A performance sung to its end is history: Replay and Play now leave it there,
// played when it ended, and do not ask about sending it back to the queue.
TEST_F(PerformanceCommandsTest, ASongAlreadySungStaysInTheHistory) {
    const struct {
        const char* name;
        std::function<void()> command;
        std::string after;
    } cases[] = {
        {"play now",
         [this] {
             selectSinger("A");
             showLibraryResults("1 2 3", "2");
             control<QPushButton>("playNowButton")->click();
         },
         "current A2 | queue B2 | history A1 B3"},
        {"replay",
         [this] {
             showHistory("A1");
             control<QPushButton>("replayHistoryButton")->click();
         },
         "current A1 | queue B2 | history A1 B3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // B3 is current here. Singing it to its end puts it in the history, which the expected
        // text shows as history A1 B3.
        freshWindow(ModelBuilder().songs("1 2 3").queue("B2").current("B3").history("A1").build());
        singCurrentToItsEnd();
        // A missing completion time becomes -1, so the playedAt check below fails instead of
        // comparing against nothing.
        const double sungAt = window().playback().currentCompletedAt().value_or(-1);
        c.command();
        EXPECT_TRUE(dialogs.requests.empty());
        EXPECT_EQ(event(), c.after);
        // The sung entry keeps the time it ended, not the time of the command.
        EXPECT_EQ(model().history().back().playedAt, sungAt);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], model().current()->song.path);
    }
}

TEST_F(PerformanceCommandsTest, ReAddIsOneUndoableQueueChange) {
    freshWindow(ModelBuilder().singers("A B").queue("B2").current("B3").history("A1").build());
    showHistory("A1");
    // Re-add asks nothing, opens no media, appends A1 to the queue's end and selects the new
    // entry.
    control<QPushButton>("reAddPerformanceButton")->click();
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(status(), QStringLiteral("Performance added back to the singer's queue."));
    EXPECT_EQ(event(), "current B3 | queue B2 A1 | history A1");
    EXPECT_EQ(window().lists().selectedQueueEntryId(), model().queue().back().id);
    EXPECT_TRUE(opened.empty());

    // Undo and redo each move exactly the one re-added entry.
    control<QPushButton>("undoActionButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Undid re-add performance."));
    EXPECT_EQ(queue(), "B2");
    control<QPushButton>("redoActionButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Redid re-add performance."));
    EXPECT_EQ(queue(), "B2 A1");

    // Its singer gone, the selected singer gets the song.
    model().deleteSinger(singerIdOf(model(), "A"));
    refreshAll();
    selectSinger("B");
    showHistory("A1");
    control<QPushButton>("reAddPerformanceButton")->click();
    EXPECT_EQ(queue(), "B2 B1");
}

// Refusals come before any question and change nothing.
TEST_F(PerformanceCommandsTest, RefusalsAskNothingAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        // Pointer to a PerformanceCommands member. It is called directly on performances() below,
        // bypassing the buttons.
        FireAndForget (PerformanceCommands::*command)();
        const char* status;
    };
    // Only shows a history entry, so play now finds no library results to use.
    const auto history = [this](std::string_view token) {
        return [this, token] { showHistory(token); };
    };
    const auto songGone = [this] {
        // The song is removed before the entry is shown, so both Replay and Re-add find its media
        // gone.
        removeFromLibrary("1");
        showHistory("A1");
    };
    const auto emptyRotation = [this] {
        for (const char* name : {"A", "B"}) model().deleteSinger(singerIdOf(model(), name));
        refreshAll();
    };
    const auto rotationEmpty = [this, emptyRotation] {
        // Deleting both singers leaves no one to receive the performance.
        emptyRotation();
        showHistory("A1");
    };
    // "replay, queue tab shown" prepares nothing, so the History tab is not showing and replay
    // refuses.
    const Case cases[] = {
        {"re-add, song gone from the library", songGone,
         &PerformanceCommands::onReAddPerformanceClicked,
         "That song is no longer available in the media library."},
        {"replay, song gone from the library", songGone,
         &PerformanceCommands::onReplayHistoryClicked,
         "That history item or its media is no longer available for replay."},
        {"replay, empty rotation", rotationEmpty, &PerformanceCommands::onReplayHistoryClicked,
         "Select a singer before replaying this performance."},
        {"re-add, empty rotation", rotationEmpty, &PerformanceCommands::onReAddPerformanceClicked,
         "Select a singer before re-adding this performance."},
        {"replay, queue tab shown", [] {}, &PerformanceCommands::onReplayHistoryClicked,
         "Open the History tab and select a visible performance first."},
        {"play now, no library shown", history("A1"), &PerformanceCommands::onPlayNowClicked,
         "Open Library and select a visible song first."},
        {"play now, no singer",
         [this, emptyRotation] {
             emptyRotation();
             showLibraryResults("1 2", "2");
         },
         &PerformanceCommands::onPlayNowClicked, "Select or add a singer first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWindow(ModelBuilder().songs("1 2 3").queue("B2").current("B3").history("A1").build());
        // Pro mode off is the setting under which duplicate questions are asked, so each refusal
        // is shown to come before any such question as well.
        window().settings().setProMode(false);
        c.prepare();
        // Taken after prepare, so only the command's own effect is compared.
        const std::string before = event();
        (window().commands().performances().*c.command)();
        EXPECT_EQ(status(), QString::fromLatin1(c.status));
        EXPECT_TRUE(dialogs.requests.empty());
        EXPECT_EQ(event(), before);
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(PerformanceCommandsTest, ADeclinedQuestionChangesNothing) {
    struct Case {
        const char* name;
        std::function<void()> command;
        const char* status;  // null: the duplicate question ends silently
    };
    const Case cases[] = {
        {"replay",
         [this] {
             showHistory("A1");
             window().commands().performances().onReplayHistoryClicked();
         },
         "History replay cancelled."},
        {"play now",
         [this] {
             selectSinger("B");
             showLibraryResults("1 2 3", "3");
             window().commands().performances().onPlayNowClicked();
         },
         "Play Now cancelled."},
        {"play now, duplicate",
         [this] {
             // Song 2 is already queued for B as B2, so with pro mode off play now asks about a
             // duplicate.
             window().settings().setProMode(false);
             selectSinger("B");
             showLibraryResults("1 2 3", "2");
             window().commands().performances().onPlayNowClicked();
         },
         nullptr},
        {"re-add, duplicate",
         [this] {
             window().settings().setProMode(false);
             showHistory("A1");
             window().commands().performances().onReAddPerformanceClicked();
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWindow(ModelBuilder().songs("1 2 3").queue("B2").current("A3").history("A1").build());
        // One undo step exists before the command; a declined question must leave it, which
        // undoSteps checks below.
        recordUndoStep();
        // A known status lets the silent duplicate cases prove nothing was written.
        window().setStatus(QStringLiteral("before"));
        const std::string before = event();
        c.command();
        // Answering None declines the one open question. No follow-up may open, and the dialog
        // gate must be closed again.
        ASSERT_TRUE(dialogs.answer(ContentDialogResult::None));
        EXPECT_EQ(dialogs.openCount(), 0u);
        EXPECT_EQ(status(), c.status ? QString::fromLatin1(c.status) : QStringLiteral("before"));
        EXPECT_EQ(event(), before);
        EXPECT_EQ(undoSteps(), 1u);
        EXPECT_TRUE(opened.empty());
        EXPECT_FALSE(window().dialogGate().isOpen());
    }
}

// The event moves on while a question is open: the command changes nothing
// and says what moved.
TEST_F(PerformanceCommandsTest, AnEventThatMovedOnDuringAQuestionIsLeftAlone) {
    struct Case {
        const char* name;
        std::function<void()> command;
        std::function<void()> meanwhile;
        const char* status;
    };
    const char* const notReplayed =
        "The current performance, singer, or history changed. Nothing was replayed.";
    const char* const notPlayed =
        "The current performance, song, or singer changed. Playback was not changed.";
    // Each command opens one question and waits on it while meanwhile changes the event.
    const auto replay = [this] {
        showHistory("A1");
        window().commands().performances().onReplayHistoryClicked();
    };
    const auto playNow = [this] {
        selectSinger("B");
        showLibraryResults("1 2 3", "2");
        window().commands().performances().onPlayNowClicked();
    };
    // Turns pro mode off before the command, so its first question is the duplicate one.
    const auto duplicate = [this](std::function<void()> command) {
        return [this, command] {
            window().settings().setProMode(false);
            command();
        };
    };
    const auto reAdd = [this] {
        showHistory("A1");
        window().commands().performances().onReAddPerformanceClicked();
    };
    const auto anotherCurrent = [this] {
        // Makes B2 current in place of A3 while the question waits.
        ASSERT_TRUE(model().activateQueuedEntry(jexo::core::testsupport::entryIdOf(model(), "B2")));
        refreshAll();
    };
    const auto deleteA = [this] {
        model().deleteSinger(singerIdOf(model(), "A"));
        refreshAll();
    };
    const auto deleteB = [this] {
        model().deleteSinger(singerIdOf(model(), "B"));
        refreshAll();
    };
    // B1 replaces A1 as the selected history entry.
    const auto historySelectionMoved = [this] { showHistory("B1"); };
    // Selecting song 1 moves the library selection away from song 2, which play now asked about.
    const auto librarySelectionMoved = [this] { selectLibrarySong("1"); };
    const Case cases[] = {
        {"replay, another performance current", replay, anotherCurrent, notReplayed},
        {"replay, the performance finished and nothing is current", replay,
         [this] {
             // The first advance moves A3 out and B2 in; with the queue cleared, the second
             // advance leaves nothing current.
             model().advance();
             model().clearQueue();
             model().advance();
             refreshAll();
         },
         notReplayed},
        {"replay, history selection moved", replay, historySelectionMoved, notReplayed},
        {"replay, its singer deleted", replay, deleteA, notReplayed},
        {"play now, another performance current", playNow, anotherCurrent, notPlayed},
        {"play now, library selection moved", playNow, librarySelectionMoved, notPlayed},
        {"play now, singer deleted", playNow, deleteB, notPlayed},
        {"play now, singer deleted during the duplicate question", duplicate(playNow), deleteB,
         "The song or singer changed while awaiting confirmation. Playback was not changed."},
        {"re-add, history selection moved", duplicate(reAdd), historySelectionMoved,
         "The history selection, song, or singer changed while awaiting confirmation. No song "
         "was queued."},
        {"re-add, song left the library", duplicate(reAdd),
         [this] {
             // The song leaves the library and the same entry is shown again, so the selection is
             // unchanged but its media is gone.
             removeFromLibrary("1");
             showHistory("A1");
         },
         "The history selection, song, or singer changed while awaiting confirmation. No song "
         "was queued."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // History holds A1 and B1, so the history selection has somewhere to move.
        freshWindow(
            ModelBuilder().songs("1 2 3").queue("B2").current("A3").history("A1 B1").build());
        c.command();
        // Exactly one question is open when the event changes.
        ASSERT_EQ(dialogs.openCount(), 1u);
        c.meanwhile();
        // Taken after the change, so the compare checks only that answering yes did nothing more.
        const std::string before = event();
        ASSERT_TRUE(dialogs.answer(ContentDialogResult::Primary));
        // Play now asks the second question only after the first held.
        EXPECT_EQ(dialogs.openCount(), 0u);
        EXPECT_EQ(status(), QString::fromLatin1(c.status));
        EXPECT_EQ(event(), before);
        EXPECT_TRUE(opened.empty());
    }
}

}  // namespace
}  // namespace jexo::desktop
