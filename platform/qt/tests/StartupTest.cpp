// The operator window's start as a host meets it: what it takes from the
// settings file, the legacy appearance file and the local settings, what it
// saves while it starts, and what the status line shows afterwards.

#include <sys/stat.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <filesystem>
#include <functional>

#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/tests/ScriptedFilePicker.h"
#include "platform/qt/tests/WindowFixture.h"
#include "platform/qt/tools/SampleEvent.h"

namespace jexo::desktop {
namespace {

using testing::pumpUntil;
using testing::readFileBytes;
using testing::writeFileBytes;

class StartupTest : public testing::WindowTest {
  protected:
    StartupTest() {
        // The server starts with the window, as it does for a host.
        remoteListen = RemoteListenDeps{true, "127.0.0.1", true};
    }

    // The settings file once every save handed to the writer has landed.
    static ApplicationSettings settingsFile() {
        testing::settleWrites();
        ApplicationSettings settings;
        EXPECT_TRUE(readSettingsFile(settings));
        return settings;
    }
    static std::optional<LocalSettingValue> local(const char* key) {
        return LocalSettings().lookup(QString::fromLatin1(key));
    }
    QString status() { return control<QLabel>("statusText")->text(); }
    bool libraryLoaded() {
        return !window().session().model().songs().empty() &&
               !window().session().folderChangeRunning();
    }
};

// A host's settings file names the media folder and every preference; the
// start, the remote server's included, rewrites none of them, and the folder
// is loaded.
TEST_F(StartupTest, TheSettingsFileSurvivesTheStartAndItsFolderIsLoaded) {
    ApplicationSettings host;
    host.mediaFolder = folderWithSongs("a", 2);
    host.theme = QStringLiteral("dark");
    host.accent = QStringLiteral("teal");
    host.skinPreset = QStringLiteral("custom");
    host.skin = {{QStringLiteral("canvas"), QStringLiteral("#102030")}};
    host.doubleClickRequiredForPlayStop = false;
    host.moveSingerToBottomWhenLive = true;
    host.proMode = false;
    host.backspaceDeletesQueueItem = true;
    host.fontSize = 20;
    host.commandLabels = QStringLiteral("icon");
    host.diagnosticsEnabled = true;
    host.commonFilenameWords = 30000;
    host.musicVolume = 0.3;
    host.remotePort = 9123;
    ASSERT_TRUE(writeSettingsFile(host));
    struct stat before {};
    ASSERT_EQ(::stat(dataFile("jexo.json").c_str(), &before), 0);

    MainWindow& window = makeWindow();
    EXPECT_TRUE(window.remoteQueue().running());
    EXPECT_EQ(settingsFile(), host);
    // Holding all of it already, the file was not even rewritten.
    struct stat after {};
    ASSERT_EQ(::stat(dataFile("jexo.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(local("mediaFolder"), LocalSettingValue(QString::fromStdString(host.mediaFolder)));
    EXPECT_EQ(window.settings().snapshotSettings(), host);

    ASSERT_TRUE(pumpUntil([&] { return libraryLoaded(); }));
    EXPECT_EQ(window.session().model().songs().size(), 2u);
    EXPECT_EQ(settingsFile().mediaFolder, host.mediaFolder);
}

// Without a settings file the start writes one, from what the local settings
// hold; nothing stored there is overwritten before it has been read.
TEST_F(StartupTest, LocalSettingsSurviveTheStartAndFillANewSettingsFile) {
    const std::string folder = folderWithSongs("b", 3);
    LocalSettings store;
    ASSERT_TRUE(store.insert(QStringLiteral("mediaFolder"), QString::fromStdString(folder)));
    ASSERT_TRUE(store.insert(QStringLiteral("musicVolume"), 0.6));
    ASSERT_TRUE(store.insert(QStringLiteral("remotePort"), std::int32_t{9124}));
    ASSERT_TRUE(store.insert(QStringLiteral("commonSearchCacheWordLimit"), std::uint64_t{400}));
    ASSERT_TRUE(store.insert(QStringLiteral("proMode"), false));

    makeWindow();
    EXPECT_EQ(local("mediaFolder"), LocalSettingValue(QString::fromStdString(folder)));
    EXPECT_EQ(local("musicVolume"), LocalSettingValue(0.6));
    EXPECT_EQ(local("remotePort"), LocalSettingValue(std::int32_t{9124}));
    EXPECT_EQ(local("commonSearchCacheWordLimit"), LocalSettingValue(std::uint64_t{400}));
    EXPECT_EQ(local("proMode"), LocalSettingValue(false));
    const ApplicationSettings written = settingsFile();
    EXPECT_EQ(written.mediaFolder, folder);
    EXPECT_DOUBLE_EQ(written.musicVolume, 0.6);
    EXPECT_EQ(written.remotePort, 9124);
    EXPECT_EQ(written.commonFilenameWords, 400u);
    EXPECT_FALSE(written.proMode);

    ASSERT_TRUE(pumpUntil([&] { return libraryLoaded(); }));
    EXPECT_EQ(window().session().model().songs().size(), 3u);
}

// An event saved before any media folder was chosen does not take away the
// folder the settings file names.
TEST_F(StartupTest, AnEventWithoutAFolderKeepsTheSettingsFilesFolder) {
    jexo::core::EventModel event;
    event.addSinger("Early singer");
    ASSERT_TRUE(saveEventRecovery(event, std::string(), 0));
    ApplicationSettings settings;
    settings.mediaFolder = folderWithSongs("d", 2);
    ASSERT_TRUE(writeSettingsFile(settings));

    MainWindow& window = makeWindow();
    EXPECT_EQ(status(), QStringLiteral("Recovered the previous event."));
    EXPECT_EQ(window.session().model().singers().size(), 1u);
    EXPECT_EQ(settingsFile().mediaFolder, settings.mediaFolder);
    ASSERT_TRUE(pumpUntil([&] { return libraryLoaded(); }));
    EXPECT_EQ(window.session().mediaFolder(), settings.mediaFolder);
    EXPECT_EQ(window.session().model().songs().size(), 2u);
}

// Which store gives each preference when they disagree.
TEST_F(StartupTest, EachPreferenceComesFromItsStore) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void(const MainWindow&)> check;
    };
    const auto file = [](const std::function<void(ApplicationSettings&)>& fill) {
        ApplicationSettings settings;
        fill(settings);
        ASSERT_TRUE(writeSettingsFile(settings));
    };
    const auto localValue = [](const char* key, LocalSettingValue value) {
        ASSERT_TRUE(LocalSettings().insert(QString::fromLatin1(key), value));
    };
    const Case cases[] = {
        {"nothing stored: the defaults", [] {},
         [](const MainWindow& w) {
             EXPECT_EQ(w.preferences().themeMode, QStringLiteral("system"));
             EXPECT_EQ(w.preferences().accent, QStringLiteral("blue"));
             EXPECT_EQ(w.preferences().skinPreset, QStringLiteral("default"));
             EXPECT_TRUE(w.preferences().doubleClickRequiredForPlayStop);
             EXPECT_FALSE(w.preferences().moveSingerToBottomWhenLive);
             EXPECT_TRUE(w.preferences().proMode);
             EXPECT_FALSE(w.preferences().backspaceDeletesQueueItem);
             EXPECT_TRUE(w.preferences().quitProtectionEnabled);
             EXPECT_FALSE(w.timings().enabled());
             EXPECT_EQ(w.preferences().applicationFontSize, 14);
             EXPECT_EQ(w.preferences().commandLabelMode, QStringLiteral("both"));
             EXPECT_EQ(w.preferences().commonFilenameWordLimit, 25000u);
             EXPECT_TRUE(w.session().mediaFolder().empty());
         }},
        {"a capitalised local theme wins, an all-capital one does not",
         [&] {
             file([](ApplicationSettings& s) {
                 s.theme = QStringLiteral("light");
                 s.accent = QStringLiteral("indigo");
             });
             localValue("appearanceThemeMode", QStringLiteral("Dark"));
             localValue("appearanceAccent", QStringLiteral("TEAL"));
         },
         [](const MainWindow& w) {
             EXPECT_EQ(w.preferences().themeMode, QStringLiteral("dark"));
             EXPECT_EQ(w.preferences().accent, QStringLiteral("indigo"));
         }},
        {"local switches and numbers of their own type win",
         [&] {
             file([](ApplicationSettings& s) {
                 s.proMode = true;
                 s.backspaceDeletesQueueItem = true;
                 s.fontSize = 16;
                 s.commandLabels = QStringLiteral("text");
             });
             localValue("proMode", false);
             localValue("backspaceDeletesQueueItem", false);
             localValue("applicationFontSize", std::int32_t{40});
             localValue("commandLabelMode", QStringLiteral("Icon"));
         },
         [](const MainWindow& w) {
             EXPECT_FALSE(w.preferences().proMode);
             // Backspace is taken from the file only.
             EXPECT_TRUE(w.preferences().backspaceDeletesQueueItem);
             EXPECT_EQ(w.preferences().applicationFontSize, 30);
             EXPECT_EQ(w.preferences().commandLabelMode, QStringLiteral("text"));
         }},
        {"the durable quit switch wins over the local one",
         [&] {
             file([](ApplicationSettings&) {});
             ASSERT_TRUE(writeDurableStrings(
                 {{QStringLiteral("quitProtectionEnabled"), QStringLiteral("0")}}));
             localValue("quitProtectionEnabled", true);
         },
         [](const MainWindow& w) { EXPECT_FALSE(w.preferences().quitProtectionEnabled); }},
        {"the file's word limit and folder win over the local settings",
         [&] {
             file([](ApplicationSettings& s) {
                 s.commonFilenameWords = 30000;
                 s.mediaFolder = "/songs/a";
             });
             localValue("commonSearchCacheWordLimit", std::uint64_t{400});
             localValue("mediaFolder", QStringLiteral("/songs/b"));
         },
         [](const MainWindow& w) {
             EXPECT_EQ(w.preferences().commonFilenameWordLimit, 30000u);
             EXPECT_EQ(w.session().mediaFolder(), "/songs/a");
         }},
        {"without a settings file the legacy appearance file counts",
         [] {
             writeFileBytes(appearanceSettingsPath(),
                            R"({"version":1,"theme":"light","proMode":false,)"
                            R"("applicationFontSize":18})");
         },
         [](const MainWindow& w) {
             EXPECT_EQ(w.preferences().themeMode, QStringLiteral("light"));
             EXPECT_FALSE(w.preferences().proMode);
             EXPECT_EQ(w.preferences().applicationFontSize, 18);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyWindow();
        std::filesystem::remove_all(dataFolder());
        c.prepare();
        c.check(makeWindow());
    }
}

// The host sees how the previous event came back, and the library's load;
// the server's state is in its own panel.
TEST_F(StartupTest, TheStatusLineKeepsTheRecoveryOutcome) {
    ASSERT_TRUE(writeSampleEvent(media(), SampleEventSize{3, 4, 2}));
    MainWindow& recovered = makeWindow();
    EXPECT_EQ(status(), QStringLiteral("Recovered the previous event."));
    EXPECT_EQ(
        control<QLabel>("remoteStatusText")->text(),
        QStringLiteral("Listening on ") + QString::number(recovered.remoteQueue().boundPort()));

    destroyWindow();
    std::filesystem::remove_all(dataFolder());
    writeFileBytes(recoveryFile(), "{\"version\":4,");
    ApplicationSettings settings;
    settings.mediaFolder = folderWithSongs("c", 2);
    ASSERT_TRUE(writeSettingsFile(settings));
    makeWindow();
    ASSERT_TRUE(pumpUntil([&] { return libraryLoaded(); }));
    EXPECT_EQ(status(),
              QStringLiteral("The damaged recovery file was preserved separately. Jexo started a "
                             "clean event. Loaded 2 songs from media library."));
}

// A name the scan cannot take costs only its own song, and the status line
// says so once, after the count.
TEST_F(StartupTest, TheLoadNamesWhatItLeftOut) {
    ApplicationSettings settings;
    settings.mediaFolder = folderWithSongs("d", 2);
    writeFileBytes(settings.mediaFolder + "/bad\xFF.mp4", "");
    ASSERT_TRUE(writeSettingsFile(settings));
    makeWindow();
    ASSERT_TRUE(pumpUntil([&] { return libraryLoaded(); }));
    EXPECT_EQ(status(), QStringLiteral("Loaded 2 songs from media library; 1 file could not be "
                                       "read (") +
                            QString::fromStdString(settings.mediaFolder) +
                            QStringLiteral("/bad\uFFFD.mp4)."));
}

// Started after the first paint, the remote server and the audience window
// wait for it (the audience window is not even made) and then come up as at
// the end of construction, leaving the recovered event and the status line
// as they were.
TEST_F(StartupTest, TheOutputsCanFollowTheFirstPaint) {
    ASSERT_TRUE(writeSampleEvent(media(), SampleEventSize{3, 4, 2}));
    startOutputsAfterFirstPaint = true;
    MainWindow& window = makeWindow();
    const std::size_t queued = window.session().model().queue().size();
    EXPECT_FALSE(window.remoteQueue().running());
    EXPECT_EQ(window.audienceWindow(), nullptr);

    window.show();
    ASSERT_TRUE(
        pumpUntil([&] { return window.audienceWindow() && window.audienceWindow()->shown; }));
    EXPECT_TRUE(audienceAppWindow->visible);
    EXPECT_FALSE(audienceAppWindow->everActivated);
    EXPECT_TRUE(window.remoteQueue().running());
    EXPECT_EQ(control<QLabel>("remoteStatusText")->text(),
              QStringLiteral("Listening on ") + QString::number(window.remoteQueue().boundPort()));
    EXPECT_EQ(status(), QStringLiteral("Recovered the previous event."));
    EXPECT_EQ(window.session().model().queue().size(), queued);
}

// Made to paint first, the window keeps the overlays it does not show out of
// it until it has painted; they then come in with the look and the font size
// of the controls built with it. One about to open comes in at once.
TEST_F(StartupTest, TheHiddenOverlaysJoinTheWindowAfterItsFirstPaint) {
    startOutputsAfterFirstPaint = true;
    MainWindow& window = makeWindow();
    const auto inWindow = [&](const char* name) {
        return window.findChild<QFrame*>(QString::fromLatin1(name)) != nullptr;
    };
    EXPECT_FALSE(inWindow("operatorPanel"));
    EXPECT_FALSE(inWindow("libraryOverlay"));
    EXPECT_FALSE(inWindow("secondaryOverlay"));

    window.show();
    ASSERT_TRUE(pumpUntil([&] {
        return inWindow("operatorPanel") && inWindow("libraryOverlay") &&
               inWindow("secondaryOverlay");
    }));
    EXPECT_EQ(control<QTabWidget>("operatorPanelSections")->tabBar()->styleSheet(),
              control<QTabWidget>("singerTabView")->tabBar()->styleSheet());
    EXPECT_EQ(control<QPushButton>("closeOperatorPanelButton")->font().pixelSize(),
              window.preferences().applicationFontSize);
    EXPECT_FALSE(control<QFrame>("operatorPanel")->isVisible());
}

TEST_F(StartupTest, AnOverlayOpenedBeforeTheFirstPaintOpensInTheWindow) {
    startOutputsAfterFirstPaint = true;
    MainWindow& window = makeWindow();
    window.openOperatorPanel(1);
    QFrame* panel = control<QFrame>("operatorPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isWindow());
    EXPECT_TRUE(panel->isVisibleTo(&window));
    EXPECT_EQ(control<QTabWidget>("operatorPanelSections")->currentIndex(), 1);
}

// Made to paint first, the window starts the start-up library load at its
// first paint, not at the end of construction.
TEST_F(StartupTest, TheLibraryLoadFollowsTheFirstPaint) {
    ApplicationSettings settings;
    settings.mediaFolder = folderWithSongs("e", 2);
    ASSERT_TRUE(writeSettingsFile(settings));
    startOutputsAfterFirstPaint = true;
    MainWindow& window = makeWindow();
    EXPECT_FALSE(pumpUntil([&] { return window.session().folderChangeRunning(); }, 300));
    EXPECT_TRUE(window.session().model().songs().empty());

    window.show();
    ASSERT_TRUE(pumpUntil([&] { return libraryLoaded(); }));
    EXPECT_EQ(window.session().model().songs().size(), 2u);
}

// A folder the settings file names but that was away at start is taken by
// the window; choosing it once it is back loads it.
TEST_F(StartupTest, AFolderAwayAtStartLoadsWhenChosenAgain) {
    const std::string folder = media() + "/usb";
    ApplicationSettings settings;
    settings.mediaFolder = folder;
    ASSERT_TRUE(writeSettingsFile(settings));
    testing::ScriptedFilePicker picker;
    filePicker = &picker;
    MainWindow& window = makeWindow();
    ASSERT_TRUE(pumpUntil([&] {
        return status() ==
               QStringLiteral("Media folder unavailable. Choose its new location in Settings.");
    }));
    EXPECT_EQ(window.session().mediaFolder(), folder);
    EXPECT_EQ(settingsFile().mediaFolder, folder);

    folderWithSongs("usb", 2);
    window.library().chooseFolder();
    ASSERT_TRUE(picker.answer(QString::fromStdString(folder)));
    ASSERT_TRUE(pumpUntil([&] { return libraryLoaded(); }));
    EXPECT_EQ(window.session().model().songs().size(), 2u);
}

}  // namespace
}  // namespace jexo::desktop
