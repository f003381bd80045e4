// Filler tunes in the window: playing, moving on, the pause for a
// performance, the start after a completed one, opens superseded by later
// commands, the playlists and the MP3 import, and one run on the real player.

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <algorithm>
#include <filesystem>

#include "core/testing/ModelBuilder.h"
#include "platform/qt/playback/MpvMediaPlayer.h"
#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/tests/ScriptedFilePicker.h"
#include "platform/qt/tests/WindowFixture.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

using jexo::core::testsupport::ModelBuilder;
using testing::pumpUntil;

class FillerTunesTest : public testing::WindowTest {
  protected:
    // A window whose current filler playlist holds `tracks` ("a" for /m/a.mp3).
    MainWindow& windowWith(const std::vector<std::string>& tracks, std::int32_t index = 0,
                           const QString& mode = QStringLiteral("manual")) {
        MainWindow& w = makeWindow();
        w.deps.filePicker = &picker;
        for (const std::string& track : tracks) w.fillerTunes.currentTracks.append(path(track));
        w.fillerTunes.currentIndex = index;
        w.fillerTunes.mode = mode;
        w.syncCurrentFillerPlaylist();
        w.refreshFillerStatus();
        return w;
    }
    static QString path(const std::string& track) {
        return QString::fromStdString("/m/" + track + ".mp3");
    }
    QString status() { return control<QLabel>("statusText")->text(); }
    std::string source() { return fillerPlayer().source(); }
    // Runs what the player's handlers posted, and what that posted in turn.
    void runPosted() {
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
        makeFillerPlayer = [] { return std::make_unique<testing::ScriptedMediaPlayer>(); };
    }

    testing::ScriptedFilePicker picker;
};

TEST_F(FillerTunesTest, PlayNextAndPreviousWrapAndSaveTheIndex) {
    MainWindow& w = windowWith({"a", "b", "c"}, 9, QStringLiteral("off"));
    w.onPlayFillerTunesClicked();
    runPosted();
    EXPECT_EQ(source(), "/m/c.mp3");
    EXPECT_TRUE(fillerPlayer().playing());
    EXPECT_TRUE(w.fillerTunes.playing);
    EXPECT_EQ(status(), QStringLiteral("Filler playing: c.mp3"));
    EXPECT_EQ(w.fillerTunes.mode, QStringLiteral("manual"));
    EXPECT_EQ(stored("fillerCurrentIndex"), QStringLiteral("2"));
    EXPECT_EQ(stored("fillerMode"), QStringLiteral("manual"));
    EXPECT_EQ(fillerPlayer().volume(), 0.45);

    w.playNextFillerTune();
    runPosted();
    EXPECT_EQ(source(), "/m/a.mp3");
    EXPECT_EQ(w.ui().fillerTrackList->currentRow(), 0);
    w.playPreviousFillerTune();
    runPosted();
    EXPECT_EQ(source(), "/m/c.mp3");
    EXPECT_EQ(stored("fillerCurrentIndex"), QStringLiteral("2"));

    w.fillerTunes.currentTracks.clear();
    for (auto command : {&MainWindow::onPlayFillerTunesClicked, &MainWindow::playNextFillerTune,
                         &MainWindow::playPreviousFillerTune}) {
        w.setStatus({});
        (w.*command)();
        EXPECT_EQ(status(), QStringLiteral("Choose filler music first."));
    }
}

