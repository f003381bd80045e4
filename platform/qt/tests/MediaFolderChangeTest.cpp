// Choosing the media folder (the ordinary and the protected road) and
// rebuilding the index, with the picker, the questions and the background
// read held where a test needs them.

#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "platform/qt/media/MediaPlayer.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/tests/ScriptedFilePicker.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using testing::pumpUntil;
using testing::ScriptedFilePicker;
using testing::writeFileBytes;

// Fixture for choosing the media folder and rebuilding the index. Tests drive the scripted picker,
// the base fixture's dialogs and the held library jobs step by step, then check the status labels,
// the buttons and the event model.
class MediaFolderChangeTest : public testing::WindowTest {
  protected:
    // A folder under the test's own folder holding an empty media file per name.
    std::string mediaFolderWith(const std::string& name, const std::vector<std::string>& files) {
        // The folder comes from folder_.file, so each test's folders sit inside its own test
        // folder. Each file's bytes are "media " followed by its name, so the files are not empty.
        const std::string folder = folder_.file(name);
        std::filesystem::create_directories(folder);
        for (const std::string& file : files) writeFileBytes(folder + "/" + file, "media " + file);
        return folder;
    }

    // A window whose library is `folder`, with singer "S" queueing `queued`.
    MainWindow& windowOver(const std::string& folder, const std::vector<std::string>& queued) {
        // The fixture's scripted picker is installed as the shared filePicker before the window is
        // made. Every chooseFolder call in the tests then waits until picker.answer is called.
        filePicker = &picker;
        MainWindow& made = makeWindow();
        // The scan runs here directly, with no background read and no pumping. It must come before
        // refreshSnapshot so that the search's copy holds the scanned songs.
        made.session().model().scanFolderIntoLibrary(folder);
        made.session().setMediaFolder(folder);
        made.library().refreshSnapshot();
        // Singer "S" exists only when something is queued. windowOver(folder, {}) therefore leaves
        // no singers and an empty queue, so a folder change goes ahead without asking.
        if (!queued.empty()) {
            const std::uint32_t singer = made.session().model().addSinger("S");
            for (const std::string& file : queued) {
                // findSongByPath is dereferenced without a check, so every queued name must be one
                // of the files the folder was made with.
                made.session().model().enqueueForSinger(
                    made.session().model().findSongByPath(folder + "/" + file)->id, singer);
            }
        }
        return made;
    }

    // statusText is the general status line. indexingStatusText, read next, is the label that
    // reports how an index read ended.
    QString status() { return control<QLabel>("statusText")->text(); }
    QString indexingStatus() { return control<QLabel>("indexingStatusText")->text(); }
    // Whether the search's copy of the library is the event's library.
    bool searchCopyIsTheLibrary() {
        // A null snapshot reads as false. Otherwise the copy must hold the model's songs element
        // for element, in the same order.
        const LibrarySnapshot& copy = window().library().snapshot();
        const auto songs = window().session().model().songs();
        return copy && copy->songs() == std::vector<jexo::core::Song>(songs.begin(), songs.end());
    }
    // The paths come back in the model's order, so a comparison with a one-element vector needs
    // exactly that one song.
    std::vector<std::string> libraryPaths() {
        std::vector<std::string> paths;
        for (const jexo::core::Song& song : window().session().model().songs())
            paths.push_back(song.path);
        return paths;
    }

    // The scripted picker shared by every test in this fixture; windowOver points filePicker at
    // it.
    ScriptedFilePicker picker;
};

