// Filler tunes in the window: the panel drawn from the stored settings and
// saving the operator's choices, playing and moving on, the pause for a
// performance, the start after a completed one, opens superseded by later
// commands, the playlists and the MP3 import, the reset for a new event, and
// one run on the real player.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/testing/ModelBuilder.h"
#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/media/MpvMediaPlayer.h"
#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/tests/ScriptedFilePicker.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;
using jexo::core::testsupport::ModelBuilder;
using testing::pumpUntil;

// Each test stores filler settings, then builds the window through the fixture. The fixture's
// fillerPlayer() gives the player the window made, and its calls() log lets a test count what the
// window asked of that player.
class FillerTunesTest : public testing::WindowTest {
  protected:
    // The window's MP3 import asks this scripted picker, so a test answers the file dialog itself
    // with picker.answerFiles.
    FillerTunesTest() { filePicker = &picker; }

    // A window whose stored current filler playlist holds `tracks` ("a" for
    // /m/a.mp3).
    MainWindow& windowWith(const std::vector<std::string>& tracks, std::int32_t index = 0,
                           const QString& mode = QStringLiteral("manual")) {
        QStringList paths;
        for (const std::string& track : tracks) paths.append(path(track));
        return windowWithPaths(paths, index, mode);
    }
    MainWindow& windowWithPaths(const QStringList& paths, std::int32_t index = 0,
                                const QString& mode = QStringLiteral("manual")) {
        FillerTunesState stored;
        stored.currentTracks = paths;
        stored.currentIndex = index;
        stored.mode = mode;
        saveFillerTunesSettings(stored, nullptr);
        // Drain the ordered writer so the saved settings are written before makeWindow reads them;
        // without it the window could start from the settings stored earlier.
        fileWriter().drain();
        return makeWindow();
    }
    static QString path(const std::string& track) {
        return QString::fromStdString("/m/" + track + ".mp3");
    }
    const FillerTunesState& filler() { return window().fillerTunes().state(); }
    void click(const char* button) { control<QPushButton>(button)->click(); }
    QListWidget* tracks() { return control<QListWidget>("fillerTrackList"); }
    void nameBox(const QString& text) {
        control<QLineEdit>("fillerPlaylistNameTextBox")->setText(text);
    }
    QString status() { return control<QLabel>("statusText")->text(); }
    std::string source() { return fillerPlayer().source(); }
    // Runs what the player's handlers posted, and what that posted in turn.
    void runPosted() {
        // Four rounds cover the chains these tests make: a player event posts a handler, and that
        // handler's work can post more. An event posted in the last round would stay queued.
        for (int round = 0; round < 4; ++round) QCoreApplication::sendPostedEvents();
    }
    int callsOf(const std::string& call) {
        const auto& calls = fillerPlayer().calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    QString stored(const char* key) {
        QString text;
        readDurableString(QString::fromLatin1(key), text);
        return text;
    }
    // The next filler player holds each open until the test raises it.
    void holdOpens() {
        // Only a player made after this call is affected, so each test calls it before windowWith.
        makeFillerPlayer = [] { return std::make_unique<testing::ScriptedMediaPlayer>(); };
    }

    // Held by the fixture so it outlives each window that uses it.
    testing::ScriptedFilePicker picker;
};

TEST_F(FillerTunesTest, ThePanelShowsTheStoredSettingsAndSavesTheOperatorsChoices) {
    ASSERT_TRUE(writeDurableStrings({{QStringLiteral("fillerVolume"), QStringLiteral("1.5")}}));
    ASSERT_TRUE(writeDurableStrings({{QStringLiteral("fillerShuffle"), QStringLiteral("true")}}));
    ASSERT_TRUE(
        writeDurableStrings({{QStringLiteral("fillerMode"), QStringLiteral("Between Singers")}}));
    MainWindow& w = makeWindow();
    auto* mode = control<QComboBox>("fillerModeSelector");
    auto* shuffle = control<QCheckBox>("fillerShuffleSwitch");
    auto* volume = control<QSlider>("fillerVolumeSlider");
    // Index 2 of the mode selector is the one stored as Between Singers. The stored volume 1.5
    // shows as 100 on the slider and 100% in the label, so a value above the top is held there.
    EXPECT_EQ(mode->currentIndex(), 2);
    EXPECT_TRUE(shuffle->isChecked());
    EXPECT_EQ(volume->value(), 100);
    EXPECT_EQ(control<QLabel>("fillerVolumeText")->text(), QStringLiteral("100%"));
    EXPECT_EQ(w.fillerTunes().statusText(), QStringLiteral("No filler tunes queued"));
    EXPECT_EQ(control<QComboBox>("fillerPlaylistSelector")->currentText(),
              QStringLiteral("Default"));

    // Each change is saved as soon as it is made: index 3 stores continuous, and slider 80 stores
    // 0.800000, that is 80 over 100 written with six decimals.
    mode->setCurrentIndex(3);
    shuffle->setChecked(false);
    volume->setValue(80);
    EXPECT_EQ(stored("fillerMode"), QStringLiteral("continuous"));
    EXPECT_EQ(stored("fillerShuffle"), QStringLiteral("false"));
    EXPECT_EQ(stored("fillerVolume"), QStringLiteral("0.800000"));
    EXPECT_EQ(control<QLabel>("fillerVolumeText")->text(), QStringLiteral("80%"));
    EXPECT_EQ(filler().mode, QStringLiteral("continuous"));
}

TEST_F(FillerTunesTest, PlayNextAndPreviousWrapAndSaveTheIndex) {
    // Index 9 is past the three tracks, so Play starts the last one, c at index 2. The stored off
    // mode becomes manual once the operator plays.
    windowWith({"a", "b", "c"}, 9, QStringLiteral("off"));
    click("playFillerButton");
    runPosted();
    EXPECT_EQ(source(), "/m/c.mp3");
    EXPECT_TRUE(fillerPlayer().playing());
    EXPECT_TRUE(filler().playing);
    EXPECT_EQ(status(), QStringLiteral("Filler playing: c.mp3"));
    EXPECT_EQ(filler().mode, QStringLiteral("manual"));
    EXPECT_EQ(stored("fillerCurrentIndex"), QStringLiteral("2"));
    EXPECT_EQ(stored("fillerMode"), QStringLiteral("manual"));
    EXPECT_EQ(fillerPlayer().volume(), 0.45);

    // Next from c, the last track, wraps round to a at row 0; Previous from a wraps back to c,
    // whose index is saved again.
    click("nextFillerButton");
    runPosted();
    EXPECT_EQ(source(), "/m/a.mp3");
    EXPECT_EQ(tracks()->currentRow(), 0);
    click("previousFillerButton");
    runPosted();
    EXPECT_EQ(source(), "/m/c.mp3");
    EXPECT_EQ(stored("fillerCurrentIndex"), QStringLiteral("2"));

    click("deleteFillerPlaylistButton");  // the only playlist: an empty one takes its place
    for (const char* button : {"playFillerButton", "nextFillerButton", "previousFillerButton"}) {
        // The status is cleared first, so each button's own message is checked and not one left by
        // the button before.
        window().setStatus({});
        click(button);
        EXPECT_EQ(status(), QStringLiteral("Choose filler music first.")) << button;
    }
}

TEST_F(FillerTunesTest, AnEndMovesOnAndAFailureStops) {
    windowWith({"a", "b"}, 1);
    // Play starts at index 1, b; its end wraps to a at index 0, and filler goes on playing.
    click("playFillerButton");
    runPosted();
    fillerPlayer().raiseMediaEnded();
    runPosted();
    EXPECT_EQ(source(), "/m/a.mp3");
    EXPECT_EQ(filler().currentIndex, 0);
    EXPECT_TRUE(filler().playing);

    // A failure during play stops filler but keeps both the index and the source a.
    fillerPlayer().raiseMediaFailed("decoder gave up");
    runPosted();
    EXPECT_EQ(status(), QStringLiteral("Filler playback failed: decoder gave up"));
    EXPECT_FALSE(filler().playing);
    EXPECT_EQ(filler().currentIndex, 0);
    EXPECT_EQ(source(), "/m/a.mp3");

    // A tune the player cannot open stops too, at the index it was given.
    fillerPlayer().setOpensAtOnce(false);
    // Next moves to index 1 and opens b; since opens are no longer immediate, the failure arrives
    // before any open.
    click("nextFillerButton");
    fillerPlayer().raiseMediaFailed("no such file");
    runPosted();
    EXPECT_EQ(status(), QStringLiteral("Could not play filler track: no such file"));
    EXPECT_FALSE(filler().playing);
    EXPECT_EQ(filler().currentIndex, 1);
    // The late open and end after the failure start nothing. The play count stays at two: one from
    // the Play button and one from the move on after the first end.
    fillerPlayer().raiseMediaOpened();
    fillerPlayer().raiseMediaEnded();
    runPosted();
    EXPECT_EQ(callsOf("play"), 2);
}

TEST_F(FillerTunesTest, ACompletedLivePerformanceStartsFillerInItsModes) {
    // Filler starts only in between and continuous mode after a live performance; the last row,
    // between with a stopped event, shows that a performance that was not live starts nothing.
    const struct {
        const char* mode;
        bool live;
        bool starts;
    } cases[] = {{"between", true, true},
                 {"continuous", true, true},
                 {"manual", true, false},
                 {"off", true, false},
                 {"between", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.live ? " live" : " loaded"));
        // Removed so that each round's window starts without a recovery file from an earlier
        // round.
        std::filesystem::remove(recoveryFile());
        MainWindow& w = windowWith({"a", "b"}, 1, QString::fromLatin1(c.mode));
        // As start-up leaves a recovered event: a paused performance is live, a stopped one
        // waits for START.
        w.session().model() = ModelBuilder()
                                  .singers("A B")
                                  .current("A1")
                                  .status(c.live ? PlaybackStatus::Paused : PlaybackStatus::Stopped)
                                  .build();
        w.playback().adoptRecoveredEvent(0);
        w.playback().completeCurrentPerformance(QStringLiteral("Finished A: A1"));
        runPosted();
        // fillerPlayerMade shows the player is made only when filler starts. It starts on the
        // stored index, b, not on the one after it.
        EXPECT_EQ(fillerPlayerMade(), c.starts);
        if (c.starts) {
            EXPECT_EQ(source(), "/m/b.mp3");
        }
        EXPECT_EQ(filler().playing, c.starts);
        // The window goes before the next round builds its own window from its own stored
        // settings.
        destroyWindow();
    }
}

