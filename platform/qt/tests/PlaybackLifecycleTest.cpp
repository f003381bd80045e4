/*
 * Drives the main window's playback controller through its lifecycle against a scripted player. It
 * covers media opens that succeed, fail, or never answer; player events that arrive after the
 * operator acts; resuming from a recovered position; double-activation arming; rotation moves on
 * going live and on completion; redo clearing; seeking; volume; audience commands; and periodic
 * position saves. PlaybackTest swaps the media-open hook for a queue of pending opens that the
 * test answers, and swaps the steady clock for a field the test advances, so timeouts and
 * double-click windows land exactly. A typical test starts playback, answers the open with
 * finishOpen, pumps the event loop, then checks status text, model state and recorded player
 * calls.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyleHints>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "core/media/MediaScan.h"
#include "core/testing/ModelBuilder.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop::testing {
namespace {

using jexo::core::PlaybackStatus;
using jexo::core::testsupport::currentText;
using jexo::core::testsupport::historyText;
using jexo::core::testsupport::ModelBuilder;
using jexo::core::testsupport::rotationText;
using Clock = std::chrono::steady_clock;

// Player durations and positions are in 100-nanosecond ticks, so one second is 10,000,000 ticks
// and one millisecond is 10,000. The seek test relies on this when it multiplies milliseconds by
// 10000.
constexpr std::int64_t kTicksPerSecond = 10000000;

// A window whose media opens only when the test says so, on a clock the test moves.
class PlaybackTest : public WindowTest {
  protected:
    // A media open the window asked for that has not been answered yet. Calling done with an empty
    // string reports success; any other text is the failure reason shown in the status.
    struct Open {
        std::string path;
        std::function<void(std::string)> done;
    };

    void SetUp() override {
        // Only records the request. Nothing is opened until a test calls finishOpen, which lets
        // tests act while an open is still pending.
        openMediaFile = [this](std::string path, std::function<void(std::string)> done) {
            opens.push_back({std::move(path), std::move(done)});
        };
        // The window reads time only through this hook, so time moves only when a test adds to
        // now.
        steadyClock = [this] { return now; };
        makeWindow();
        // The start-up settings save has answered before the tests count
        // pump rounds.
        testing::settleWrites();
        // Timings must be on for lastSyncDetail and the Recovery.Action save counts to have
        // anything to read.
        window().timings().setEnabled(true);
        // Singers A and B, with B's song 2 queued and A's song 1 current. The first test shows the
        // current song opens as "/media/1.mp3".
        window().session().model() =
            ModelBuilder().singers("A B").queue("B2").current("A1").build();
    }

    void finishOpen(std::size_t index, std::string error = {}) {
        // at() throws on a bad index instead of calling a stale callback. The pump lets the work
        // posted by the answer finish before the test checks state.
        opens.at(index).done(std::move(error));
        pump();
    }
    static void pump() {
        // Several rounds of processEvents, so events posted while handling earlier ones also run.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // START through to playing: opened and playing the current performance.
    void startPlaying() {
        window().playback().loadCurrentAndPlay();
        finishOpen(opens.size() - 1);
        // ASSERT inside a void helper only returns from the helper; the calling test keeps running
        // after a failure here.
        ASSERT_EQ(window().session().model().playbackStatus(), PlaybackStatus::Playing);
    }
    QString status() { return control<QLabel>("statusText")->text(); }
    QString lastSyncDetail() {
        // Reads the detail last recorded at the "Playback.Sync" timing point. The tests use it to
        // learn why an open result was accepted or discarded.
        return window().timings().point(QStringLiteral("Playback.Sync")).lastDetail;
    }

    std::vector<Open> opens;
    // Starts one hour after the clock's epoch and advances only when a test adds to it.
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
};

TEST_F(PlaybackTest, OpenedMediaPlaysTheCurrentPerformance) {
    window().playback().loadCurrentAndPlay();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, "/media/1.mp3");
    // Before the open is answered, the player has been given no source at all.
    EXPECT_TRUE(player().source().empty());
    finishOpen(0);
    EXPECT_EQ(player().source(), "/media/1.mp3");
    EXPECT_TRUE(player().playing());
    EXPECT_TRUE(window().playback().stage().live);
    EXPECT_FALSE(window().playback().stage().opening);
    EXPECT_EQ(status(), QStringLiteral("Playback running."));
    EXPECT_EQ(lastSyncDetail(), QStringLiteral("started without CDG"));
    // No lyrics file: the preview says so.
    EXPECT_EQ(control<QLabel>("lyricsPlaceholderTitle")->text(),
              QStringLiteral("No CDG lyrics available"));
}

TEST_F(PlaybackTest, StopBeforeTheOpenCompletesPlaysNothing) {
    // Pausing while the open is pending cancels it. The open's later success must then leave the
    // player empty and the cancellation message in place.
    window().playback().loadCurrentAndPlay();
    window().playback().pause();
    const QString stopped = status();
    EXPECT_EQ(
        stopped,
        QStringLiteral("Media loading was cancelled. Press Start to try this performance again."));
    finishOpen(0);
    EXPECT_TRUE(player().source().empty());
    EXPECT_FALSE(player().playing());
    EXPECT_EQ(window().session().model().playbackStatus(), PlaybackStatus::Stopped);
    EXPECT_EQ(status(), stopped);
    EXPECT_EQ(lastSyncDetail(), QStringLiteral("generation changed after media open failure"));
}

TEST_F(PlaybackTest, AnOpenThatFindsAnotherCurrentPerformancePlaysNothing) {
    window().playback().loadCurrentAndPlay();
    // Same generation, another performance current.
    window().session().model() = ModelBuilder().singers("A B").current("B2").build();
    finishOpen(0);
    EXPECT_TRUE(player().source().empty());
    EXPECT_FALSE(window().playback().stage().opening);
    EXPECT_EQ(lastSyncDetail(), QStringLiteral("current item changed before media opened"));
}

TEST_F(PlaybackTest, AFailedOpenKeepsThePerformanceCurrent) {
    window().playback().loadCurrentAndPlay();
    // A failed open leaves the performance current and the stage back at starting, so START can
    // retry it.
    finishOpen(0, "No such file or directory");
    EXPECT_EQ(status(), QStringLiteral("Could not open media: No such file or directory"));
    EXPECT_TRUE(window().session().model().current().has_value());
    EXPECT_TRUE(window().playback().stage().starting);
    EXPECT_EQ(window().session().model().playbackStatus(), PlaybackStatus::Stopped);
}

// A media file that never opens (a network mount that stopped answering) is given up after
// the open's time limit, like a failed open; its late answer changes nothing, and the next
// performance starts.
TEST_F(PlaybackTest, AnOpenThatNeverAnswersFailsAtItsTimeLimit) {
    window().playback().loadCurrentAndPlay();
    // One millisecond short of kMediaOpenTimeout the open is still pending. The next millisecond
    // crosses the limit and tick() fails it exactly like an open that reported an error.
    now += kMediaOpenTimeout - std::chrono::milliseconds(1);
    window().playback().tick();
    EXPECT_TRUE(window().playback().stage().opening);

    now += std::chrono::milliseconds(1);
    window().playback().tick();
    EXPECT_EQ(
        status(),
        QStringLiteral("Could not open media: The media file did not open within 15 seconds."));
    EXPECT_FALSE(window().playback().stage().opening);
    EXPECT_TRUE(window().playback().stage().starting);
    EXPECT_EQ(window().session().model().playbackStatus(), PlaybackStatus::Stopped);

    // The abandoned open's success arrives late and must not load or play anything.
    finishOpen(0);
    EXPECT_TRUE(player().source().empty());
    EXPECT_EQ(window().session().model().playbackStatus(), PlaybackStatus::Stopped);

    window().session().model() = ModelBuilder().singers("A B").current("B2").build();
    // This is the second recorded open (index 1). Answering it plays B's song at "/media/2.mp3",
    // which shows the timeout left nothing blocking.
    window().playback().loadCurrentAndPlay();
    ASSERT_EQ(opens.size(), 2u);
    finishOpen(1);
    EXPECT_EQ(player().source(), "/media/2.mp3");
    EXPECT_TRUE(player().playing());
}

// A player event already on its way when the operator acts must not act afterwards.
TEST_F(PlaybackTest, LateEventsChangeNothing) {
    // Each case raises a player event first and runs the operator's action second. The event is
    // therefore still queued when the action happens. State is sampled after the action, and the
    // pump that delivers the stale event must change none of it.
    struct Case {
        const char* name;
        bool failed;  // else ended
        std::function<void(MainWindow&)> action;
    };
    const Case cases[] = {
        {"failed after pause", true, [](MainWindow& w) { w.playback().pause(); }},
        {"ended after pause", false, [](MainWindow& w) { w.playback().pause(); }},
        {"failed after resume in place", true,
         [](MainWindow& w) {
             w.playback().pause();
             w.playback().startOrResume();
         }},
        {"failed after stop", true,
         [](MainWindow& w) { w.playback().stopWithStatus(QStringLiteral("Stopped here")); }},
        {"failed after the next load", true,
         [](MainWindow& w) { w.playback().loadCurrentAndPlay(); }},
        {"failed for another entry, same generation", true,
         [](MainWindow& w) {
             w.session().model() = ModelBuilder().singers("A B").current("B2").build();
             w.setStatus(QStringLiteral("Replaced"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model and status are reset for each case, so every case starts from a freshly
        // playing A1.
        window().session().model() =
            ModelBuilder().singers("A B").queue("B2").current("A1").build();
        window().setStatus({});
        startPlaying();
        if (c.failed) {
            player().raiseMediaFailed("device lost");
        } else {
            player().raiseMediaEnded();
        }
        c.action(window());
        const QString before = status();
        const PlaybackStatus statusBefore = window().session().model().playbackStatus();
        const bool playingBefore = player().playing();
        pump();
        EXPECT_EQ(status(), before);
        EXPECT_EQ(window().session().model().playbackStatus(), statusBefore);
        EXPECT_EQ(player().playing(), playingBefore);
    }

    // The opened event of a resume that STOP cancelled neither seeks nor plays.
    window().playback().stopWithStatus({});
    // 125000 ms is the saved position, 2:05. Starting then loads the media and waits for the
    // opened event before seeking.
    window().playback().adoptRecoveredEvent(125000);
    player().setNaturalDuration(300 * kTicksPerSecond);
    window().playback().loadCurrentAndPlay();
    finishOpen(opens.size() - 1);
    ASSERT_EQ(status(),
              QStringLiteral("Loading media before restoring the saved playback position."));
    player().raiseMediaOpened();
    window().playback().pause();
    const QString cancelled = status();
    // Calls are cleared just before the pump, so any seek or play recorded afterwards could only
    // come from the cancelled opened event.
    player().clearCalls();
    pump();
    EXPECT_EQ(status(), cancelled);
    EXPECT_TRUE(player().calls().empty());
    EXPECT_FALSE(player().playing());
}

TEST_F(PlaybackTest, AFreshFailureStopsAndKeepsThePerformance) {
    startPlaying();
    // Unlike the late failures above, this failure arrives while nothing has intervened, so it
    // stops playback, clears the source and keeps the performance current.
    player().raiseMediaFailed("device lost");
    pump();
    EXPECT_EQ(status(), QStringLiteral("Playback failed; the performance remains current and can "
                                       "be retried or skipped. device lost"));
    EXPECT_TRUE(window().playback().stage().starting);
    EXPECT_TRUE(player().source().empty());
}

TEST_F(PlaybackTest, ResumeSeeksToTheRememberedPosition) {
    struct Case {
        const char* name;
        std::int64_t durationTicks;
        std::int64_t expectedSeek;  // -1: no seek
        const char* status;
    };
    // The saved position is 125 s. With a 300 s song, the seek goes to 125 s in ticks. With a 60 s
    // song, the seek is clamped to 60 s. With an unknown duration (0), no seek happens, nothing
    // plays, and the remembered 125000 ms is kept.
    const Case cases[] = {
        {"2:05 resumes there", 300 * kTicksPerSecond, 125 * kTicksPerSecond,
         "Playback resumed at the recovered position."},
        {"past the end lands at the end", 60 * kTicksPerSecond, 60 * kTicksPerSecond,
         "Playback resumed at the recovered position."},
        {"unknown duration keeps the position", 0, -1,
         "The recovered playback position is protected, but the media duration is unavailable. "
         "Retry Start after checking the file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().playback().stopWithStatus({});
        window().playback().adoptRecoveredEvent(125000);
        player().setNaturalDuration(c.durationTicks);
        player().clearCalls();
        window().playback().loadCurrentAndPlay();
        finishOpen(opens.size() - 1);
        EXPECT_EQ(status(),
                  QStringLiteral("Loading media before restoring the saved playback position."));
        EXPECT_FALSE(player().playing());
        player().raiseMediaOpened();
        pump();
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        const auto& calls = player().calls();
        // The no-seek case looks for "setPosition -1", which can never be recorded, so sought
        // stays false there.
        const bool sought =
            std::find(calls.begin(), calls.end(),
                      "setPosition " + std::to_string(c.expectedSeek)) != calls.end();
        if (c.expectedSeek >= 0) {
            EXPECT_TRUE(sought);
            EXPECT_TRUE(player().playing());
        } else {
            EXPECT_FALSE(player().playing());
            EXPECT_EQ(window().playback().rememberedPositionMs(), 125000u);
        }
    }
}

TEST_F(PlaybackTest, ALyricsFileShowsItsFramesInThePreview) {
    // A file named song.cdg beside song.mp3 is enough for hasLyrics. Its contents are all zero
    // bytes.
    const std::string cdg = dataFile("song.cdg");
    { std::ofstream(cdg, std::ios::binary) << std::string(24 * 4, '\0'); }
    jexo::core::EventModel model = ModelBuilder().singers("A").build();
    const std::uint32_t song = model.addSong(dataFile("song.mp3"), "Song", "Artist", "mp3");
    ASSERT_NE(song, 0u);
    ASSERT_TRUE(model.restoreCurrent(song, model.singers().front().id));
    window().session().model() = std::move(model);
    startPlaying();
    EXPECT_TRUE(window().playback().hasLyrics());
    player().setNaturalDuration(10 * kTicksPerSecond);
    // One second of a ten-second song, so the position label reads 0:01 / 0:10.
    player().setCurrentPosition(kTicksPerSecond);
    window().playback().tick();
    EXPECT_FALSE(control<QLabel>("lyricsPreviewImage")->isHidden());
    EXPECT_TRUE(control<QWidget>("lyricsPlaceholderPanel")->isHidden());
    EXPECT_EQ(control<QLabel>("positionText")->text(), QStringLiteral("0:01 / 0:10"));
}

TEST_F(PlaybackTest, ThePreviewShowsFramesInItsOwnChannelOrder) {
    LyricsPreviewPresenter preview(
        {control<QLabel>("lyricsPreviewImage"), control<QWidget>("lyricsPlaceholderPanel"),
         control<QLabel>("lyricsPlaceholderTitle"), control<QLabel>("lyricsPlaceholderText")});
    ASSERT_TRUE(preview.setActive(true));
    const uchar* const pixels = preview.picture().constBits();
    // A second activation must reuse the existing picture. The pointer check below depends on the
    // buffer never being reallocated, and so does reading shown after later uploads.
    ASSERT_TRUE(preview.setActive(true));
    EXPECT_EQ(preview.picture().constBits(), pixels);  // one picture, made once

    std::vector<std::uint8_t> frame(300 * 216 * 4);
    // Byte values vary across the frame, so a channel swap shows up as a mismatch.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 251);
    preview.uploadFrame(frame);
    EXPECT_FALSE(control<QLabel>("lyricsPreviewImage")->isHidden());
    EXPECT_TRUE(control<QWidget>("lyricsPlaceholderPanel")->isHidden());
    const uchar* shown = preview.picture().constBits();
    // Checks the first pixel, pixel 1234 and the last pixel. The first and third bytes of each
    // pixel trade places; the second and fourth stay put.
    for (std::size_t i : {std::size_t{0}, std::size_t{4 * 1234}, frame.size() - 4}) {
        EXPECT_EQ(shown[i], frame[i + 2]);
        EXPECT_EQ(shown[i + 1], frame[i + 1]);
        EXPECT_EQ(shown[i + 2], frame[i]);
        EXPECT_EQ(shown[i + 3], frame[i + 3]);
    }
    // Frames one byte short or one byte long are ignored. The picture still holds the previous
    // frame, which is why shown[2] still equals frame[0].
    for (std::size_t size : {frame.size() - 1, frame.size() + 1}) {
        preview.uploadFrame(std::vector<std::uint8_t>(size, 0xFF));
        EXPECT_EQ(shown[2], frame[0]) << size;
    }

    // Reset hides the image and puts the placeholder title and text back.
    preview.reset();
    EXPECT_TRUE(control<QLabel>("lyricsPreviewImage")->isHidden());
    EXPECT_EQ(control<QLabel>("lyricsPlaceholderTitle")->text(), QStringLiteral("Jexo"));
    EXPECT_EQ(control<QLabel>("lyricsPlaceholderText")->text(),
              QStringLiteral("Running lyrics will appear here"));
}

TEST_F(PlaybackTest, TheSecondActivationMustComeWithinTheDoubleClickTime) {
    // With a 500 ms interval, the first START only arms. A second START 400 ms later opens the
    // media and disarms.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(500);
    window().settings().setDoubleClickRequiredForPlayStop(true);
    window().playback().resetLiveStateForCurrent();
    window().playback().startStop();
    EXPECT_EQ(status(), QStringLiteral("Activate START again within 500 ms. The first activation "
                                       "changed nothing."));
    now += std::chrono::milliseconds(400);
    window().playback().startStop();
    EXPECT_EQ(opens.size(), 1u);
    EXPECT_FALSE(window().playback().stage().armed);

    // Pause cancels the pending open. The following START arms, and 600 ms is past the interval,
    // so the next START only arms again and opens nothing.
    window().playback().pause();
    window().playback().startStop();
    now += std::chrono::milliseconds(600);
    window().playback().startStop();
    EXPECT_EQ(opens.size(), 1u);
    EXPECT_TRUE(window().playback().stage().armed);
    // Armed for START; a STOP (playback begun another way) arms anew.
    window().playback().loadCurrentAndPlay();
    finishOpen(opens.size() - 1);
    // Now that the song is playing, the next activation arms STOP instead. The button asks for it
    // again, and the player keeps playing.
    window().playback().startStop();
    EXPECT_TRUE(window().playback().stage().armed);
    EXPECT_EQ(control<QPushButton>("startStopButton")->text(), QStringLiteral("STOP AGAIN"));
    EXPECT_TRUE(player().playing());
}

TEST_F(PlaybackTest, GoingLiveMovesTheSingerOnce) {
    // Going live moves A from the top to the bottom once: "A B C" becomes "B C A". The move is
    // offered for undo.
    window().settings().setMoveSingerToBottomWhenLive(true);
    window().session().model() = ModelBuilder().singers("A B C").queue("B2").current("A1").build();
    startPlaying();
    EXPECT_EQ(rotationText(window().session().model()), "B C A");
    EXPECT_EQ(status(), QStringLiteral("Playback running."));
    EXPECT_EQ(control<QPushButton>("undoActionButton")->text(),
              QStringLiteral("Undo Move live singer to bottom"));

    // A singer joins behind; pausing and resuming does not move A again.
    control<QLineEdit>("singerNameTextBox")->setText(QStringLiteral("D"));
    // D joins behind A. Pausing and resuming must not move A again, so D stays last.
    window().commands().singers().addSinger();
    window().playback().pause();
    window().playback().startOrResume();
    EXPECT_EQ(status(), QStringLiteral("Playback running."));
    EXPECT_EQ(rotationText(window().session().model()), "B C A D");

    // The end of the song completes it and moves A behind the newcomer.
    player().raiseMediaEnded();
    // The song's end completes the performance and moves A behind D, to the very end of the
    // rotation.
    pump();
    EXPECT_EQ(rotationText(window().session().model()), "B C D A");
    EXPECT_EQ(status(), QStringLiteral("Finished A: 1; singer moved to the bottom of the rotation "
                                       "(Undo available)."));
    EXPECT_TRUE(window().playback().stage().completed);
}

// A song that ended stays current until the next START. A restart in
// between goes on with the next singer and keeps the song in the history
// once; only a completion that was undone brings the song back to be sung.
TEST_F(PlaybackTest, ARestartAfterASongEndedGoesOnWithTheNextSinger) {
    // Each case builds a fresh event from the scanned media folder, with each song enqueued for
    // its artist. It plays Ann's song to its end, applies the case's action, then rebuilds the
    // window from its saved state. The expectations cover the state right after the restart and
    // after the next START. The history must not gain a second copy of the song.
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> afterTheEnd;
        const char* currentAfterRestart;
        const char* history;  // after the restart and after the next START
        const char* rotation;
        const char* currentAfterStart;
    };
    const Case cases[] = {
        {"completed", [](MainWindow&) {}, "", "AnnOne", "Bob Ann", "BobTwo"},
        {"completion undone", [](MainWindow& w) { w.commands().undo(); }, "AnnOne", "", "Ann Bob",
         "AnnOne"},
        {"completion undone and redone",
         [](MainWindow& w) {
             w.commands().undo();
             w.commands().redo();
         },
         "", "AnnOne", "Bob Ann", "BobTwo"},
    };
    testing::writeFileBytes(media() + "/Ann - One.mp3", "one");
    testing::writeFileBytes(media() + "/Bob - Two.mp3", "two");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyWindow();
        // The recovery file and its backup are removed so the restored window cannot pick up the
        // previous case's state.
        std::filesystem::remove(recoveryFile());
        std::filesystem::remove(recoveryFile() + ".bak");
        jexo::core::EventModel event;
        for (jexo::core::Song& song : jexo::core::scanMediaFolder(media())) {
            const std::string singer = song.artist;
            event.enqueue(event.insertSong(std::move(song)), singer);
        }
        MainWindow& before = makeWindow();
        before.session().model() = std::move(event);
        before.session().setMediaFolder(media());
        before.settings().setDoubleClickRequiredForPlayStop(false);
        before.playback().startStop();
        // The open is answered before the player ends, so the end arrives during real playback.
        finishOpen(opens.size() - 1);
        player().raiseMediaEnded();
        pump();
        ASSERT_TRUE(before.playback().stage().completed);
        c.afterTheEnd(before);

        destroyWindow();
        MainWindow& after = makeWindow();
        EXPECT_EQ(currentText(after.session().model()), c.currentAfterRestart);
        EXPECT_EQ(historyText(after.session().model()), c.history);
        EXPECT_EQ(rotationText(after.session().model()), c.rotation);
        after.settings().setDoubleClickRequiredForPlayStop(false);
        after.playback().startStop();
        EXPECT_EQ(currentText(after.session().model()), c.currentAfterStart);
        EXPECT_EQ(historyText(after.session().model()), c.history);
    }
}

// Starting or resuming is a new action: what redo offered before it is gone,
// in the core history and on the buttons.
TEST_F(PlaybackTest, StartingOrResumingClearsTheRedoList) {
    // In the first case START has to open the song again, because its completion was undone. In
    // the second case START resumes in place with no open. That is why the open is answered only
    // when the stage is opening.
    struct Case {
        const char* name;
        std::function<void(MainWindow&, ScriptedMediaPlayer&)> undoSomething;
        const char* redoCaption;
    };
    const Case cases[] = {
        {"the completion, then START plays the song again",
         [](MainWindow& w, ScriptedMediaPlayer& player) {
             player.raiseMediaEnded();
             pump();
             w.commands().undo();
         },
         "Redo Complete singer rotation"},
        {"a new singer while paused, then START resumes",
         [this](MainWindow& w, ScriptedMediaPlayer&) {
             w.playback().pause();
             control<QLineEdit>("singerNameTextBox")->setText(QStringLiteral("D"));
             w.commands().singers().addSinger();
             w.commands().undo();
         },
         "Redo add singer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().session().model() =
            ModelBuilder().singers("A B").queue("B2").current("A1").build();
        // The history is cleared so each case's redo entry is the only one there.
        window().session().resetHistory();
        startPlaying();
        c.undoSomething(window(), player());
        ASSERT_EQ(control<QPushButton>("redoActionButton")->text(),
                  QString::fromUtf8(c.redoCaption));
        window().playback().startOrResume();
        if (window().playback().stage().opening) finishOpen(opens.size() - 1);
        ASSERT_EQ(window().session().model().playbackStatus(), PlaybackStatus::Playing);
        EXPECT_EQ(window().session().history().redoCount(), 0u);
        EXPECT_FALSE(control<QPushButton>("redoButton")->isEnabled());
        EXPECT_FALSE(control<QPushButton>("redoActionButton")->isEnabled());
        EXPECT_EQ(control<QPushButton>("redoActionButton")->text(), QStringLiteral("Redo"));
        // With the redo list emptied, redo reports nothing to do and the rotation stays "A B".
        window().commands().redo();
        EXPECT_EQ(status(), QStringLiteral("Nothing to redo."));
        EXPECT_EQ(rotationText(window().session().model()), "A B");
    }
}

TEST_F(PlaybackTest, AFinishedSongPutsTheSliderBackToTheStart) {
    startPlaying();
    player().setNaturalDuration(60 * kTicksPerSecond);
    player().setCurrentPosition(30 * kTicksPerSecond);
    window().playback().tick();
    QSlider& slider = *control<QSlider>("positionSlider");
    // The slider counts whole seconds, so 30 s of a 60 s song reads 30.
    ASSERT_EQ(slider.value(), 30);
    player().raiseMediaEnded();
    pump();
    // After the song ends, the next tick resets the slider and the label to zero.
    window().playback().tick();
    EXPECT_EQ(slider.value(), 0);
    EXPECT_EQ(control<QLabel>("positionText")->text(), QStringLiteral("0:00 / 0:00"));
}

TEST_F(PlaybackTest, TheVolumeIsClampedAndSaved) {
    ASSERT_TRUE(window().settings().loaded());
    // A slider value of 40 becomes volume 0.4, and that value is saved to the settings file once
    // pending writes settle.
    control<QSlider>("volumeSlider")->setValue(40);
    EXPECT_DOUBLE_EQ(window().session().model().musicVolume(), 0.4);
    EXPECT_DOUBLE_EQ(player().volume(), 0.4);
    ApplicationSettings saved;
    testing::settleWrites();
    ASSERT_TRUE(readSettingsFile(saved));
    EXPECT_DOUBLE_EQ(saved.musicVolume, 0.4);

    // The player gets the volume the event keeps, never the value asked for.
    window().playback().setVolume(1.5);
    // The event clamps the 1.5 request to 1.0, and the player gets the clamped value.
    EXPECT_DOUBLE_EQ(player().volume(), 1.0);

    // A settings file that cannot be written leaves the volume in force and says so.
    std::filesystem::remove(dataFile("jexo.json"));
    // A directory put in the settings file's place makes the save fail. The slider release
    // triggers the save, and the new 0.7 volume still reaches the player.
    std::filesystem::create_directory(dataFile("jexo.json"));
    control<QSlider>("volumeSlider")->setValue(70);
    emit control<QSlider>("volumeSlider")->sliderReleased();
    EXPECT_DOUBLE_EQ(player().volume(), 0.7);
    testing::settleWrites();
    EXPECT_EQ(status(), QStringLiteral("The volume changed for this session, but Jexo could "
                                       "not save that preference."));
}

TEST_F(PlaybackTest, TheAudienceCommandsSayWhatHappened) {
    MainWindow& w = window();
    AudienceWindow& audience = *w.audienceWindow();
    // Showing the audience window must not take focus from the operator window.
    control<QPushButton>("showAudienceButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Audience output shown without changing operator focus."));
    EXPECT_TRUE(audienceAppWindow->visible);

    const bool fullScreen = audience.fullScreenRequested();
    control<QPushButton>("audienceFullScreenButton")->click();
    EXPECT_NE(audience.fullScreenRequested(), fullScreen);
    EXPECT_EQ(status(), QStringLiteral("Audience full-screen mode toggled. Output on the operator "
                                       "or only display stays safely windowed."));

    // With a single display there is no next display, so the move is refused.
    control<QPushButton>("audienceNextDisplayButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Audience display was not changed. It remains on a safe "
                                       "windowed fallback."));
    // A second display is added, so the next attempt succeeds.
    displays.displays.push_back(fakeDisplay(2, 1920, 0, 1280, 720, false));
    control<QPushButton>("audienceNextDisplayButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Audience output moved to the next connected display."));

    // Once showing is refused, both the show and the full-screen commands report failure and leave
    // the operator window alone.
    audienceAppWindow->refuseShow = true;
    control<QPushButton>("showAudienceButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Audience output could not be shown; the operator window "
                                       "was not changed."));
    control<QPushButton>("audienceFullScreenButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Audience presentation could not be shown; the operator "
                                       "window was not changed."));
}

TEST_F(PlaybackTest, SeekByStaysWithinTheSong) {
    struct Case {
        const char* name;
        std::int64_t positionS;
        std::int64_t deltaMs;
        std::int64_t expectedMs;  // -1: no seek
        const char* status;
    };
    // The song is 60 s long. Stepping back 5 s from 0:03 clamps to 0. At 0:00 or at 0:60 there is
    // no seek at all. A 60 s step from 0:10 is cut to 5 s, landing at 15000 ms.
    const Case cases[] = {
        {"back from 0:03 lands at 0:00", 3, -5000, 0, "Moved playback back 5 seconds."},
        {"back at 0:00", 0, -5000, -1, "Playback is already at the beginning."},
        {"forward near the end lands at the end", 58, 5000, 60000,
         "Moved playback forward 5 seconds."},
        {"forward at the end", 60, 5000, -1, "Playback is already at the end."},
        {"a larger step is clamped", 10, 60000, 15000, "Moved playback forward 5 seconds."},
    };
    startPlaying();
    player().setNaturalDuration(60 * kTicksPerSecond);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player().setCurrentPosition(c.positionS * kTicksPerSecond);
        player().clearCalls();
        window().playback().seekBy(c.deltaMs);
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        if (c.expectedMs >= 0) {
            EXPECT_EQ(player().calls(), std::vector<std::string>{
                                            "setPosition " + std::to_string(c.expectedMs * 10000)});
            EXPECT_EQ(window().playback().rememberedPositionMs(),
                      static_cast<std::uint64_t>(c.expectedMs));
        } else {
            EXPECT_TRUE(player().calls().empty());
        }
    }
}

TEST_F(PlaybackTest, ThePositionIsRememberedUpToSevenDaysAndSavedEveryFiveSeconds) {
    startPlaying();
    // The status is set by hand so the check below can show that saving the position leaves it
    // alone.
    window().setStatus(QStringLiteral("Playback running."));
    settleWrites();
    const auto saves = [this] {
        return window().timings().point(QStringLiteral("Recovery.Action")).count;
    };
    const std::uint64_t before = saves();
    player().setNaturalDuration(600 * kTicksPerSecond);
    // Thirty ticks 200 ms apart cover 6 s. With saves every five seconds, that gives exactly one
    // save.
    for (int i = 0; i < 30; ++i) {  // 6 s of ticks at 200 ms, position moving
        now += std::chrono::milliseconds(200);
        player().setCurrentPosition(i * kTicksPerSecond / 5);
        window().playback().tick();
    }
    settleWrites();
    EXPECT_EQ(saves() - before, 1u);
    EXPECT_EQ(status(), QStringLiteral("Playback running."));
    EXPECT_FALSE(window().session().recovery().isUnsaved());

    // A position eight days in is stored as seven days, 604800000 ms.
    player().setCurrentPosition(8 * 24 * 3600 * kTicksPerSecond);
    window().playback().tick();
    EXPECT_EQ(window().playback().rememberedPositionMs(), 604800000u);
}

}  // namespace
}  // namespace jexo::desktop::testing
