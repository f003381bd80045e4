// The operator command road: edit guard, undo boundary and commit, the shell
// records beside the core history, undo and redo of a step, the recovery
// save after an action, and JSON operations kept in step with the shell.

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/tests/FaultyFileCalls.h"
#include "platform/qt/tests/WindowFixture.h"
#include "platform/qt/tools/SampleEvent.h"

namespace jexo::desktop {
namespace {

using testing::readFileBytes;

const QString kUnsavedSuffix =
    QStringLiteral("  \u2022 Recovery not saved; retrying automatically.");
const QString kSaveFailed = QStringLiteral(
    "Recovery has not been saved yet: the disk is full. Jexo will retry after the next change; "
    "keep the app open and free some disk space.");

class OperatorCommandRoadTest : public testing::WindowTest {
  protected:
    // A window over a new event with three songs and singers Ann and Bo.
    MainWindow& windowWithEvent() {
        MainWindow& window = makeWindow();
        jexo::core::EventModel& model = window.session().model();
        for (const char* title : {"One", "Two", "Three"}) {
            model.addSong(std::string("/media/") + title + ".mp4", title, "Artist", "mp4");
        }
        ann = model.addSinger("Ann");
        bo = model.addSinger("Bo");
        return window;
    }
    EventSession& session() { return window().session(); }
    QString status() { return control<QLabel>("statusText")->text(); }
    QString undoCaption() { return control<QPushButton>("undoActionButton")->text(); }
    QString redoCaption() { return control<QPushButton>("redoActionButton")->text(); }

    // One command through the boundary: `change` runs between begin and
    // commit, the save follows; returns what the commit reports.
    template <typename Change>
    bool act(const char* label, Change change) {
        UndoBoundary boundary = session().beginUndoBoundary(QString::fromLatin1(label));
        EXPECT_TRUE(boundary);
        change();
        const bool recorded = session().commitUndoBoundary(std::move(boundary));
        session().recovery().saveAfterAction();
        return recorded;
    }
    // The Undo and Redo commands.
    bool undo() { return session().undo(); }
    bool redo() { return session().redo(); }

