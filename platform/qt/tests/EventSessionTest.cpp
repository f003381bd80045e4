// The event layer without a window: the road reports through the status it
// is handed, restores the selection it is handed after an undo, tells
// playback what an undo did, and saves what playback says of the current
// performance.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/testing/ModelBuilder.h"
#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/SelectionIds.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/system/VerifiedFile.h"
#include "platform/qt/tests/TestSupport.h"
#include "platform/qt/tests/WindowTestSupport.h"

namespace jexo::desktop {
namespace {

using jexo::core::testsupport::entryIdOf;
using jexo::core::testsupport::ModelBuilder;
using jexo::core::testsupport::rotationText;
using jexo::core::testsupport::singerIdOf;

// A status line that shows what it is given, with the saver's note.
class ShownStatus : public StatusSink {
  public:
    void setStatus(const QString& text) override {
        shown = saver != nullptr ? saver->noted(text) : text;
    }
    QString status() const override { return shown; }

    const RecoverySaver* saver = nullptr;
    QString shown;
};

class HeldSelection : public SelectionIds {
  public:
    std::uint32_t selectedSingerId() const override { return singer; }
    std::uint32_t selectedQueueEntryId() const override { return queueEntry; }
    std::uint32_t selectedHistoryEntryId() const override { return historyEntry; }
    void selectSinger(std::uint32_t id) override { singer = id; }
    void selectQueueEntry(std::uint32_t id) override { queueEntry = id; }
    void selectHistoryEntry(std::uint32_t id) override { historyEntry = id; }

    std::uint32_t singer = 0;
    std::uint32_t queueEntry = 0;
    std::uint32_t historyEntry = 0;
};

// Playback as the saver sees it: one remembered position, forgotten when
// another performance is current.
class RememberedPlayback : public RecoveryPlaybackSource {
  public:
    std::uint64_t positionToSave(std::uint32_t currentEntryId) override {
        if (currentEntryId != entryId) {
            entryId = currentEntryId;
            positionMs = 0;
        }
        return positionMs;
    }
    std::optional<double> currentCompletedAt() const override { return completedAt; }

    std::uint32_t entryId = 0;
    std::uint64_t positionMs = 0;
    std::optional<double> completedAt;
};

struct Applied {
    QString label;
    bool redo = false;
    bool currentReplaced = false;
};

class EventSessionTest : public testing::StoreTest {
  protected:
    EventSessionTest() {
        status.saver = &session.recovery();
        session.recovery().setPlayback(&playback);
        QObject::connect(&session, &EventSession::eventChanged, [this] { ++changes; });
        QObject::connect(&session, &EventSession::stepApplied,
                         [this](const QString& label, bool redo, bool currentReplaced) {
                             applied.push_back({label, redo, currentReplaced});
                         });
        session.model() = ModelBuilder().singers("A B").queue("A1 B2").build();
    }
    // The dispatcher must outlive the saves handed to the writer.
    ~EventSessionTest() override { testing::settleWrites(); }
    jexo::core::EventModel& model() { return session.model(); }
    std::string savedFile() const {
        return testing::readFileBytes(dataFile("event-recovery.json"));
    }

    ShownStatus status;
    HeldSelection selection;
    Timings timings;
    RememberedPlayback playback;
    UiDispatcher dispatcher;
    EventSession session{status, selection, timings, &dispatcher};
    int changes = 0;
    std::vector<Applied> applied;
};

TEST_F(EventSessionTest, UndoRestoresTheSelectionAndTellsWhatItDid) {
    selection.singer = singerIdOf(model(), "A");
    selection.queueEntry = entryIdOf(model(), "A1");
    ASSERT_TRUE(session.runEventCommand(
        {QStringLiteral("move singer"), [&] { return model().moveSingerBefore(1, 0); },
         QStringLiteral("Could not move the singer."), QStringLiteral("Singer moved.")}));
    EXPECT_EQ(status.shown, QStringLiteral("Singer moved."));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(session.undoLabel(), QStringLiteral("move singer"));

    selection = HeldSelection();
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(rotationText(model()), "A B");
    EXPECT_EQ(status.shown, QStringLiteral("Undid move singer."));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(selection.singer, singerIdOf(model(), "A"));
    EXPECT_EQ(selection.queueEntry, entryIdOf(model(), "A1"));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].label, QStringLiteral("move singer"));
    EXPECT_FALSE(applied[0].redo);
    EXPECT_FALSE(applied[0].currentReplaced);
    EXPECT_EQ(session.redoLabel(), QStringLiteral("move singer"));

    // A step that changed the current performance says so, both ways.
    ASSERT_TRUE(session.redo());
    ASSERT_TRUE(session.runEventCommand(
        {QStringLiteral("play now"), [&] { return model().activateQueuedEntry(2); },
         QStringLiteral("Could not play it."), QStringLiteral("Playing.")}));
    ASSERT_TRUE(session.undo());
    ASSERT_TRUE(session.redo());
    ASSERT_EQ(applied.size(), 4u);
    EXPECT_TRUE(applied[2].currentReplaced && !applied[2].redo);
    EXPECT_TRUE(applied[3].currentReplaced && applied[3].redo);