TEST_F(FillerTunesTest, APerformanceStartPausesAndALateEndDoesNotMoveOn) {
    MainWindow& w = windowWith({"a", "b"}, 0, QStringLiteral("between"));
    click("playFillerButton");
    runPosted();
    // The tune ends just as the performance starts: its end is handled after
    // the pause.
    fillerPlayer().raiseMediaEnded();
    w.fillerTunes().pauseForPerformance();
    runPosted();
    EXPECT_FALSE(fillerPlayer().playing());
    EXPECT_FALSE(filler().playing);
    // The late end neither moves on to b nor resumes play; a stays loaded at index 0.
    EXPECT_EQ(source(), "/m/a.mp3");
    EXPECT_EQ(filler().currentIndex, 0);

    // The next completion plays the same tune again from its start.
    w.session().model() =
        ModelBuilder().singers("A").current("A1").status(PlaybackStatus::Paused).build();
    w.playback().adoptRecoveredEvent(0);
    // Calls are cleared so the count below sees only what the completion asks of the player.
    fillerPlayer().clearCalls();
    w.playback().completeCurrentPerformance(QStringLiteral("Finished A: A1"));
    runPosted();
    EXPECT_EQ(callsOf("setSource /m/a.mp3"), 1);
    EXPECT_TRUE(fillerPlayer().playing());
}