// The queue holds both songs, so the first change asks and is declined with nothing changed. The
// second is accepted and runs a background read. The third has an empty queue and changes without
// asking.
TEST_F(MediaFolderChangeTest, AsksOnlyWithQueuedSongsAndReplacesTheLibrary) {
    const std::string before = mediaFolderWith("before", {"A - One.mp4", "B - Two.mp4"});
    const std::string after = mediaFolderWith("after", {"C - Three.mp4"});
    MainWindow& window = windowOver(before, {"A - One.mp4", "B - Two.mp4"});

    window.library().chooseFolder();
    ASSERT_TRUE(picker.answer(QString::fromStdString(after)));
    // The question appears only because the queue holds two songs; later in the test the empty
    // queue opens no dialog.
    ASSERT_EQ(dialogs.openCount(), 1u);
    EXPECT_EQ(dialogs.requests.back().title, QStringLiteral("Change media folder?"));
    dialogs.answer(ContentDialogResult::None);
    EXPECT_EQ(status(), QStringLiteral("Media folder change cancelled."));
    EXPECT_EQ(window.session().mediaFolder(), before);
    EXPECT_EQ(window.session().model().queue().size(), 2u);
    EXPECT_FALSE(window.session().folderChangeRunning());

    window.library().chooseFolder();
    ASSERT_TRUE(picker.answer(QString::fromStdString(after)));
    dialogs.answer(ContentDialogResult::Primary);
    // The accepted change finishes after chooseFolder returns, so the test pumps events until the
    // running flag drops.
    ASSERT_TRUE(pumpUntil([&] { return !window.session().folderChangeRunning(); }));
    // "removed 2" counts the two queued entries whose files are not in the new folder. "1 songs"
    // is the single file in after.
    const QString summary = QStringLiteral("1 songs indexed from ") +
                            QString::fromStdString(after) +
                            QStringLiteral("; removed 2 unavailable event entries");
    EXPECT_EQ(status(), summary);
    EXPECT_EQ(indexingStatus(), summary);
    // The finished change gives the media folder commands back.
    EXPECT_TRUE(control<QPushButton>("chooseMediaFolderButton")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("rebuildIndexButton")->isEnabled());
    EXPECT_EQ(window.session().mediaFolder(), after);
    EXPECT_EQ(libraryPaths(), std::vector<std::string>{after + "/C - Three.mp4"});
    EXPECT_TRUE(window.session().model().queue().empty());
    // Only the queue is emptied; singer "S" survives the library replacement.
    EXPECT_EQ(window.session().model().singers().size(), 1u);
    // The recovery file on disk now names the new folder.
    EXPECT_NE(testing::readFileBytes(recoveryFile()).find(after), std::string::npos);

    // An empty queue changes without a question; picking the active folder
    // or cancelling the picker reads nothing.
    window.library().chooseFolder();
    // The queue was emptied by the previous change, so switching back asks nothing and goes
    // straight to the read.
    ASSERT_TRUE(picker.answer(QString::fromStdString(before)));
    EXPECT_EQ(dialogs.openCount(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return !window.session().folderChangeRunning(); }));
    EXPECT_EQ(window.session().mediaFolder(), before);
    window.library().chooseFolder();
    ASSERT_TRUE(picker.answer(QString::fromStdString(before)));
    // Picking the folder that is already active reports so and starts no read.
    EXPECT_EQ(status(), QStringLiteral("That media folder is already active."));
    window.library().chooseFolder();
    const QString shown = status();
    // nullopt is a cancelled picker: the status text shown before stays as it was and nothing
    // runs.
    ASSERT_TRUE(picker.answer(std::nullopt));
    EXPECT_EQ(status(), shown);
    EXPECT_FALSE(window.session().folderChangeRunning());
}

// A picker or a question waiting for the host is no indexing: the indexing
// status stays hidden and the folder commands stay free, before and after.
TEST_F(MediaFolderChangeTest, WaitingForThePickerOrAnAnswerShowsNoIndexing) {
    // The queued "A" makes both the folder change and the rebuild ask a question, so each waiting
    // state can be checked while a dialog is open.
    const std::string before = mediaFolderWith("before", {"A - One.mp4"});
    const std::string after = mediaFolderWith("after", {"B - Two.mp4"});
    MainWindow& window = windowOver(before, {"A - One.mp4"});
    const auto idle = [&] {
        // One playback timer tick runs before each check, so the check also covers whatever that
        // tick updates on screen.
        window.onPlaybackTimerTick();
        return !control<QWidget>("indexingPanel")->isVisibleTo(&window) &&
               control<QPushButton>("chooseMediaFolderButton")->isEnabled() &&
               control<QPushButton>("rebuildIndexButton")->isEnabled();
    };
    window.library().chooseFolder();
    EXPECT_TRUE(idle()) << "the picker is open";
    ASSERT_TRUE(picker.answer(std::nullopt));
    EXPECT_TRUE(idle()) << "the picker was cancelled";

    window.library().chooseFolder();
    ASSERT_TRUE(picker.answer(QString::fromStdString(after)));
    ASSERT_EQ(dialogs.openCount(), 1u);
    EXPECT_TRUE(idle()) << "the folder change asks";
    dialogs.answer(ContentDialogResult::None);
    EXPECT_TRUE(idle()) << "the folder change was declined";

    // A rebuild asks because the queue is not empty; declining it leaves the folder as before.
    window.library().rebuildIndex();
    ASSERT_EQ(dialogs.openCount(), 1u);
    EXPECT_TRUE(idle()) << "the rebuild asks";
    dialogs.answer(ContentDialogResult::None);
    EXPECT_TRUE(idle()) << "the rebuild was declined";
    EXPECT_EQ(window.session().mediaFolder(), before);
}

