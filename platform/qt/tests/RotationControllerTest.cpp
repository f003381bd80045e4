// The rotation: singer states as undoable steps, completing the current
// performance with the move to the bottom of the rotation, and loading the
// next singer.

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/tests/EventCommandFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;
using jexo::core::SingerState;
using jexo::core::testsupport::entryIdOf;
using jexo::core::testsupport::ModelBuilder;
using jexo::core::testsupport::singerIdOf;

// Media opens only when the test says so.
class RotationControllerTest : public testing::EventCommandTest {
  protected:
    // Each media open keeps its completion callback in `opens` instead of running it, so an open
    // stays pending until finishLastOpen.
    void SetUp() override {
        EventCommandTest::SetUp();
        openMediaFile = [this](std::string, std::function<void(std::string)> done) {
            opens.push_back(std::move(done));
        };
    }
    void finishLastOpen() {
        // Completes the newest pending open, which requires at least one to exist. The event loop
        // is then pumped so work queued by the completion runs before the checks.
        opens.back()({});
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // The window over `model` as start-up leaves a recovered event: its current performance
    // live when it was playing, else waiting for START.
    MainWindow& recoveredWindowOver(jexo::core::EventModel model) {
        MainWindow& w = windowOver(std::move(model));
        // Puts playback into the state start-up leaves for a recovered event, which is what makes
        // stage().live follow the model's status.
        w.playback().adoptRecoveredEvent(0);
        return w;
    }

    // The completion of each requested open, in request order.
    std::vector<std::function<void(std::string)>> opens;
};

TEST_F(RotationControllerTest, StateCommandsRecordOnlyRealChanges) {
    MainWindow& w = windowOver(ModelBuilder().singers("A B").queue("A1 B2").build());
    const std::uint32_t a = singerIdOf(model(), "A");
    selectSinger("A");

    // A is Ready by default, so the command changes nothing and records no undo step.
    control<QPushButton>("markSingerReadyButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Singer state is already current."));
    EXPECT_EQ(undoSteps(), 0u);

    const auto state = [&] { return model().findSinger(a)->state; };
    // Away takes A out of turn, so B becomes up next.
    control<QPushButton>("markSingerAwayButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Singer state updated."));
    EXPECT_EQ(state(), SingerState::Away);
    EXPECT_EQ(control<QLabel>("upNextSingerText")->text(), QStringLiteral("B"));
    control<QPushButton>("markSingerAwayButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Singer state is already current."));
    EXPECT_EQ(undoSteps(), 1u);

    // Skip and return are separate undoable steps, and undo only reverts the last one, back to
    // Skipped.
    control<QPushButton>("skipSingerTurnButton")->click();
    EXPECT_EQ(state(), SingerState::Skipped);
    control<QPushButton>("returnSingerButton")->click();
    EXPECT_EQ(state(), SingerState::Ready);
    EXPECT_EQ(control<QPushButton>("undoActionButton")->text(),
              QStringLiteral("Undo return singer to rotation"));
    w.commands().undo();
    EXPECT_EQ(state(), SingerState::Skipped);
    EXPECT_EQ(status(), QStringLiteral("Undid return singer to rotation."));
    // The rotation row shows the state restored.
    EXPECT_TRUE(
        control<QListWidget>("rotationList")->item(0)->text().endsWith(QStringLiteral("Skipped")));

    // An unknown id returns false and sets a status instead of recording a step.
    EXPECT_FALSE(
        w.commands().rotation().setSingerState(999, SingerState::Away, QStringLiteral("x")));
    EXPECT_EQ(status(), QStringLiteral("That singer is no longer in the rotation."));
}

TEST_F(RotationControllerTest, CompletingMovesOnlyALiveSinger) {
    // Only a live singer who is not already last moves, and only that move records an undo step. A
    // last singer stays put, and a performance that never went live completes without any move.
    const struct {
        const char* name;
        const char* current;
        bool live;
        const char* rotation;
        const char* status;
        std::size_t undoSteps;
    } cases[] = {
        {"live, first singer", "A1", true, "B C A",
         "Playback stopped; singer moved to the bottom of the rotation (Undo available).", 1},
        {"live, already last", "C3", true, "A B C", "Playback stopped.", 0},
        {"loaded, never live", "A1", false, "A B C", "Playback stopped.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = recoveredWindowOver(
            ModelBuilder()
                .singers("A B C")
                .queue("B2")
                .current(c.current)
                .status(c.live ? PlaybackStatus::Playing : PlaybackStatus::Stopped)
                .build());
        // Selecting B lets the test check later that completion leaves the selection alone.
        selectSinger("B");
        ASSERT_EQ(w.playback().stage().live, c.live);
        // Its media is opening again when the operator stops it.
        w.playback().loadCurrentAndPlay();
        ASSERT_TRUE(w.playback().stage().opening);
        w.playback().completeCurrentPerformance(QStringLiteral("Playback stopped"));
        EXPECT_EQ(rotation(), c.rotation);
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        EXPECT_EQ(undoSteps(), c.undoSteps);
        EXPECT_EQ(model().playbackStatus(), PlaybackStatus::Stopped);
        EXPECT_FALSE(w.playback().stage().opening);
        EXPECT_EQ(w.playback().stage().completed, c.live);
        // The open that was cancelled finishes late and starts nothing.
        finishLastOpen();
        EXPECT_EQ(model().playbackStatus(), PlaybackStatus::Stopped);
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        // The performance stays current until the next one is loaded, and
        // the selection stays on the singer it was on.
        EXPECT_TRUE(model().current().has_value());
        EXPECT_EQ(model().findSinger(w.lists().selectedSingerId())->name, "B");
        // Undoing the move restores the order and marks the stage so the completion counts as
        // undone.
        if (c.undoSteps == 1) {
            w.commands().undo();
            EXPECT_EQ(rotation(), "A B C");
            EXPECT_TRUE(w.playback().stage().completionUndone);
        }
    }
}