TEST_F(FillerTunesTest, TwoQuickNextsLeaveOneHandlerPair) {
    holdOpens();
    windowWith({"a", "b", "c", "d"});
    // With opens held, the first Next sets b and its open is posted; the second Next moves to c
    // before that handler runs.
    click("nextFillerButton");
    fillerPlayer().raiseMediaOpened();  // its body waits behind the next Next
    click("nextFillerButton");
    fillerPlayer().raiseMediaOpened();
    // Only c's open handler goes ahead. The superseded one for b adds no ended handler and calls
    // no play, hence one of each.
    runPosted();
    EXPECT_EQ(source(), "/m/c.mp3");
    EXPECT_EQ(callsOf("add ended"), 1);
    EXPECT_EQ(callsOf("play"), 1);
    EXPECT_EQ(status(), QStringLiteral("Filler playing: c.mp3"));

    // The one ended handler moves from c, index 2, to d, index 3.
    fillerPlayer().raiseMediaEnded();
    runPosted();
    EXPECT_EQ(filler().currentIndex, 3);
    EXPECT_EQ(source(), "/m/d.mp3");
}

TEST_F(FillerTunesTest, AStopDuringAnOpenIsNotUndoneByIt) {
    holdOpens();
    MainWindow& w = windowWith({"a", "b"});
    // Both a Stop click and a pause for a performance must cancel a pending open; the loop tries
    // each in turn on the same window.
    const std::function<void()> stops[] = {[this] { click("stopFillerButton"); },
                                           [&w] { w.fillerTunes().pauseForPerformance(); }};
    for (const auto& stop : stops) {
        click("playFillerButton");
        // The open is raised, but its handler is still posted when the stop comes; the second
        // raise is an open that completes after the stop.
        fillerPlayer().raiseMediaOpened();
        stop();
        runPosted();
        fillerPlayer().raiseMediaOpened();
        runPosted();
        // The play count is kept across both rounds, so zero means neither stale open played.
        EXPECT_EQ(callsOf("play"), 0);
        EXPECT_FALSE(fillerPlayer().playing());
        EXPECT_FALSE(filler().playing);
        EXPECT_FALSE(w.fillerTunes().openPending());
    }
    EXPECT_EQ(source(), "/m/a.mp3");  // paused for a performance: kept
    click("stopFillerButton");
    // Stop, unlike the pause, clears the source.
    EXPECT_EQ(source(), "");
    EXPECT_EQ(status(), QStringLiteral("Filler stopped."));
    // When the player fails the call the stop makes, the status reports it.
    fillerPlayer().failNextCall("device gone");
    click("stopFillerButton");
    EXPECT_EQ(status(), QStringLiteral("Could not stop filler playback cleanly."));
}