TEST_F(FillerTunesTest, AnEndMovesOnAndAFailureStops) {
    MainWindow& w = windowWith({"a", "b"}, 1);
    w.onPlayFillerTunesClicked();
    runPosted();
    fillerPlayer().raiseMediaEnded();
    runPosted();
    EXPECT_EQ(source(), "/m/a.mp3");
    EXPECT_EQ(w.fillerTunes.currentIndex, 0);
    EXPECT_TRUE(w.fillerTunes.playing);

    fillerPlayer().raiseMediaFailed("decoder gave up");
    runPosted();
    EXPECT_EQ(status(), QStringLiteral("Filler playback failed: decoder gave up"));
    EXPECT_FALSE(w.fillerTunes.playing);
    EXPECT_EQ(w.fillerTunes.currentIndex, 0);
    EXPECT_EQ(source(), "/m/a.mp3");

    // A tune the player cannot open stops too, at the index it was given.
    fillerPlayer().setOpensAtOnce(false);
    w.playNextFillerTune();
    fillerPlayer().raiseMediaFailed("no such file");
    runPosted();
    EXPECT_EQ(status(), QStringLiteral("Could not play filler track: no such file"));
    EXPECT_FALSE(w.fillerTunes.playing);
    EXPECT_EQ(w.fillerTunes.currentIndex, 1);
    fillerPlayer().raiseMediaOpened();
    fillerPlayer().raiseMediaEnded();
    runPosted();
    EXPECT_EQ(callsOf("play"), 2);
}

TEST_F(FillerTunesTest, ACompletedLivePerformanceStartsFillerInItsModes) {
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
        std::filesystem::remove(recoveryFile());
        MainWindow& w = windowWith({"a", "b"}, 1, QString::fromLatin1(c.mode));
        w.session().model() = ModelBuilder().singers("A B").current("A1").build();
        w.live = c.live;
        w.completeCurrentPerformance(QStringLiteral("Finished A: A1"));
        runPosted();
        EXPECT_EQ(w.fillerPlayer != nullptr, c.starts);
        if (c.starts) {
            EXPECT_EQ(source(), "/m/b.mp3");
        }
        EXPECT_EQ(w.fillerTunes.playing, c.starts);
        destroyWindow();
    }
}

TEST_F(FillerTunesTest, APerformanceStartPausesAndALateEndDoesNotMoveOn) {
    MainWindow& w = windowWith({"a", "b"}, 0, QStringLiteral("between"));
    w.onPlayFillerTunesClicked();
    runPosted();
    // The tune ends just as the performance starts: its end is handled after
    // the pause.
    fillerPlayer().raiseMediaEnded();
    w.stopFillerForPerformance();
    runPosted();
    EXPECT_FALSE(fillerPlayer().playing());
    EXPECT_FALSE(w.fillerTunes.playing);
    EXPECT_EQ(source(), "/m/a.mp3");
    EXPECT_EQ(w.fillerTunes.currentIndex, 0);

    // The next completion plays the same tune again from its start.
    w.session().model() = ModelBuilder().singers("A").current("A1").build();
    w.live = true;
    fillerPlayer().clearCalls();
    w.completeCurrentPerformance(QStringLiteral("Finished A: A1"));
    runPosted();
    EXPECT_EQ(callsOf("setSource /m/a.mp3"), 1);
    EXPECT_TRUE(fillerPlayer().playing());
}

TEST_F(FillerTunesTest, TwoQuickNextsLeaveOneHandlerPair) {
    holdOpens();
    MainWindow& w = windowWith({"a", "b", "c", "d"});
    w.playNextFillerTune();
    fillerPlayer().raiseMediaOpened();  // its body waits behind the next Next
    w.playNextFillerTune();
    fillerPlayer().raiseMediaOpened();
    runPosted();
    EXPECT_EQ(source(), "/m/c.mp3");
    EXPECT_EQ(callsOf("add ended"), 1);
    EXPECT_EQ(callsOf("play"), 1);
    EXPECT_EQ(status(), QStringLiteral("Filler playing: c.mp3"));

    fillerPlayer().raiseMediaEnded();
    runPosted();
    EXPECT_EQ(w.fillerTunes.currentIndex, 3);
    EXPECT_EQ(source(), "/m/d.mp3");
}