// Playback is started in each of three waits: while the picker is open, while the confirmation is
// open, and while the background read is held. Each wait produces its own refusal message and
// leaves the library as it was.
TEST_F(MediaFolderChangeTest, PlaybackStartedDuringAWaitLeavesTheLibrary) {
    const std::string before = mediaFolderWith("before", {"A - One.mp4"});
    const std::string after = mediaFolderWith("after", {"C - Three.mp4"});
    // The media of a performance opens only when the test says so, which it never does.
    openMediaFile = [](std::string, std::function<void(std::string)>) {};
    MainWindow& window = windowOver(before, {"A - One.mp4"});
    const std::vector<std::string> library = libraryPaths();
    EventModel& event = window.session().model();
    // Making "A" current for the first singer gives loadCurrentAndPlay a song to load.
    ASSERT_TRUE(event.restoreCurrent(event.findSongByPath(before + "/A - One.mp4")->id,
                                     event.singers().front().id));
    window.playback().resetLiveStateForCurrent();
    Playback& playback = window.playback();

    window.library().chooseFolder();
    // With openMediaFile doing nothing, the load never completes, so playback stays in its
    // started-but-loading state until paused.
    playback.loadCurrentAndPlay();  // a song starts loading while the picker is open
    ASSERT_TRUE(picker.answer(QString::fromStdString(after)));
    EXPECT_EQ(status(),
              QStringLiteral("Playback started while the folder picker was open. Pause or "
                             "stop it before changing the library."));

    // Pausing cancels the stuck load. Without it the next chooseFolder would be refused at the
    // picker stage again.
    playback.pause();  // the loading is cancelled
    window.library().chooseFolder();
    ASSERT_TRUE(picker.answer(QString::fromStdString(after)));
    // Playback starts between the picker's answer and the dialog's answer, so the refusal comes
    // when the dialog is confirmed.
    playback.loadCurrentAndPlay();
    dialogs.answer(ContentDialogResult::Primary);
    EXPECT_EQ(status(), QStringLiteral("Playback started while awaiting confirmation. The media "
                                       "folder was not changed."));

    playback.pause();
    // Holding the Read job stalls the background read. waiting(Read) == 1 confirms the read
    // reached the hold before playback starts.
    libraryJobs.hold(LibraryJob::Read);
    window.library().chooseFolder();
    ASSERT_TRUE(picker.answer(QString::fromStdString(after)));
    dialogs.answer(ContentDialogResult::Primary);
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::Read) == 1; }));
    playback.loadCurrentAndPlay();
    libraryJobs.release(LibraryJob::Read);
    ASSERT_TRUE(pumpUntil([&] { return !window.session().folderChangeRunning(); }));
    EXPECT_EQ(status(), QStringLiteral("Playback started while the media index was loading. The "
                                       "current library was left unchanged."));
    EXPECT_EQ(indexingStatus(), QStringLiteral("Indexing finished, but playback started; the "
                                               "current library was left unchanged."));
    // The read finished, but its result was dropped: paths, folder and queue all match the values
    // from before the change.
    EXPECT_EQ(libraryPaths(), library);
    EXPECT_EQ(window.session().mediaFolder(), before);
    EXPECT_EQ(window.session().model().queue().size(), 1u);
}

