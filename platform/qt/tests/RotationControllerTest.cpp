// The rotation: singer states as undoable steps, completing the current
// performance with the move to the bottom of the rotation, and loading the
// next singer.

#include "platform/qt/tests/EventCommandFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;
using jexo::core::SingerState;
using jexo::core::testsupport::entryIdOf;
using jexo::core::testsupport::ModelBuilder;
using jexo::core::testsupport::singerIdOf;

class RotationControllerTest : public testing::EventCommandTest {};

TEST_F(RotationControllerTest, StateCommandsRecordOnlyRealChanges) {
    MainWindow& w = windowOver(ModelBuilder().singers("A B").queue("A1 B2").build());
    const std::uint32_t a = singerIdOf(model(), "A");
    selectSinger("A");

    ui().markSingerReadyButton->click();
    EXPECT_EQ(status(), QStringLiteral("Singer state is already current."));
    EXPECT_EQ(undoSteps(), 0u);

    const auto state = [&] { return model().findSinger(a)->state; };
    ui().markSingerAwayButton->click();
    EXPECT_EQ(status(), QStringLiteral("Singer state updated."));
    EXPECT_EQ(state(), SingerState::Away);
    EXPECT_EQ(ui().upNextSingerText->text(), QStringLiteral("B"));
    ui().markSingerAwayButton->click();
    EXPECT_EQ(status(), QStringLiteral("Singer state is already current."));
    EXPECT_EQ(undoSteps(), 1u);

    ui().skipSingerTurnButton->click();
    EXPECT_EQ(state(), SingerState::Skipped);
    ui().returnSingerButton->click();
    EXPECT_EQ(state(), SingerState::Ready);
    EXPECT_EQ(ui().undoActionButton->text(), QStringLiteral("Undo return singer to rotation"));
    w.undo();
    EXPECT_EQ(state(), SingerState::Skipped);
    EXPECT_EQ(status(), QStringLiteral("Undid return singer to rotation."));
    // The rotation row shows the state restored.
    EXPECT_TRUE(ui().rotationList->item(0)->text().endsWith(QStringLiteral("Skipped")));

    EXPECT_FALSE(w.setSingerState(999, SingerState::Away, QStringLiteral("x")));
    EXPECT_EQ(status(), QStringLiteral("That singer is no longer in the rotation."));
}

TEST_F(RotationControllerTest, CompletingMovesOnlyALiveSinger) {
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
        MainWindow& w = windowOver(ModelBuilder()
                                       .singers("A B C")
                                       .queue("B2")
                                       .current(c.current)
                                       .status(PlaybackStatus::Playing)
                                       .build());
        selectSinger("B");
        w.live = c.live;
        w.starting = !c.live;
        const std::uint64_t generation = w.playbackGeneration;
        w.openGeneration = 5;
        w.completeCurrentPerformance(QStringLiteral("Playback stopped"));
        EXPECT_EQ(rotation(), c.rotation);
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        EXPECT_EQ(undoSteps(), c.undoSteps);
        EXPECT_EQ(model().playbackStatus(), PlaybackStatus::Stopped);
        EXPECT_NE(w.playbackGeneration, generation);
        EXPECT_EQ(w.openGeneration, 0u);
        EXPECT_EQ(w.completed, c.live);
        // The performance stays current until the next one is loaded, and
        // the selection stays on the singer it was on.
        EXPECT_TRUE(model().current().has_value());
        EXPECT_EQ(model().findSinger(w.selectedSingerId())->name, "B");
        if (c.undoSteps == 1) {
            w.undo();
            EXPECT_EQ(rotation(), "A B C");
            EXPECT_TRUE(w.completionUndone);
        }
    }
}

TEST_F(RotationControllerTest, LoadingTheNextSingerClearsTheUndoHistory) {
    MainWindow& w = windowOver(
        ModelBuilder().singers("A B C").queue("A1 C2 B3").state("A", SingerState::Skipped).build());
    selectSinger("C");
    ui().singerNameTextBox->setText(QStringLiteral("D"));
    w.addSinger();
    ASSERT_EQ(undoSteps(), 1u);

    ASSERT_TRUE(w.loadNextSingerFromRotation());
    EXPECT_EQ(status(), QStringLiteral("Loaded B from the rotation."));
    EXPECT_EQ(jexo::core::testsupport::currentText(model()), "B3");
    EXPECT_TRUE(w.starting);
    EXPECT_EQ(w.liveStateEntryId, model().current()->id);
    w.undo();
    EXPECT_EQ(status(), QStringLiteral("Nothing to undo."));

    // The skipped singer is still passed over on the next load; the loaded
    // performance goes to the history.
    ASSERT_TRUE(w.loadNextSingerFromRotation());
    EXPECT_EQ(jexo::core::testsupport::currentText(model()), "C2");
    EXPECT_EQ(jexo::core::testsupport::historyText(model()), "B3");
    EXPECT_EQ(model().findSinger(singerIdOf(model(), "A"))->state, SingerState::Skipped);

    model().setSingerState(singerIdOf(model(), "A"), SingerState::Away);
    EXPECT_FALSE(w.loadNextSingerFromRotation());
    EXPECT_EQ(status(), QStringLiteral("No eligible singer has a queued song."));
    EXPECT_EQ(queue(), "A1");
    ui().nextPerformanceButton->click();
    EXPECT_EQ(status(), QStringLiteral("No eligible singer has a queued song."));
}

TEST_F(RotationControllerTest, NextCompletesTheLiveSingerThenLoads) {
    MainWindow& w = windowOver(ModelBuilder().singers("A B").queue("B2 A3").current("A1").build());
    w.live = true;
    ui().nextPerformanceButton->click();
    EXPECT_EQ(rotation(), "B A");
    EXPECT_EQ(jexo::core::testsupport::currentText(model()), "B2");
    EXPECT_EQ(jexo::core::testsupport::historyText(model()), "A1");
    EXPECT_EQ(status(), QStringLiteral("Loaded B from the rotation."));
    EXPECT_FALSE(w.live);

    ui().previousPerformanceButton->click();
    EXPECT_EQ(jexo::core::testsupport::currentText(model()), "A1");
    EXPECT_EQ(queue(), "B2 A3");
    EXPECT_TRUE(model().history().empty());
    ui().previousPerformanceButton->click();
    EXPECT_EQ(status(), QStringLiteral("There is no previous performance."));
}

TEST_F(RotationControllerTest, CompletingWithNothingLoaded) {
    MainWindow& w = windowOver(ModelBuilder().singers("A").queue("A1").build());
    w.completeCurrentPerformance(QStringLiteral("Playback stopped"));
    EXPECT_EQ(status(), QStringLiteral("There is no loaded performance to complete."));
}

}  // namespace
}  // namespace jexo::desktop