TEST_F(FillerTunesTest, ImportAddsEachMp3PathOnce) {
    MainWindow& w = windowWith({"a"});
    click("importFillerMp3Button");
    // The picker is asked for MP3 files only.
    ASSERT_EQ(picker.fileTypes, std::vector<QString>{QStringLiteral(".mp3")});
    ASSERT_TRUE(picker.answerFiles(QStringList{path("b"), path("a"), path("b"),
                                               QStringLiteral("/m/two\nlines.mp3"),
                                               u"/m/x"_qs + QChar(0x1F) + u".mp3"_qs}));
    // settleWrites lets the playlist be written to the store before it is read back below.
    testing::settleWrites();
    EXPECT_EQ(status(), QStringLiteral("Imported MP3 filler tracks."));
    // Of the five answers only b is added: a is already there, the second b is a duplicate, and
    // the paths with a line break or a control character are left out.
    EXPECT_EQ(filler().currentTracks, (QStringList{path("a"), path("b")}));
    EXPECT_EQ(stored("fillerPlaylist"), QStringLiteral("/m/a.mp3\n/m/b.mp3"));
    // The list shows each track as its number and file name.
    EXPECT_EQ(tracks()->item(1)->text(), QStringLiteral("2. b.mp3"));
    EXPECT_EQ(w.fillerTunes().statusText(), QStringLiteral("2 MP3 filler tune(s) in Default"));

    // An answer adding only a track that is already there, and a cancelled picker with no answer,
    // both import nothing and say so.
    for (const std::optional<QStringList>& answer :
         {std::optional<QStringList>(QStringList{path("b")}), std::optional<QStringList>()}) {
        click("importFillerMp3Button");
        ASSERT_TRUE(picker.answerFiles(answer));
        EXPECT_EQ(status(), QStringLiteral("No new MP3 filler tracks were imported."));
    }
    EXPECT_EQ(filler().currentTracks.size(), 2);
}