// The queue is empty, so the read starts right after the picker answer with no question. Quit
// protection is turned off so that close() does not ask first.
TEST_F(MediaFolderChangeTest, AWindowClosedMidIndexAppliesNothingAndLeavesNoFlag) {
    const std::string before = mediaFolderWith("before", {"A - One.mp4"});
    const std::string after = mediaFolderWith("after", {"C - Three.mp4"});
    MainWindow& window = windowOver(before, {});
    libraryJobs.hold(LibraryJob::Read);
    window.library().chooseFolder();
    ASSERT_TRUE(picker.answer(QString::fromStdString(after)));
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::Read) == 1; }));
    window.settings().setQuitProtectionEnabled(false);
    window.close();
    libraryJobs.release(LibraryJob::Read);
    // Even after the window is closed, the released read must clear the running flag and apply
    // nothing.
    ASSERT_TRUE(pumpUntil([&] { return !window.session().folderChangeRunning(); }));
    EXPECT_EQ(window.session().mediaFolder(), before);
    EXPECT_EQ(libraryPaths(), std::vector<std::string>{before + "/A - One.mp4"});
}

// Each case saves a recovery file for folder "old", renames that folder to "moved", and picks
// "moved" in a protected window. The case then either recovers, asks to archive, or refuses.
TEST_F(MediaFolderChangeTest, TheProtectedRoadInstallsArchivesOrRefuses) {
    // Fixing the tick value to 42 makes the archive folder name predictable as event-42-0.
    overrideRecoveryNameTicks(42);
    struct Case {
        const char* name;
        bool mediaMissing;
        bool newerVersion;
        ContentDialogResult answer;
        bool unlocked;
        QString status;
    };
    const Case cases[] = {
        {"all media found", false, false, ContentDialogResult::None, true,
         QStringLiteral("Recovered the preserved event after reconnecting or rebasing its media "
                        "folder.")},
        {"media missing, declined", true, false, ContentDialogResult::None, false,
         QStringLiteral("Partial recovery cancelled. The complete recovery snapshot remains "
                        "protected.")},
        {"media missing, archived", true, false, ContentDialogResult::Primary, true, {}},
        {"newer version", false, true, ContentDialogResult::None, false,
         QStringLiteral("The preserved event still cannot be restored with that folder or this "
                        "Jexo version. No recovery data was changed.")},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round number tags each case's folders, so no case reuses another's paths.
        const std::string tag = std::to_string(round++);
        const std::string old = mediaFolderWith("old" + tag, {"A - One.mp4", "B - Two.mp4"});
        EventModel saved;
        const std::uint32_t singer = saved.addSinger("Saved");
        for (const char* file : {"A - One.mp4", "B - Two.mp4"}) {
            saved.enqueueForSinger(saved.addSong(old + "/" + file, "", "", ""), singer);
        }
        saved.setMusicVolume(0.2);
        // Each case starts with no stored data, so the only recovery file is the one saved below.
        std::filesystem::remove_all(testing::StoreTest::dataFolder());
        // The window starts empty and protected; the files it protects are
        // written after it.
        filePicker = &picker;
        MainWindow& window = makeWindow();
        // With edits locked, chooseFolder takes the protected road instead of an ordinary folder
        // change.
        window.session().setEditsLocked(true);
        window.playback().player()->setVolume(0.6);  // what plays now, not the file's 0.2
        ASSERT_TRUE(saveEventRecovery(saved, old, 0));
        // Replacing the file with {"version":5} is the "newer version" case, which is refused with
        // no recovery data changed.
        if (c.newerVersion) writeFileBytes(recoveryFile(), R"({"version":5})");
        const std::string moved = folder_.file("moved" + tag);
        // The saved paths under old no longer exist, so picking moved means rebasing the saved
        // entries onto the new folder.
        std::filesystem::rename(old, moved);
        // Removing B makes one saved entry unavailable, which brings up the archive question.
        if (c.mediaMissing) std::filesystem::remove(moved + "/B - Two.mp4");
        window.library().chooseFolder();
        ASSERT_TRUE(picker.answer(QString::fromStdString(moved)));
        if (c.mediaMissing) {
            ASSERT_EQ(dialogs.openCount(), 1u);
            EXPECT_EQ(dialogs.requests.back().primaryButtonText,
                      QStringLiteral("Archive and continue"));
            dialogs.answer(c.answer);
        }
        // This is checked without pumping, so the protected road has finished by the time the
        // picker's answer returns.
        EXPECT_FALSE(window.session().folderChangeRunning());
        EXPECT_EQ(window.session().editsLocked(), !c.unlocked);
        // Only an accepted archive question produces an archive. Its status names the archive
        // folder, which is why that case's table status is left empty.
        const bool archived = c.mediaMissing && c.answer == ContentDialogResult::Primary;
        const std::string archiveFolder =
            testing::StoreTest::dataFolder() + "/recovery-archives/event-42-0";
        if (archived) {
            EXPECT_EQ(status(), QStringLiteral("Archived the complete unresolved snapshot in ") +
                                    QString::fromStdString(archiveFolder) +
                                    QStringLiteral(" and recovered every currently available "
                                                   "event entry."));
            QString stored;
            EXPECT_TRUE(tryReadLocalSettingString(QStringLiteral("lastRecoveryArchive"), stored));
            EXPECT_EQ(stored, QString::fromStdString(archiveFolder));
        } else {
            EXPECT_EQ(status(), c.status);
        }
        if (c.unlocked) {
            EXPECT_EQ(window.session().mediaFolder(), moved);
            ASSERT_EQ(window.session().model().singers().size(), 1u);
            EXPECT_EQ(window.session().model().singers()[0].name, "Saved");
            // With B missing, only A's entry comes back into the queue.
            EXPECT_EQ(window.session().model().queue().size(), c.mediaMissing ? 1u : 2u);
            // The volume is the 0.6 the player had, not the 0.2 stored in the saved event.
            EXPECT_DOUBLE_EQ(window.session().model().musicVolume(), 0.6);
        } else {
            EXPECT_TRUE(window.session().model().singers().empty());
        }
        // The window is destroyed so the next case starts from a freshly made window.
        destroyWindow();
    }
    // The tick override is cleared so later tests get ordinary archive names.
    overrideRecoveryNameTicks(std::nullopt);
}

