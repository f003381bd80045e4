// The operator command road: edit guard, undo boundary and commit, the shell
// records beside the core history, undo and redo of a step, the recovery
// save after an action, and JSON operations kept in step with the shell.

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/qt/operator/OperatorHistoryController.h"
#include "platform/qt/tests/WindowFixture.h"
#include "platform/qt/tools/SampleEvent.h"

namespace jexo::desktop {
namespace {

using testing::readFileBytes;

const QString kUnsavedSuffix =
    QStringLiteral("  \u2022 Recovery not saved; retrying automatically.");
const QString kSaveFailed = QStringLiteral(
    "Recovery has not been saved yet. Jexo will retry after the next change; keep the app open "
    "and check available disk space.");

class OperatorCommandRoadTest : public testing::WindowTest {
  protected:
    // A window over a new event with three songs and singers Ann and Bo.
    MainWindow& windowWithEvent() {
        MainWindow& window = makeWindow();
        jexo::core::EventModel& model = window.eventModel;
        for (const char* title : {"One", "Two", "Three"}) {
            model.addSong(std::string("/media/") + title + ".mp4", title, "Artist", "mp4");
        }
        ann = model.addSinger("Ann");
        bo = model.addSinger("Bo");
        return window;
    }
    OperatorHistoryController& history() { return window().historyController; }
    QString status() { return control<QLabel>("statusText")->text(); }
    QString undoCaption() { return control<QPushButton>("undoActionButton")->text(); }
    QString redoCaption() { return control<QPushButton>("redoActionButton")->text(); }

    // One command through the boundary: `change` runs between begin and
    // commit, the save follows; returns what the commit reports.
    template <typename Change>
    bool act(const char* label, Change change) {
        UndoBoundary boundary = history().beginUndoBoundary(QString::fromLatin1(label));
        EXPECT_TRUE(boundary);
        change();
        const bool recorded = history().commitUndoBoundary(std::move(boundary));
        history().saveRecoveryAfterAction();
        return recorded;
    }
    // The undo and redo commands: apply the newest entry, move it across.
    bool undo() { return moveNewest(history().shellUndoList, history().shellRedoList, false); }
    bool redo() { return moveNewest(history().shellRedoList, history().shellUndoList, true); }

    std::uint32_t ann = 0;
    std::uint32_t bo = 0;