TEST_F(FillerTunesTest, AnImportTheSettingsFileCannotHoldChangesNothing) {
    windowWith({});
    click("importFillerMp3Button");
    ASSERT_TRUE(picker.answerFiles(QStringList{path("a")}));
    testing::settleWrites();
    // The settings file's bytes after a good import, kept to compare once the oversized import
    // fails.
    const std::string before = testing::readFileBytes(dataFile("jexo.json"));

    click("importFillerMp3Button");
    // A single path of 300000 x's makes the whole import fail.
    ASSERT_TRUE(picker.answerFiles(
        QStringList{QStringLiteral("/m/") + QString(300000, u'x') + QStringLiteral(".mp3")}));
    testing::settleWrites();
    EXPECT_EQ(status(), QStringLiteral("Could not import MP3 filler tracks."));
    EXPECT_EQ(filler().currentTracks, QStringList{path("a")});
    EXPECT_EQ(filler().playlists.at(QStringLiteral("Default")), QStringList{path("a")});
    EXPECT_EQ(tracks()->count(), 1);
    // Neither the settings file nor the local setting copy of the playlist takes in the failed
    // import.
    EXPECT_EQ(testing::readFileBytes(dataFile("jexo.json")), before);
    QString mirrored;
    EXPECT_TRUE(tryReadLocalSettingString(QStringLiteral("fillerPlaylist"), mirrored));
    EXPECT_EQ(mirrored, path("a"));
}

TEST_F(FillerTunesTest, PlaylistsAreCreatedRenamedDeletedAndEdited) {
    windowWith({"a", "b"});
    click("playFillerButton");
    runPosted();

    // The name is trimmed, so "  Party " makes Party, a new empty playlist that becomes current
    // while Default keeps its tracks.
    nameBox(QStringLiteral("  Party "));
    click("newFillerPlaylistButton");
    EXPECT_EQ(filler().playlistName, QStringLiteral("Party"));
    EXPECT_TRUE(filler().currentTracks.isEmpty());
    EXPECT_EQ(filler().playlists.at(QStringLiteral("Default")),
              (QStringList{path("a"), path("b")}));
    auto* selector = control<QComboBox>("fillerPlaylistSelector");
    EXPECT_EQ(selector->currentText(), QStringLiteral("Party"));
    EXPECT_EQ(source(), "/m/a.mp3");  // the tune playing goes on

    // Renaming to the same name after trimming, or to the existing Default, still leaves two
    // playlists; the rename to Zed replaces Party.
    nameBox(QStringLiteral(" Party  "));
    click("renameFillerPlaylistButton");
    nameBox(QStringLiteral("Default"));
    click("renameFillerPlaylistButton");
    EXPECT_EQ(filler().playlists.size(), 2u);
    nameBox(QStringLiteral("Zed"));
    click("renameFillerPlaylistButton");
    EXPECT_EQ(filler().playlistName, QStringLiteral("Zed"));
    EXPECT_FALSE(filler().playlists.contains(QStringLiteral("Party")));

    selector->setCurrentIndex(0);  // "Default", chosen by the operator
    EXPECT_EQ(filler().playlistName, QStringLiteral("Default"));
    EXPECT_EQ(filler().currentTracks, (QStringList{path("a"), path("b")}));

    tracks()->setCurrentRow(0);
    // Up from the first row and down from the last change nothing. Down from row 0 swaps the two
    // tracks, and the selection follows the track to row 1.
    click("moveFillerTrackUpButton");
    tracks()->setCurrentRow(1);
    click("moveFillerTrackDownButton");
    EXPECT_EQ(filler().currentTracks, (QStringList{path("a"), path("b")}));
    tracks()->setCurrentRow(0);
    click("moveFillerTrackDownButton");
    EXPECT_EQ(filler().currentTracks, (QStringList{path("b"), path("a")}));
    EXPECT_EQ(tracks()->currentRow(), 1);
    // Removes row 1, which now holds a.
    click("removeFillerTrackButton");
    EXPECT_EQ(filler().currentTracks, QStringList{path("b")});
    tracks()->setCurrentRow(-1);
    click("removeFillerTrackButton");
    EXPECT_EQ(status(), QStringLiteral("No filler track is selected."));

    // Two deletes remove both playlists; the last one is replaced by an empty Default, which is
    // then all that is stored.
    click("deleteFillerPlaylistButton");
    click("deleteFillerPlaylistButton");
    EXPECT_EQ(filler().playlists, (FillerPlaylists{{QStringLiteral("Default"), {}}}));
    EXPECT_EQ(stored("fillerPlaylists"), QStringLiteral("Default"));
}