// B is deleted, C is added, and a file and a folder are given names the scan cannot take. The
// rebuild keeps A's id, adds C, drops B's queued entry, and counts the unreadable names.
TEST_F(MediaFolderChangeTest, RebuildRescansKeepsIdsAndReportsRemovedEntries) {
    const std::string folder = mediaFolderWith("media", {"A - One.mp4", "B - Two.mp4"});
    MainWindow& window = windowOver(folder, {"A - One.mp4", "B - Two.mp4"});
    const std::uint32_t keptId =
        window.session().model().findSongByPath(folder + "/A - One.mp4")->id;
    std::filesystem::remove(folder + "/B - Two.mp4");
    writeFileBytes(folder + "/C - Three.mp4", "new");
    // Names the scan cannot take are left out and named once in the summary.
    writeFileBytes(folder + "/x\xFF.mp4", "");
    std::filesystem::create_directories(folder + "/sub\xFE");

    // The running flag is set by hand to stand for a change in progress, so the rebuild is
    // refused. The flag is then cleared for the real rebuild.
    window.session().setFolderChangeRunning(true);
    window.library().rebuildIndex();
    EXPECT_EQ(status(), QStringLiteral("A media library change is already in progress."));
    window.session().setFolderChangeRunning(false);

    window.library().rebuildIndex();
    ASSERT_EQ(dialogs.openCount(), 1u);
    EXPECT_EQ(dialogs.requests.back().title, QStringLiteral("Rebuild media index?"));
    dialogs.answer(ContentDialogResult::None);
    EXPECT_EQ(status(), QStringLiteral("Media index rebuild cancelled."));
    // Declining leaves the library as it was, still holding A and B, even though B's file is gone.
    EXPECT_EQ(window.session().model().songs().size(), 2u);

    window.library().rebuildIndex();
    dialogs.answer(ContentDialogResult::Primary);
    ASSERT_TRUE(pumpUntil([&] { return !window.session().folderChangeRunning(); }));
    const QString shown = QString::fromStdString(folder);
    // "2 songs" are A and C. The summary reports the unreadable folder first, with U+FFFD in place
    // of its bad byte. "removed 1" is B's queued entry.
    EXPECT_EQ(status(), QStringLiteral("2 songs indexed from ") + shown +
                            QStringLiteral("; 1 folder and 1 file could not be read (first: ") +
                            shown +
                            QStringLiteral("/sub\uFFFD); removed 1 unavailable event "
                                           "entries"));
    EXPECT_EQ(window.session().model().findSongByPath(folder + "/A - One.mp4")->id, keptId);
    EXPECT_NE(window.session().model().findSongByPath(folder + "/C - Three.mp4"), nullptr);
    // Only A's queue entry remains after B is removed.
    EXPECT_EQ(window.session().model().queue().size(), 1u);
    EXPECT_TRUE(searchCopyIsTheLibrary());
    EXPECT_EQ(window.session().mediaFolder(), folder);
    EXPECT_TRUE(control<QPushButton>("chooseMediaFolderButton")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("rebuildIndexButton")->isEnabled());
}