TEST_F(RotationControllerTest, LoadingTheNextSingerClearsTheUndoHistory) {
    MainWindow& w = windowOver(
        ModelBuilder().singers("A B C").queue("A1 C2 B3").state("A", SingerState::Skipped).build());
    selectSinger("C");
    control<QLineEdit>("singerNameTextBox")->setText(QStringLiteral("D"));
    // Adding D records one step, so the later "Nothing to undo." shows the load cleared it.
    w.commands().singers().addSinger();
    ASSERT_EQ(undoSteps(), 1u);

    // Rotation order is A B C. A is Skipped, so B and its B3 are loaded. The stage is starting,
    // not live, until playback begins.
    ASSERT_TRUE(w.playback().loadNextSinger());
    EXPECT_EQ(status(), QStringLiteral("Loaded B from the rotation."));
    EXPECT_EQ(jexo::core::testsupport::currentText(model()), "B3");
    EXPECT_TRUE(w.playback().stage().starting);
    EXPECT_FALSE(w.playback().stage().live);
    w.commands().undo();
    EXPECT_EQ(status(), QStringLiteral("Nothing to undo."));

    // The skipped singer is still passed over on the next load; the loaded
    // performance goes to the history.
    ASSERT_TRUE(w.playback().loadNextSinger());
    EXPECT_EQ(jexo::core::testsupport::currentText(model()), "C2");
    EXPECT_EQ(jexo::core::testsupport::historyText(model()), "B3");
    EXPECT_EQ(model().findSinger(singerIdOf(model(), "A"))->state, SingerState::Skipped);

    // With A Away, only A1 is left queued, so no one is eligible and the queue is untouched.
    model().setSingerState(singerIdOf(model(), "A"), SingerState::Away);
    EXPECT_FALSE(w.playback().loadNextSinger());
    EXPECT_EQ(status(), QStringLiteral("No eligible singer has a queued song."));
    EXPECT_EQ(queue(), "A1");
    // The Next button reports the same message as a direct load.
    control<QPushButton>("nextPerformanceButton")->click();
    EXPECT_EQ(status(), QStringLiteral("No eligible singer has a queued song."));
}

TEST_F(RotationControllerTest, NextCompletesTheLiveSingerThenLoads) {
    MainWindow& w = recoveredWindowOver(ModelBuilder()
                                            .singers("A B")
                                            .queue("B2 A3")
                                            .current("A1")
                                            .status(PlaybackStatus::Paused)
                                            .build());
    // A recovered Paused performance counts as live.
    ASSERT_TRUE(w.playback().stage().live);
    // Next first completes live A, moving A to the bottom and A1 to history, then loads B2.
    control<QPushButton>("nextPerformanceButton")->click();
    EXPECT_EQ(rotation(), "B A");
    EXPECT_EQ(jexo::core::testsupport::currentText(model()), "B2");
    EXPECT_EQ(jexo::core::testsupport::historyText(model()), "A1");
    EXPECT_EQ(status(), QStringLiteral("Loaded B from the rotation."));
    EXPECT_FALSE(w.playback().stage().live);

    // Previous puts A1 back as current, returns B2 to the queue front and empties the history. A
    // second press finds no history.
    control<QPushButton>("previousPerformanceButton")->click();
    EXPECT_EQ(jexo::core::testsupport::currentText(model()), "A1");
    EXPECT_EQ(queue(), "B2 A3");
    EXPECT_TRUE(model().history().empty());
    control<QPushButton>("previousPerformanceButton")->click();
    EXPECT_EQ(status(), QStringLiteral("There is no previous performance."));
}

TEST_F(RotationControllerTest, CompletingWithNothingLoaded) {
    MainWindow& w = windowOver(ModelBuilder().singers("A").queue("A1").build());
    // With nothing current, completion only sets the status.
    w.playback().completeCurrentPerformance(QStringLiteral("Playback stopped"));
    EXPECT_EQ(status(), QStringLiteral("There is no loaded performance to complete."));
}

}  // namespace
}  // namespace jexo::desktop