TEST_F(FillerTunesTest, AStopDuringAnOpenIsNotUndoneByIt) {
    holdOpens();
    MainWindow& w = windowWith({"a", "b"});
    for (auto stop : {&MainWindow::stopFiller, &MainWindow::stopFillerForPerformance}) {
        w.onPlayFillerTunesClicked();
        fillerPlayer().raiseMediaOpened();
        (w.*stop)();
        runPosted();
        fillerPlayer().raiseMediaOpened();
        runPosted();
        EXPECT_EQ(callsOf("play"), 0);
        EXPECT_FALSE(fillerPlayer().playing());
        EXPECT_FALSE(w.fillerTunes.playing);
        EXPECT_FALSE(w.fillerController.openPending());
    }
    EXPECT_EQ(source(), "/m/a.mp3");  // paused for a performance: kept
    w.stopFiller();
    EXPECT_EQ(source(), "");
    EXPECT_EQ(status(), QStringLiteral("Filler stopped."));
    fillerPlayer().failNextCall("device gone");
    w.stopFiller();
    EXPECT_EQ(status(), QStringLiteral("Could not stop filler playback cleanly."));
}

TEST_F(FillerTunesTest, ImportAddsEachMp3PathOnce) {
    MainWindow& w = windowWith({"a"});
    w.onImportFillerMp3Clicked();
    ASSERT_EQ(picker.fileTypes, std::vector<QString>{QStringLiteral(".mp3")});
    ASSERT_TRUE(picker.answerFiles(QStringList{path("b"), path("a"), path("b"),
                                               QStringLiteral("/m/two\nlines.mp3"),
                                               u"/m/x"_qs + QChar(0x1F) + u".mp3"_qs}));
    EXPECT_EQ(status(), QStringLiteral("Imported MP3 filler tracks."));
    EXPECT_EQ(w.fillerTunes.currentTracks, (QStringList{path("a"), path("b")}));
    EXPECT_EQ(stored("fillerPlaylist"), QStringLiteral("/m/a.mp3\n/m/b.mp3"));
    EXPECT_EQ(w.ui().fillerTrackList->item(1)->text(), QStringLiteral("2. b.mp3"));
    EXPECT_EQ(control<QLabel>("fillerStatusText")->text(),
              QStringLiteral("2 MP3 filler tune(s) in Default"));

    for (const std::optional<QStringList>& answer :
         {std::optional<QStringList>(QStringList{path("b")}), std::optional<QStringList>()}) {
        w.onImportFillerMp3Clicked();
        ASSERT_TRUE(picker.answerFiles(answer));
        EXPECT_EQ(status(), QStringLiteral("No new MP3 filler tracks were imported."));
    }
    EXPECT_EQ(w.fillerTunes.currentTracks.size(), 2);
}

TEST_F(FillerTunesTest, AnImportTheSettingsFileCannotHoldChangesNothing) {
    MainWindow& w = windowWith({"a"});
    ASSERT_TRUE(w.saveFillerSettings());
    const std::string before = testing::readFileBytes(dataFile("jexo.json"));

    w.onImportFillerMp3Clicked();
    ASSERT_TRUE(picker.answerFiles(
        QStringList{QStringLiteral("/m/") + QString(300000, u'x') + QStringLiteral(".mp3")}));
    EXPECT_EQ(status(), QStringLiteral("Could not import MP3 filler tracks."));
    EXPECT_EQ(w.fillerTunes.currentTracks, QStringList{path("a")});
    EXPECT_EQ(w.fillerTunes.playlists.at(QStringLiteral("Default")), QStringList{path("a")});
    EXPECT_EQ(w.ui().fillerTrackList->count(), 1);
    EXPECT_EQ(testing::readFileBytes(dataFile("jexo.json")), before);
    QString mirrored;
    EXPECT_TRUE(tryReadLocalSettingString(QStringLiteral("fillerPlaylist"), mirrored));
    EXPECT_EQ(mirrored, path("a"));
}