    std::uint32_t ann = 0;
    std::uint32_t bo = 0;
};

TEST_F(OperatorCommandRoadTest, EditGuardRefusesDuringAFolderChangeAndWhileEditsAreLocked) {
    MainWindow& window = windowWithEvent();
    EXPECT_TRUE(session().canEditEvent());

    window.session().setFolderChangeRunning(true);
    EXPECT_FALSE(session().canEditEvent());
    EXPECT_EQ(
        status(),
        QStringLiteral("Wait for the media folder change to finish before editing the event."));

    window.session().setFolderChangeRunning(false);
    window.session().setEditsLocked(true);
    EXPECT_FALSE(session().canEditEvent());
    EXPECT_EQ(status(), QStringLiteral("Reconnect and choose the previous event's original media "
                                       "folder first. Recovery data is still protected."));
}

// A change of the rotation, a change of a singer's state, and no change at
// all; then undo and redo of each recorded step, with the captions following.
TEST_F(OperatorCommandRoadTest, RecordsWhatChangedAndUndoesIt) {
    MainWindow& window = windowWithEvent();
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo"));
    EXPECT_FALSE(control<QPushButton>("undoButton")->isEnabled());
    const auto boState = [&] { return window.session().model().findSinger(bo)->state; };

    std::uint32_t cy = 0;
    ASSERT_TRUE(act("add singer", [&] { cy = window.session().model().addSinger("Cy"); }));
    UndoBoundary away = session().beginUndoBoundary(QStringLiteral("mark singer away"));
    window.session().model().setSingerState(bo, jexo::core::SingerState::Away);
    ASSERT_TRUE(session().commitUndoBoundary(std::move(away)));
    // Until the command's own save, the action is not in the recovery file.
    EXPECT_TRUE(window.session().recovery().isUnsaved());
    window.setStatus(QStringLiteral("Singer marked away."));
    EXPECT_EQ(status(), QStringLiteral("Singer marked away.") + kUnsavedSuffix);
    ASSERT_TRUE(session().recovery().saveAfterAction());
    EXPECT_TRUE(act("rename nobody", [] {}));
    testing::settleWrites();
    EXPECT_FALSE(window.session().recovery().isUnsaved());

    ASSERT_EQ(session().undoRecords().size(), 2u);
    EXPECT_EQ(window.session().history().undoCount(), 2u);
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo mark singer away"));
    EXPECT_TRUE(control<QPushButton>("undoButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("redoButton")->isEnabled());

    // The state's step restores the state and leaves the rest alone.
    std::filesystem::remove(recoveryFile());
    ASSERT_TRUE(undo());
    EXPECT_EQ(boState(), jexo::core::SingerState::Ready);
    EXPECT_NE(window.session().model().findSinger(cy), nullptr);
    EXPECT_EQ(window.session().history().undoCount(), 1u);
    EXPECT_TRUE(std::filesystem::exists(recoveryFile()));
    EXPECT_FALSE(window.session().recovery().isUnsaved());
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo add singer"));
    EXPECT_EQ(redoCaption(), QStringLiteral("Redo mark singer away"));

    ASSERT_TRUE(undo());
    EXPECT_EQ(window.session().model().findSinger(cy), nullptr);
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo"));
    EXPECT_FALSE(control<QPushButton>("undoActionButton")->isEnabled());

    ASSERT_TRUE(redo());
    ASSERT_TRUE(redo());
    EXPECT_NE(window.session().model().findSinger(cy), nullptr);
    EXPECT_EQ(boState(), jexo::core::SingerState::Away);
    EXPECT_EQ(redoCaption(), QStringLiteral("Redo"));
    EXPECT_NE(readFileBytes(recoveryFile()).find("\"Away\""), std::string::npos);

    // A new action empties the redo list.
    ASSERT_TRUE(undo());
    ASSERT_TRUE(act("rename singer", [&] { window.session().model().renameSinger(ann, "Anna"); }));
    EXPECT_TRUE(session().redoRecords().empty());
    EXPECT_EQ(redoCaption(), QStringLiteral("Redo"));
}

// Changes the history did not make: each makes the next boundary report
// that the earlier history is gone, and keeps the change it makes.
TEST_F(OperatorCommandRoadTest, OutsideChangesResetTheHistoryAndSayOnce) {
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> outside;
        bool commandChanges;
        QString message;
    };
    const QString kept = QStringLiteral(
        "The change was kept, but earlier undo history was reset after an outside event "
        "change.");
    const QString nothing =
        QStringLiteral("Earlier undo history was reset after an outside event change.");
    const Case cases[] = {
        {"event changed without a transaction",
         [](MainWindow& w) { w.session().model().addSinger("Outside"); }, true, kept},
        {"a JSON operation without a transaction",
         [](MainWindow& w) {
             w.session().runJsonOperation({"clear_queue", {}});
         },
         true, kept},
        {"a transaction left open by a JSON tool",
         [](MainWindow& w) {
             w.session().runJsonOperation({"operator_history_begin", {}});
         },
         true, kept},
        {"nothing changed by the command",
         [](MainWindow& w) { w.session().model().addSinger("Out"); }, false, nothing},
    };
    MainWindow& window = windowWithEvent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session().resetHistory();
        window.session().model().enqueueForSinger(1, ann);
        ASSERT_TRUE(act("queue song", [&] { window.session().model().enqueueForSinger(2, ann); }));
        ASSERT_EQ(session().undoRecords().size(), 1u);

        c.outside(window);
        EXPECT_FALSE(act("rename singer", [&] {
            if (c.commandChanges) window.session().model().renameSinger(bo, "Bob");
        }));
        EXPECT_EQ(status(), c.message);
        ASSERT_EQ(session().undoRecords().size(), c.commandChanges ? 1u : 0u);
        if (c.commandChanges) {
            EXPECT_EQ(session().undoRecords()[0].label, QStringLiteral("rename singer"));
            ASSERT_TRUE(undo());
            EXPECT_EQ(window.session().model().findSinger(bo)->name, "Bo");
        }
        EXPECT_FALSE(window.session().history().isTransactionOpen());
    }
}

TEST_F(OperatorCommandRoadTest, TheOldestEntryGivesWayAtTheLimits) {
    MainWindow& window = windowWithEvent();
    for (int i = 0; i <= 512; ++i) {
        UndoBoundary boundary =
            session().beginUndoBoundary(QStringLiteral("rename ") + QString::number(i));
        window.session().model().renameSinger(ann, "Ann " + std::to_string(i));
        ASSERT_TRUE(session().commitUndoBoundary(std::move(boundary)));
    }
    EXPECT_EQ(session().undoRecords().size(), 512u);
    EXPECT_EQ(session().undoRecords().front().label, QStringLiteral("rename 1"));
    EXPECT_EQ(window.session().history().undoCount(), 512u);
}

// The undo of a step whose core step no longer fits tells why.
TEST_F(OperatorCommandRoadTest, RefusedUndoSaysWhy) {
    MainWindow& window = windowWithEvent();
    window.session().model().enqueueForSinger(1, ann);
    ASSERT_TRUE(act("load next singer", [&] { window.session().model().advance(); }));
    ASSERT_TRUE(window.session().model().setPlaybackStatus(jexo::core::PlaybackStatus::Playing));
    EXPECT_FALSE(undo());
    EXPECT_EQ(status(), QStringLiteral("Stop playback before undoing or redoing a change to the "
                                       "current performance."));

    window.session().model().setPlaybackStatus(jexo::core::PlaybackStatus::Stopped);
    window.session().model().addSinger("Outside");
    EXPECT_FALSE(undo());
    EXPECT_EQ(status(), QStringLiteral("Undo history was resynchronized after the event changed "
                                       "outside this action."));
    EXPECT_TRUE(session().undoRecords().empty());
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo"));
}

// The command runner: one message per command whatever happens inside.
TEST_F(OperatorCommandRoadTest, CommandRunnerEndsWithOneMessage) {
    MainWindow& window = windowWithEvent();
    EXPECT_TRUE(
        session().runEventCommand({QStringLiteral("add singer"),
                                   [&] { return window.session().model().addSinger("Cy") != 0; },
                                   QStringLiteral("Could not add the singer."),
                                   QStringLiteral("Singer added to the rotation.")}));
    EXPECT_EQ(status(), QStringLiteral("Singer added to the rotation."));
    EXPECT_TRUE(std::filesystem::exists(recoveryFile()));

    EXPECT_FALSE(session().runEventCommand(
        {QStringLiteral("rename singer"),
         [&] { return window.session().model().renameSinger(99, "X"); },
         QStringLiteral("Could not rename the singer."), QStringLiteral("Singer renamed.")}));
    EXPECT_EQ(status(), QStringLiteral("Could not rename the singer."));
    EXPECT_EQ(session().undoRecords().size(), 1u);
    EXPECT_FALSE(window.session().history().isTransactionOpen());

    EXPECT_FALSE(session().runEventCommand({QStringLiteral("move song up"),
                                            [&]() -> bool {
                                                window.session().model().addSinger("Half");
                                                throw std::runtime_error("boom");
                                            },
                                            QStringLiteral("Could not move the song."),
                                            QStringLiteral("Song moved.")}));
    EXPECT_EQ(status(), QStringLiteral("Could not move song up."));
    EXPECT_TRUE(session().undoRecords().empty());
    // The half-made change is what the recovery file now holds.
    EXPECT_NE(readFileBytes(recoveryFile()).find("\"Half\""), std::string::npos);
}

// A save that fails: the disk is full. The failure message names the cause
// and gets no suffix, later messages do, and the retry tick clears it once
// saving works again. With edits locked nothing is saved and nothing is said.
TEST_F(OperatorCommandRoadTest, FailedSaveMarksTheStatusLineUntilTheRetrySucceeds) {
    ASSERT_TRUE(writeSampleEvent(media(), {3, 4, 2}));
    MainWindow& window = makeWindow();
    const std::string before = readFileBytes(recoveryFile());
    testing::FullDiskFileCalls disk;
    const ScopedFileCalls scope(disk);

    window.session().model().addSinger("Late");
    // Handed to the writer; its answer comes back on the UI thread.
    EXPECT_TRUE(session().recovery().saveAfterAction());
    testing::settleWrites();
    EXPECT_EQ(status(), kSaveFailed);
    EXPECT_TRUE(window.session().recovery().isUnsaved());
    window.setStatus(QStringLiteral("Singer added to the rotation."));
    EXPECT_EQ(status(), QStringLiteral("Singer added to the rotation.") + kUnsavedSuffix);
    EXPECT_EQ(control<QLabel>("compactStatusText")->text(), status());

    window.onRecoveryRetryTick();
    testing::settleWrites();
    EXPECT_EQ(status(), kSaveFailed);
    EXPECT_EQ(readFileBytes(recoveryFile()), before);

    window.session().setEditsLocked(true);
    window.setStatus(QStringLiteral("Locked."));
    disk.full = false;
    EXPECT_FALSE(session().recovery().saveAfterAction());
    window.onRecoveryRetryTick();
    testing::settleWrites();
    EXPECT_TRUE(window.session().recovery().isUnsaved());
    EXPECT_EQ(status(), QStringLiteral("Locked.") + kUnsavedSuffix);
    EXPECT_EQ(readFileBytes(recoveryFile()), before);

    window.session().setEditsLocked(false);
    window.onRecoveryRetryTick();
    testing::settleWrites();
    EXPECT_FALSE(window.session().recovery().isUnsaved());
    EXPECT_EQ(status(), QStringLiteral("Event recovery was saved successfully."));
    EXPECT_NE(readFileBytes(recoveryFile()).find("\"Late\""), std::string::npos);
}

// JSON operations on the window's event: their steps, undo, redo and clear
// move the step records with the core, so the window's undo stays truthful.
TEST_F(OperatorCommandRoadTest, JsonOperationsKeepTheShellInStep) {
    MainWindow& window = windowWithEvent();
    ASSERT_TRUE(act("mark singer away", [&] {
        window.session().model().setSingerState(bo, jexo::core::SingerState::Away);
    }));
    session().runJsonOperation({"add_singer", {{"name", "Remote"}}});
    ASSERT_EQ(session().undoRecords().size(), 2u);
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo add singer"));

    session().runJsonOperation({"operator_history_undo", {}});
    EXPECT_EQ(window.session().model().singers().size(), 2u);
    EXPECT_EQ(session().undoRecords().size(), 1u);
    EXPECT_EQ(redoCaption(), QStringLiteral("Redo add singer"));
    ASSERT_TRUE(redo());
    EXPECT_EQ(window.session().model().singers().size(), 3u);
    session().runJsonOperation({"operator_history_undo", {}});
    session().runJsonOperation({"operator_history_redo", {}});
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo add singer"));
    ASSERT_TRUE(undo());
    ASSERT_TRUE(undo());
    EXPECT_EQ(window.session().model().findSinger(bo)->state, jexo::core::SingerState::Ready);
    EXPECT_EQ(window.session().model().singers().size(), 2u);

    // At the core's limit a recorded step leaves the counts as they were.
    for (int i = 0; i < 513; ++i) {
        session().runJsonOperation(
            {"update_singer", {{"singerId", std::to_string(ann)}, {"name", std::to_string(i)}}});
    }
    EXPECT_EQ(session().undoRecords().size(), 512u);
    EXPECT_EQ(window.session().history().undoCount(), 512u);
    EXPECT_TRUE(session().redoRecords().empty());

    session().runJsonOperation({"operator_history_clear", {}});
    EXPECT_TRUE(session().undoRecords().empty());
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo"));
}

}  // namespace
}  // namespace jexo::desktop