TEST_F(FillerTunesTest, ANewEventStopsTheTunesAndForgetsThePlaylists) {
    MainWindow& w = windowWith({"a", "b"}, 1, QStringLiteral("between"));
    nameBox(QStringLiteral("Party"));
    click("newFillerPlaylistButton");
    // Back to Default, so Play has a and b to play.
    control<QComboBox>("fillerPlaylistSelector")->setCurrentIndex(0);
    click("playFillerButton");
    runPosted();
    ASSERT_TRUE(fillerPlayer().playing());

    w.commands().newEvent().onStartNewEventClicked();  // the two default singers only: no question
    EXPECT_EQ(status(), QStringLiteral("Started a new event."));
    EXPECT_FALSE(fillerPlayer().playing());
    EXPECT_EQ(source(), "");
    // The reset forgets Party and the tracks, sets manual mode and index 0, and stores the same
    // values.
    EXPECT_EQ(filler().playlists, (FillerPlaylists{{QStringLiteral("Default"), {}}}));
    EXPECT_EQ(filler().mode, QStringLiteral("manual"));
    EXPECT_EQ(filler().currentIndex, 0);
    EXPECT_EQ(stored("fillerPlaylists"), QStringLiteral("Default"));
    EXPECT_EQ(stored("fillerMode"), QStringLiteral("manual"));
    EXPECT_EQ(w.fillerTunes().statusText(), QStringLiteral("No filler tunes queued"));
    EXPECT_EQ(tracks()->count(), 0);
}

TEST_F(FillerTunesTest, TheRealPlayerMovesOnByItself) {
    makeFillerPlayer = [] { return std::make_unique<MpvMediaPlayer>(MpvOutputs{false, false}); };
    // One short tone is copied under two names so that each tune's status line names it apart.
    const std::string tone = std::string(JEXO_MEDIA_FIXTURES) + "/tone.mp3";
    QStringList tunes;
    for (const char* name : {"first", "second"}) {
        const std::string copy = folder_.file(std::string(name) + ".mp3");
        std::filesystem::copy_file(tone, copy);
        tunes.append(QString::fromStdString(copy));
    }
    windowWithPaths(tunes);
    click("playFillerButton");
    // Each tune lasts 2 s; the limits only keep a broken player from hanging the run.
    ASSERT_TRUE(
        pumpUntil([&] { return status() == QStringLiteral("Filler playing: first.mp3"); }, 20000));
    ASSERT_TRUE(
        pumpUntil([&] { return status() == QStringLiteral("Filler playing: second.mp3"); }, 20000));
    EXPECT_EQ(filler().currentIndex, 1);
    // After second ends, the list wraps to index 0 and first plays again.
    ASSERT_TRUE(pumpUntil([&] { return filler().currentIndex == 0; }, 20000));
    ASSERT_TRUE(pumpUntil([&] { return filler().playing; }, 20000));
    click("stopFillerButton");
    EXPECT_EQ(status(), QStringLiteral("Filler stopped."));
}

}  // namespace
}  // namespace jexo::desktop