TEST_F(FillerTunesTest, PlaylistsAreCreatedRenamedDeletedAndEdited) {
    MainWindow& w = windowWith({"a", "b"});
    Ui::MainWindow& ui = w.ui();
    w.onPlayFillerTunesClicked();
    runPosted();

    ui.fillerPlaylistNameTextBox->setText(QStringLiteral("  Party "));
    w.createFillerPlaylist();
    EXPECT_EQ(w.fillerTunes.playlistName, QStringLiteral("Party"));
    EXPECT_TRUE(w.fillerTunes.currentTracks.isEmpty());
    EXPECT_EQ(w.fillerTunes.playlists.at(QStringLiteral("Default")),
              (QStringList{path("a"), path("b")}));
    EXPECT_EQ(ui.fillerPlaylistSelector->currentText(), QStringLiteral("Party"));
    EXPECT_EQ(source(), "/m/a.mp3");  // the tune playing goes on

    ui.fillerPlaylistNameTextBox->setText(QStringLiteral(" Party  "));
    w.renameFillerPlaylist();
    ui.fillerPlaylistNameTextBox->setText(QStringLiteral("Default"));
    w.renameFillerPlaylist();
    EXPECT_EQ(w.fillerTunes.playlists.size(), 2u);
    ui.fillerPlaylistNameTextBox->setText(QStringLiteral("Zed"));
    w.renameFillerPlaylist();
    EXPECT_EQ(w.fillerTunes.playlistName, QStringLiteral("Zed"));
    EXPECT_FALSE(w.fillerTunes.playlists.contains(QStringLiteral("Party")));

    ui.fillerPlaylistSelector->setCurrentIndex(0);  // "Default", chosen by the operator
    EXPECT_EQ(w.fillerTunes.playlistName, QStringLiteral("Default"));
    EXPECT_EQ(w.fillerTunes.currentTracks, (QStringList{path("a"), path("b")}));

    ui.fillerTrackList->setCurrentRow(0);
    w.moveFillerTrackUp();
    ui.fillerTrackList->setCurrentRow(1);
    w.moveFillerTrackDown();
    EXPECT_EQ(w.fillerTunes.currentTracks, (QStringList{path("a"), path("b")}));
    ui.fillerTrackList->setCurrentRow(0);
    w.moveFillerTrackDown();
    EXPECT_EQ(w.fillerTunes.currentTracks, (QStringList{path("b"), path("a")}));
    EXPECT_EQ(ui.fillerTrackList->currentRow(), 1);
    w.removeSelectedFillerTrack();
    EXPECT_EQ(w.fillerTunes.currentTracks, QStringList{path("b")});
    ui.fillerTrackList->setCurrentRow(-1);
    w.removeSelectedFillerTrack();
    EXPECT_EQ(status(), QStringLiteral("No filler track is selected."));

    w.deleteFillerPlaylist();
    w.deleteFillerPlaylist();
    EXPECT_EQ(w.fillerTunes.playlists, (FillerPlaylists{{QStringLiteral("Default"), {}}}));
    EXPECT_EQ(stored("fillerPlaylists"), QStringLiteral("Default"));
}

TEST_F(FillerTunesTest, TheRealPlayerMovesOnByItself) {
    makeFillerPlayer = [] { return std::make_unique<MpvMediaPlayer>(MpvOutputs{false, false}); };
    const std::string tone = std::string(JEXO_MEDIA_FIXTURES) + "/tone.mp3";
    std::vector<std::string> tracks;
    for (const char* name : {"first", "second"}) {
        const std::string copy = folder_.file(std::string(name) + ".mp3");
        std::filesystem::copy_file(tone, copy);
        tracks.push_back(copy);
    }
    MainWindow& w = makeWindow();
    for (const std::string& track : tracks) {
        w.fillerTunes.currentTracks.append(QString::fromStdString(track));
    }
    w.onPlayFillerTunesClicked();
    // Each tune lasts 2 s; the limits only keep a broken player from hanging the run.
    ASSERT_TRUE(
        pumpUntil([&] { return status() == QStringLiteral("Filler playing: first.mp3"); }, 20000));
    ASSERT_TRUE(
        pumpUntil([&] { return status() == QStringLiteral("Filler playing: second.mp3"); }, 20000));
    EXPECT_EQ(w.fillerTunes.currentIndex, 1);
    ASSERT_TRUE(pumpUntil([&] { return w.fillerTunes.currentIndex == 0; }, 20000));
    ASSERT_TRUE(pumpUntil([&] { return w.fillerTunes.playing; }, 20000));
    w.stopFiller();
    EXPECT_EQ(status(), QStringLiteral("Filler stopped."));
}

}  // namespace
}  // namespace jexo::desktop