// During the held read the library is replaced by A alone. The rebuild must therefore treat B as
// new and give it an id above its old one.
TEST_F(MediaFolderChangeTest, ALibraryChangedDuringTheReadIsNumberedAgain) {
    const std::string folder = mediaFolderWith("media", {"A - One.mp4", "B - Two.mp4"});
    MainWindow& window = windowOver(folder, {});
    const std::string two = folder + "/B - Two.mp4";
    const std::uint32_t twoId = window.session().model().findSongByPath(two)->id;
    libraryJobs.hold(LibraryJob::Read);
    window.library().rebuildIndex();
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::Read) == 1; }));
    // "B" leaves the library meanwhile, so it comes back under a new id.
    window.session().model().replaceLibrary(
        {*window.session().model().findSongByPath(folder + "/A - One.mp4")});
    libraryJobs.release(LibraryJob::Read);
    ASSERT_TRUE(pumpUntil([&] { return !window.session().folderChangeRunning(); }));
    ASSERT_NE(window.session().model().findSongByPath(two), nullptr);
    // Ids are not reused: B's returning id is strictly greater than the id it had before it left.
    EXPECT_GT(window.session().model().findSongByPath(two)->id, twoId);
    EXPECT_TRUE(searchCopyIsTheLibrary());
}

// The queue is empty, so the rebuild asks nothing. Changing the media folder while the read is
// held makes the finished read leave the library alone.
TEST_F(MediaFolderChangeTest, RebuildWhileTheFolderChangedLeavesTheLibrary) {
    const std::string folder = mediaFolderWith("media", {"A - One.mp4"});
    MainWindow& window = windowOver(folder, {});
    writeFileBytes(folder + "/C - Three.mp4", "new");
    libraryJobs.hold(LibraryJob::Read);
    window.library().rebuildIndex();
    EXPECT_EQ(dialogs.openCount(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::Read) == 1; }));
    window.session().setMediaFolder(folder_.file("elsewhere"));
    libraryJobs.release(LibraryJob::Read);
    ASSERT_TRUE(pumpUntil([&] { return !window.session().folderChangeRunning(); }));
    EXPECT_EQ(indexingStatus(), QStringLiteral("Indexing finished, but the media folder changed; "
                                               "the current library was left unchanged."));
    // Still one song: C, written before the rebuild, was not added.
    EXPECT_EQ(window.session().model().songs().size(), 1u);

    // Runs of separators name the same folder; a rebuild goes ahead.
    window.session().setMediaFolder(folder + "//");
    window.library().rebuildIndex();
    ASSERT_TRUE(pumpUntil([&] { return !window.session().folderChangeRunning(); }));
    EXPECT_EQ(window.session().model().songs().size(), 2u);

    // With no media folder set, the rebuild is refused before any read starts.
    window.session().setMediaFolder({});
    window.library().rebuildIndex();
    EXPECT_EQ(status(),
              QStringLiteral("Choose a media folder before rebuilding the library index."));
}

}  // namespace
}  // namespace jexo::desktop