    session.setEditsLocked(true);
    EXPECT_FALSE(session.undo());
    EXPECT_EQ(status.shown, QStringLiteral("Reconnect and choose the previous event's original "
                                           "media folder first. Recovery data is still "
                                           "protected."));
}

// The position saved is playback's for the current performance, never one
// remembered for another; a completed performance is saved as history.
TEST_F(EventSessionTest, TheSaverStoresWhatPlaybackSaysOfTheCurrentPerformance) {
    ASSERT_TRUE(model().activateQueuedEntry(entryIdOf(model(), "A1")));
    playback.entryId = model().current()->id;
    playback.positionMs = 61000;
    ASSERT_TRUE(session.recovery().saveAfterAction());
    testing::settleWrites();
    EXPECT_NE(savedFile().find(R"("playbackPositionMs":61000)"), std::string::npos);

    ASSERT_TRUE(model().activateQueuedEntry(entryIdOf(model(), "B2")));
    ASSERT_TRUE(session.recovery().saveAndWait());
    EXPECT_NE(savedFile().find(R"("playbackPositionMs":0)"), std::string::npos);
    EXPECT_EQ(playback.entryId, model().current()->id);

    playback.completedAt = 5000.5;
    ASSERT_TRUE(session.recovery().saveAndWait());
    EXPECT_EQ(savedFile().find("\"current\""), std::string::npos);
    EXPECT_NE(savedFile().find(R"("playedAt":5000.5)"), std::string::npos);

    // While edits are locked nothing is written and the mark stays.
    session.recovery().markUnsaved();
    session.setEditsLocked(true);
    const std::string before = savedFile();
    model().addSinger("Late");
    EXPECT_FALSE(session.recovery().saveAfterAction());
    EXPECT_FALSE(session.recovery().saveAndWait());
    session.recovery().retry();
    testing::settleWrites();
    EXPECT_TRUE(session.recovery().isUnsaved());
    EXPECT_EQ(savedFile(), before);
    status.setStatus(QStringLiteral("Locked."));
    EXPECT_EQ(status.shown, QStringLiteral("Locked.") + recoveryNotSavedNote());

    session.setEditsLocked(false);
    session.recovery().retry();
    testing::settleWrites();
    EXPECT_FALSE(session.recovery().isUnsaved());
    EXPECT_EQ(status.shown, QStringLiteral("Event recovery was saved successfully."));
    EXPECT_NE(savedFile().find("\"Late\""), std::string::npos);
}

// Real file calls, except that the recovery file's writes wait until let go,
// as on a disk that stopped answering.
class HangingRecoveryWrites : public PosixFileCalls {
  public:
    int open(const char* path, int flags, mode_t mode) override {
        if (std::string_view(path).find("event-recovery.json.write-tmp.") !=
            std::string_view::npos) {
            letGo_.wait();
        }
        return PosixFileCalls::open(path, flags, mode);
    }
    void letGo() { letGoPromise_.set_value(); }

  private:
    std::promise<void> letGoPromise_;
    std::shared_future<void> letGo_ = letGoPromise_.get_future().share();
};

// A save that is waited for (closing, a new event) gives up on a disk that
// does not answer, whether the write it waits behind hangs or its own does,
// and says so: the window's thread is held no longer than the limit.
TEST_F(EventSessionTest, AWaitedSaveGivesUpOnADiskThatDoesNotAnswer) {
    const QString notAnswering =
        QStringLiteral("Recovery has not been saved yet: the disk holding ");
    {
        const testing::HeldWriter before;
        EXPECT_FALSE(session.recovery().saveAndWait(std::chrono::milliseconds(100)));
        EXPECT_TRUE(session.recovery().isUnsaved());
        EXPECT_TRUE(status.shown.startsWith(notAnswering)) << status.shown.toStdString();
    }
    testing::settleWrites();
    status.shown.clear();
    HangingRecoveryWrites calls;
    {
        const ScopedFileCalls scope(calls);
        EXPECT_FALSE(session.recovery().saveAndWait(std::chrono::milliseconds(100)));
        EXPECT_TRUE(status.shown.startsWith(notAnswering + QString::fromStdString(dataFolder())))
            << status.shown.toStdString();
        // Given up on, the write is not waited for again while it hangs: a
        // retry, and the end of the process, go on at once. (The wait for the
        // answer only keeps a failing test from hanging.)
        auto again = std::async(std::launch::async, [] {
            return fileWriter().drainUntil(std::chrono::steady_clock::now() +
                                           std::chrono::minutes(10));
        });
        const bool answered = again.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        calls.letGo();
        EXPECT_TRUE(answered);
        EXPECT_FALSE(again.get());
        testing::settleWrites();
    }
    EXPECT_TRUE(session.recovery().saveAndWait());
    EXPECT_FALSE(session.recovery().isUnsaved());
    EXPECT_NE(savedFile().find("\"A\""), std::string::npos);
}

}  // namespace
}  // namespace jexo::desktop