  private:
    bool moveNewest(std::vector<ShellHistoryEntry>& from, std::vector<ShellHistoryEntry>& to,
                    bool isRedo) {
        ShellHistoryEntry entry = from.back();
        if (!history().applyUndoRedo(entry, isRedo)) return false;
        from.pop_back();
        to.push_back(std::move(entry));
        history().updateUndoRedoLabels();
        return true;
    }
};

TEST_F(OperatorCommandRoadTest, EditGuardRefusesDuringAFolderChangeAndWhileEditsAreLocked) {
    MainWindow& window = windowWithEvent();
    EXPECT_TRUE(history().canEditEvent());

    window.folderChangeRunning = true;
    EXPECT_FALSE(history().canEditEvent());
    EXPECT_EQ(
        status(),
        QStringLiteral("Wait for the media folder change to finish before editing the event."));

    window.folderChangeRunning = false;
    window.editsLocked = true;
    EXPECT_FALSE(history().canEditEvent());
    EXPECT_EQ(status(), QStringLiteral("Reconnect and choose the previous event's original media "
                                       "folder first. Recovery data is still protected."));
}

// A change of the rotation, a change of a singer's state, and no change at
// all; then undo and redo of each recorded step, with the captions following.
TEST_F(OperatorCommandRoadTest, RecordsWhatChangedAndUndoesIt) {
    MainWindow& window = windowWithEvent();
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo"));
    EXPECT_FALSE(control<QPushButton>("undoButton")->isEnabled());
    const auto boState = [&] { return window.eventModel.findSinger(bo)->state; };

    std::uint32_t cy = 0;
    ASSERT_TRUE(act("add singer", [&] { cy = window.eventModel.addSinger("Cy"); }));
    UndoBoundary away = history().beginUndoBoundary(QStringLiteral("mark singer away"));
    window.eventModel.setSingerState(bo, jexo::core::SingerState::Away);
    ASSERT_TRUE(history().commitUndoBoundary(std::move(away)));
    // Until the command's own save, the action is not in the recovery file.
    EXPECT_TRUE(window.recoveryUnsaved);
    window.setStatus(QStringLiteral("Singer marked away."));
    EXPECT_EQ(status(), QStringLiteral("Singer marked away.") + kUnsavedSuffix);
    window.recoveryUnsaved = false;
    EXPECT_TRUE(act("rename nobody", [] {}));
    EXPECT_FALSE(window.recoveryUnsaved);

    ASSERT_EQ(history().shellUndoList.size(), 2u);
    EXPECT_EQ(window.operatorHistory->undoCount(), 2u);
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo mark singer away"));
    EXPECT_TRUE(control<QPushButton>("undoButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("redoButton")->isEnabled());

    // The state's step restores the state and leaves the rest alone.
    std::filesystem::remove(recoveryFile());
    ASSERT_TRUE(undo());
    EXPECT_EQ(boState(), jexo::core::SingerState::Ready);
    EXPECT_NE(window.eventModel.findSinger(cy), nullptr);
    EXPECT_EQ(window.operatorHistory->undoCount(), 1u);
    EXPECT_FALSE(window.recoveryUnsaved);
    EXPECT_TRUE(std::filesystem::exists(recoveryFile()));
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo add singer"));
    EXPECT_EQ(redoCaption(), QStringLiteral("Redo mark singer away"));

    ASSERT_TRUE(undo());
    EXPECT_EQ(window.eventModel.findSinger(cy), nullptr);
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo"));
    EXPECT_FALSE(control<QPushButton>("undoActionButton")->isEnabled());

    ASSERT_TRUE(redo());
    ASSERT_TRUE(redo());
    EXPECT_NE(window.eventModel.findSinger(cy), nullptr);
    EXPECT_EQ(boState(), jexo::core::SingerState::Away);
    EXPECT_EQ(redoCaption(), QStringLiteral("Redo"));
    EXPECT_NE(readFileBytes(recoveryFile()).find("\"Away\""), std::string::npos);

    // A new action empties the redo list.
    ASSERT_TRUE(undo());
    ASSERT_TRUE(act("rename singer", [&] { window.eventModel.renameSinger(ann, "Anna"); }));
    EXPECT_TRUE(history().shellRedoList.empty());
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
         [](MainWindow& w) { w.eventModel.addSinger("Outside"); }, true, kept},
        {"a JSON operation without a transaction",
         [](MainWindow& w) {
             w.historyController.runJsonOperation({"clear_queue", {}});
         },
         true, kept},
        {"a transaction left open by a JSON tool",
         [](MainWindow& w) {
             w.historyController.runJsonOperation({"operator_history_begin", {}});
         },
         true, kept},
        {"nothing changed by the command", [](MainWindow& w) { w.eventModel.addSinger("Out"); },
         false, nothing},
    };
    MainWindow& window = windowWithEvent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history().resetHistory();
        window.eventModel.enqueueForSinger(1, ann);
        ASSERT_TRUE(act("queue song", [&] { window.eventModel.enqueueForSinger(2, ann); }));
        ASSERT_EQ(history().shellUndoList.size(), 1u);

        c.outside(window);
        EXPECT_FALSE(act("rename singer", [&] {
            if (c.commandChanges) window.eventModel.renameSinger(bo, "Bob");
        }));
        EXPECT_EQ(status(), c.message);
        ASSERT_EQ(history().shellUndoList.size(), c.commandChanges ? 1u : 0u);
        if (c.commandChanges) {
            EXPECT_EQ(history().shellUndoList[0].label, QStringLiteral("rename singer"));
            ASSERT_TRUE(undo());
            EXPECT_EQ(window.eventModel.findSinger(bo)->name, "Bo");
        }
        EXPECT_FALSE(window.operatorHistory->isTransactionOpen());
    }
}

TEST_F(OperatorCommandRoadTest, TheOldestEntryGivesWayAtTheLimits) {
    MainWindow& window = windowWithEvent();
    for (int i = 0; i <= 512; ++i) {
        UndoBoundary boundary =
            history().beginUndoBoundary(QStringLiteral("rename ") + QString::number(i));
        window.eventModel.renameSinger(ann, "Ann " + std::to_string(i));
        ASSERT_TRUE(history().commitUndoBoundary(std::move(boundary)));
    }
    EXPECT_EQ(history().shellUndoList.size(), 512u);
    EXPECT_EQ(history().shellUndoList.front().label, QStringLiteral("rename 1"));
    EXPECT_EQ(window.operatorHistory->undoCount(), 512u);
}

// The undo of a step whose core step no longer fits tells why.
TEST_F(OperatorCommandRoadTest, RefusedUndoSaysWhy) {
    MainWindow& window = windowWithEvent();
    window.eventModel.enqueueForSinger(1, ann);
    ASSERT_TRUE(act("load next singer", [&] { window.eventModel.advance(); }));
    ASSERT_TRUE(window.eventModel.setPlaybackStatus(jexo::core::PlaybackStatus::Playing));
    EXPECT_FALSE(undo());
    EXPECT_EQ(status(), QStringLiteral("Stop playback before undoing or redoing a change to the "
                                       "current performance."));

    window.eventModel.setPlaybackStatus(jexo::core::PlaybackStatus::Stopped);
    window.eventModel.addSinger("Outside");
    EXPECT_FALSE(undo());
    EXPECT_EQ(status(), QStringLiteral("Undo history was resynchronized after the event changed "
                                       "outside this action."));
    EXPECT_TRUE(history().shellUndoList.empty());
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo"));
}

// The command runner: one message per command whatever happens inside.
TEST_F(OperatorCommandRoadTest, CommandRunnerEndsWithOneMessage) {
    MainWindow& window = windowWithEvent();
    EXPECT_TRUE(history().runEventCommand({QStringLiteral("add singer"),
                                           [&] { return window.eventModel.addSinger("Cy") != 0; },
                                           QStringLiteral("Could not add the singer."),
                                           QStringLiteral("Singer added to the rotation.")}));
    EXPECT_EQ(status(), QStringLiteral("Singer added to the rotation."));
    EXPECT_TRUE(std::filesystem::exists(recoveryFile()));

    EXPECT_FALSE(history().runEventCommand(
        {QStringLiteral("rename singer"), [&] { return window.eventModel.renameSinger(99, "X"); },
         QStringLiteral("Could not rename the singer."), QStringLiteral("Singer renamed.")}));
    EXPECT_EQ(status(), QStringLiteral("Could not rename the singer."));
    EXPECT_EQ(history().shellUndoList.size(), 1u);
    EXPECT_FALSE(window.operatorHistory->isTransactionOpen());

    EXPECT_FALSE(history().runEventCommand({QStringLiteral("move song up"),
                                            [&]() -> bool {
                                                window.eventModel.addSinger("Half");
                                                throw std::runtime_error("boom");
                                            },
                                            QStringLiteral("Could not move the song."),
                                            QStringLiteral("Song moved.")}));
    EXPECT_EQ(status(), QStringLiteral("Could not move song up."));
    EXPECT_TRUE(history().shellUndoList.empty());
    // The half-made change is what the recovery file now holds.
    EXPECT_NE(readFileBytes(recoveryFile()).find("\"Half\""), std::string::npos);
}

// A save that fails: the backup path is a folder. The failure message gets
// no suffix, later messages do, and the retry tick clears it once saving
// works again. With edits locked nothing is saved and nothing is said.
TEST_F(OperatorCommandRoadTest, FailedSaveMarksTheStatusLineUntilTheRetrySucceeds) {
    ASSERT_TRUE(writeSampleEvent(media(), {3, 4, 2}));
    MainWindow& window = makeWindow();
    const std::string before = readFileBytes(recoveryFile());
    const std::string backup = dataFile("event-recovery.json.bak");
    std::filesystem::remove_all(backup);
    std::filesystem::create_directories(backup);

    window.eventModel.addSinger("Late");
    EXPECT_FALSE(history().saveRecoveryAfterAction());
    EXPECT_EQ(status(), kSaveFailed);
    EXPECT_TRUE(window.recoveryUnsaved);
    window.setStatus(QStringLiteral("Singer added to the rotation."));
    EXPECT_EQ(status(), QStringLiteral("Singer added to the rotation.") + kUnsavedSuffix);
    EXPECT_EQ(control<QLabel>("compactStatusText")->text(), status());

    window.onRecoveryRetryTick();
    EXPECT_EQ(status(), kSaveFailed);
    EXPECT_EQ(readFileBytes(recoveryFile()), before);

    window.editsLocked = true;
    window.setStatus(QStringLiteral("Locked."));
    std::filesystem::remove_all(backup);
    EXPECT_FALSE(history().saveRecoveryAfterAction());
    window.onRecoveryRetryTick();
    EXPECT_TRUE(window.recoveryUnsaved);
    EXPECT_EQ(status(), QStringLiteral("Locked.") + kUnsavedSuffix);
    EXPECT_EQ(readFileBytes(recoveryFile()), before);

    window.editsLocked = false;
    window.onRecoveryRetryTick();
    EXPECT_FALSE(window.recoveryUnsaved);
    EXPECT_EQ(status(), QStringLiteral("Event recovery was saved successfully."));
    EXPECT_NE(readFileBytes(recoveryFile()).find("\"Late\""), std::string::npos);
}

// JSON operations on the window's event: their steps, undo, redo and clear
// move the shell lists with the core, so the window's undo stays truthful.
TEST_F(OperatorCommandRoadTest, JsonOperationsKeepTheShellInStep) {
    MainWindow& window = windowWithEvent();
    ASSERT_TRUE(act("mark singer away",
                    [&] { window.eventModel.setSingerState(bo, jexo::core::SingerState::Away); }));
    history().runJsonOperation({"add_singer", {{"name", "Remote"}}});
    ASSERT_EQ(history().shellUndoList.size(), 2u);
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo add singer"));

    history().runJsonOperation({"operator_history_undo", {}});
    EXPECT_EQ(window.eventModel.singers().size(), 2u);
    EXPECT_EQ(history().shellUndoList.size(), 1u);
    EXPECT_EQ(redoCaption(), QStringLiteral("Redo add singer"));
    ASSERT_TRUE(redo());
    EXPECT_EQ(window.eventModel.singers().size(), 3u);
    history().runJsonOperation({"operator_history_undo", {}});
    history().runJsonOperation({"operator_history_redo", {}});
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo add singer"));
    ASSERT_TRUE(undo());
    ASSERT_TRUE(undo());
    EXPECT_EQ(window.eventModel.findSinger(bo)->state, jexo::core::SingerState::Ready);
    EXPECT_EQ(window.eventModel.singers().size(), 2u);

    // At the core's limit a recorded step leaves the counts as they were.
    for (int i = 0; i < 513; ++i) {
        history().runJsonOperation(
            {"update_singer", {{"singerId", std::to_string(ann)}, {"name", std::to_string(i)}}});
    }
    EXPECT_EQ(history().shellUndoList.size(), 512u);
    EXPECT_EQ(window.operatorHistory->undoCount(), 512u);
    EXPECT_TRUE(history().shellRedoList.empty());

    history().runJsonOperation({"operator_history_clear", {}});
    EXPECT_TRUE(history().shellUndoList.empty());
    EXPECT_EQ(undoCaption(), QStringLiteral("Undo"));
}

}  // namespace
}  // namespace jexo::desktop
