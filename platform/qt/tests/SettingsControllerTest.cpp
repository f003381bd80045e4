/*
 * Checks the settings controller of a built main window against three stores: the settings file,
 * the local settings store and durable strings. Every save takes a Stored callback. answerOf runs
 * a save, settles pending writes with testing::settleWrites, then returns the bool the callback
 * got, or nothing if it never fired. The tests check which store each save path writes, that a
 * failed settings-file write leaves the local settings and the remembered write time as they were,
 * and how reloadSettingsIfChanged treats outside edits, the program's own writes, broken or
 * deleted files and an apply in progress.
 */
#include <sys/stat.h>

#include <QSlider>
#include <filesystem>

#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

class SettingsControllerTest : public testing::WindowTest {
  protected:
    // The settings file sits in the fixture's data folder. Tests that need a save to fail put a
    // directory of the same name there.
    std::string settingsFile() const { return dataFile("jexo.json"); }

    // Looks a key up through a new LocalSettings instance, so it reads what reached the store. An
    // empty optional means the key is absent.
    std::optional<LocalSettingValue> local(const char* key) {
        return LocalSettings().lookup(QString::fromLatin1(key));
    }
};

// Runs a store and gives its answer once the writer has written and the
// answer has come back; nothing when no answer came.
std::optional<bool> answerOf(const std::function<void(SettingsController::Stored)>& store) {
    // Stays empty unless the callback fires. This lets a test tell a false answer apart from no
    // answer at all.
    std::optional<bool> answer;
    store([&answer](bool stored) { answer = stored; });
    // The writer may only call back after it finishes, so pending writes are settled before the
    // answer is read.
    testing::settleWrites();
    return answer;
}

// Shorthand for answerOf wrapped around saveSettings.
std::optional<bool> saved(SettingsController& settings) {
    return answerOf([&settings](SettingsController::Stored done) { settings.saveSettings(done); });
}

TEST_F(SettingsControllerTest, SaveWritesTheSnapshotAndMirrorsTheLocalSettings) {
    // remotePort is put into the local settings as a 32-bit integer before the window exists.
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("remotePort"), std::int32_t{9123}));
    MainWindow& window = makeWindow();
    window.settings().setCommonFilenameWordLimit(0);
    window.settings().setProMode(false);
    // The folder ends in a byte that is not valid UTF-8. The local settings are expected to hold
    // U+FFFD in its place.
    window.session().setMediaFolder("/songs/\xff");
    control<QSlider>("volumeSlider")->setValue(40);
    // The same number under another type is written again.
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("remotePort"), LocalSettingValue(9123.0)));

    // One save must write the settings file and mirror the values into the local settings.
    ASSERT_EQ(saved(window.settings()), true);
    ApplicationSettings file;
    ASSERT_TRUE(readSettingsFile(file));
    // A limit of 0 reaches the file as kDefaultCommonFilenameWords, while the local settings keep
    // the 0 that was set.
    EXPECT_EQ(file.commonFilenameWords, kDefaultCommonFilenameWords);
    EXPECT_EQ(file.remotePort, 9123);
    EXPECT_FALSE(file.proMode);
    // Once the window is built the slider is what the operator set last.
    EXPECT_DOUBLE_EQ(file.musicVolume, 0.4);

    EXPECT_EQ(local("commonSearchCacheWordLimit"), LocalSettingValue(std::uint64_t{0}));
    // The port was stored as a double just before the save but reads back as a 32-bit integer, so
    // the save rewrote the value under its own type.
    EXPECT_EQ(local("remotePort"), LocalSettingValue(std::int32_t{9123}));
    EXPECT_EQ(local("proMode"), LocalSettingValue(false));
    EXPECT_EQ(local("musicVolume"), LocalSettingValue(window.session().model().musicVolume()));
    EXPECT_EQ(local("mediaFolder"), LocalSettingValue(QStringLiteral("/songs/\uFFFD")));
    // backspaceDeletesQueueItem is not mirrored into the local settings by this save.
    EXPECT_FALSE(local("backspaceDeletesQueueItem").has_value());
    // After a successful save the controller remembers the file's current write ticks.
    // value_or(-1) makes the check fail if the ticks cannot be read.
    EXPECT_EQ(window.settings().settingsFileWriteTime(), settingsFileWriteTicks().value_or(-1));

    // Saving the same state again leaves the local settings file alone.
    struct stat before {};
    // The inode and modification time taken before the second save show whether the local settings
    // file was replaced or written again.
    ASSERT_EQ(::stat(dataFile("local-settings.json").c_str(), &before), 0);
    ASSERT_EQ(saved(window.settings()), true);
    struct stat after {};
    ASSERT_EQ(::stat(dataFile("local-settings.json").c_str(), &after), 0);
    // The same inode means the same file is still in place. Equal seconds and nanoseconds mean
    // nothing was written to it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(SettingsControllerTest, FailedSaveTouchesNeitherLocalSettingsNorTheRememberedTime) {
    MainWindow& window = makeWindow();
    // Start-up writes are settled first, so the remembered time comes from a real write of the
    // file.
    testing::settleWrites();
    const std::int64_t remembered = window.settings().settingsFileWriteTime();
    ASSERT_NE(remembered, 0);
    // The local settings file is removed, so the test can see whether the failed save creates it
    // again.
    std::filesystem::remove(dataFile("local-settings.json"));
    std::filesystem::remove(settingsFile());
    // A directory at the settings path makes the settings file write fail.
    std::filesystem::create_directories(settingsFile());

    // The save answers false. The local settings stay absent, so they are not written when the
    // settings file write fails.
    EXPECT_EQ(saved(window.settings()), false);
    EXPECT_FALSE(std::filesystem::exists(dataFile("local-settings.json")));
    EXPECT_EQ(window.settings().settingsFileWriteTime(), remembered);
}

// Each setter saves at once, where the next start reads the preference.
TEST_F(SettingsControllerTest, SettersSaveWhatTheNextStartReads) {
    SettingsController& settings = makeWindow().settings();
    using Stored = SettingsController::Stored;
    // Each setter gets a Stored callback and must answer true once the writes have settled.
    EXPECT_EQ(answerOf([&](Stored s) { settings.setDoubleClickRequiredForPlayStop(false, s); }),
              true);
    EXPECT_EQ(answerOf([&](Stored s) { settings.setMoveSingerToBottomWhenLive(true, s); }), true);
    EXPECT_EQ(answerOf([&](Stored s) { settings.setProMode(false, s); }), true);
    EXPECT_EQ(answerOf([&](Stored s) { settings.setCommonFilenameWordLimit(300, s); }), true);
    EXPECT_EQ(answerOf([&](Stored s) { settings.setQuitProtectionEnabled(false, s); }), true);
    // Quit protection also lands as the durable string "false" and as a local bool.
    QString quit;
    EXPECT_TRUE(readDurableString(QStringLiteral("quitProtectionEnabled"), quit));
    EXPECT_EQ(quit, QStringLiteral("false"));
    EXPECT_EQ(local("quitProtectionEnabled"), LocalSettingValue(false));

    // Building a new window after destroying the old one makes the preferences come only from what
    // was stored.
    destroyWindow();
    const Preferences& next = makeWindow().preferences();
    EXPECT_FALSE(next.doubleClickRequiredForPlayStop);
    EXPECT_TRUE(next.moveSingerToBottomWhenLive);
    EXPECT_FALSE(next.proMode);
    EXPECT_EQ(next.commonFilenameWordLimit, 300u);
    EXPECT_FALSE(next.quitProtectionEnabled);
}

// Which store each save-everywhere function writes, and its answer.
TEST_F(SettingsControllerTest, SaveEverywhereFunctions) {
    MainWindow& window = makeWindow();
    // Each row gives the key, the expected durable text and the expected local value. nullopt
    // means the function must leave the local store alone.
    struct Case {
        const char* name;
        std::function<void(SettingsController::Stored)> save;
        const char* key;
        QString durable;
        std::optional<LocalSettingValue> local;
    };
    const Case cases[] = {
        {"filler shuffle: durable only",
         [&](SettingsController::Stored s) {
             // For both audience functions, only the marquee keys are mirrored into the local
             // settings. The filler keys stay durable strings only.
             window.settings().saveAudienceToggleSetting(QStringLiteral("fillerShuffle"), true, s);
         },
         "fillerShuffle", QStringLiteral("true"), std::nullopt},
        {"marquee toggle: both",
         [&](SettingsController::Stored s) {
             window.settings().saveAudienceToggleSetting(QStringLiteral("audienceMarqueeEnabled"),
                                                         true, s);
         },
         "audienceMarqueeEnabled", QStringLiteral("true"), LocalSettingValue(true)},
        {"filler index: durable only",
         [&](SettingsController::Stored s) {
             window.settings().saveAudienceMarqueeSingerCount(QStringLiteral("fillerCurrentIndex"),
                                                              3, s);
         },
         "fillerCurrentIndex", QStringLiteral("3"), std::nullopt},
        {"marquee singer count: both",
         [&](SettingsController::Stored s) {
             // The count goes to the local store as a 32-bit integer, while the durable string
             // holds its decimal text.
             window.settings().saveAudienceMarqueeSingerCount(
                 QStringLiteral("audienceMarqueeSingerCount"), 4, s);
         },
         "audienceMarqueeSingerCount", QStringLiteral("4"), LocalSettingValue(std::int32_t{4})},
        {"quit protection",
         [&](SettingsController::Stored s) {
             window.settings().saveBoolSettingEverywhere(QStringLiteral("quitProtectionEnabled"),
                                                         false, s);
         },
         "quitProtectionEnabled", QStringLiteral("false"), LocalSettingValue(false)},
        {"audience text",
         [&](SettingsController::Stored s) {
             window.settings().saveAudienceTextSetting(QStringLiteral("audienceVenueText"),
                                                       QStringLiteral("The Blue Room"), s);
         },
         "audienceVenueText", QStringLiteral("The Blue Room"),
         LocalSettingValue(QStringLiteral("The Blue Room"))},
        {"filler mode",
         [&](SettingsController::Stored s) {
             window.settings().saveStringSettingEverywhere(QStringLiteral("fillerMode"),
                                                           QStringLiteral("between"), s);
         },
         "fillerMode", QStringLiteral("between"), LocalSettingValue(QStringLiteral("between"))},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels each failure with the case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answerOf(c.save), true);
        QString durable;
        EXPECT_TRUE(readDurableString(QString::fromLatin1(c.key), durable));
        EXPECT_EQ(durable, c.durable);
        // Comparing optionals also checks absence: nullopt passes only if the key was never stored
        // locally.
        EXPECT_EQ(local(c.key), c.local);
    }
}

// A settings save and a durable string waiting for the writer together both
// reach the file, whichever was handed over first.
TEST_F(SettingsControllerTest, WaitingSettingsSaveAndDurableStringsBothLand) {
    SettingsController& settings = makeWindow().settings();
    // Both orders run, each with its own shortcut and pro mode value. That way a value left over
    // from the first round cannot pass the second.
    for (const bool durableFirst : {false, true}) {
        SCOPED_TRACE(durableFirst);
        const QString shortcut = durableFirst ? QStringLiteral("Ctrl+J") : QStringLiteral("Ctrl+K");
        {
            // While held is alive the writer is held back, so both requests wait and are handed
            // over together when it leaves scope.
            testing::HeldWriter held;
            const auto durable = [&] {
                settings.storeDurableStrings({{QStringLiteral("shortcutOpenLibrary"), shortcut}});
            };
            if (durableFirst) durable();
            // Called without a callback; only the file contents show whether this save landed.
            settings.setProMode(durableFirst);
            if (!durableFirst) durable();
        }
        // Lets the released writer finish before the file is read.
        testing::settleWrites();
        ApplicationSettings file;
        ASSERT_TRUE(readSettingsFile(file));
        // Both the record's pro mode and the durable string must be in the file, so neither write
        // overwrote the other.
        EXPECT_EQ(file.proMode, durableFirst);
        QString text;
        ASSERT_TRUE(readDurableString(QStringLiteral("shortcutOpenLibrary"), text));
        EXPECT_EQ(text, shortcut);
    }
}

TEST_F(SettingsControllerTest, SaveEverywhereAnswersWhenEitherStoreTookTheValue) {
    MainWindow& window = makeWindow();
    // No settings file can be written, so every durable string fails.
    std::filesystem::remove(settingsFile());
    std::filesystem::create_directories(settingsFile());

    SettingsController& settings = window.settings();
    using Stored = SettingsController::Stored;
    // These two answer true because the local settings took the value even though the durable
    // string failed.
    EXPECT_EQ(answerOf([&](Stored s) {
                  settings.saveBoolSettingEverywhere(QStringLiteral("quitProtectionEnabled"), false,
                                                     s);
              }),
              true);
    EXPECT_EQ(answerOf([&](Stored s) {
                  settings.saveStringSettingEverywhere(QStringLiteral("fillerMode"),
                                                       QStringLiteral("manual"), s);
              }),
              true);
    // These two answer for the durable string alone.
    EXPECT_EQ(answerOf([&](Stored s) {
                  settings.saveAudienceToggleSetting(QStringLiteral("audienceMarqueeEnabled"), true,
                                                     s);
              }),
              false);
    // The toggle is still mirrored into the local settings although its answer was false.
    EXPECT_EQ(local("audienceMarqueeEnabled"), LocalSettingValue(true));
    EXPECT_EQ(answerOf([&](Stored s) {
                  settings.saveAudienceMarqueeSingerCount(
                      QStringLiteral("audienceMarqueeSingerCount"), 2, s);
              }),
              false);
}

TEST_F(SettingsControllerTest, WatchAppliesAnOutsideEditOnce) {
    editSettingsFileOutside(R"({"version":1,"remote":{"port":9000}})", 0);
    testing::WatchedMainWindow& window = makeWindow();
    // The file present at start-up is in force already.
    window.settings().reloadSettingsIfChanged();
    // appliedSettingsFiles counts how often the watched window applied a reloaded file.
    EXPECT_EQ(window.appliedSettingsFiles, 0);

    editSettingsFileOutside(R"({"version":1,"remote":{"port":9001}})", 10);
    window.settings().reloadSettingsIfChanged();
    // The second call finds no new change, so the count rises by one only.
    window.settings().reloadSettingsIfChanged();
    EXPECT_EQ(window.appliedSettingsFiles, 1);
    EXPECT_EQ(window.lastAppliedSettings.remotePort, 9001);

    // While an apply runs the watch waits for it.
    editSettingsFileOutside(R"({"version":1,"remote":{"port":9002}})", 20);
    // While the flag is set the reload applies nothing. The edit is still picked up once the flag
    // is cleared.
    window.settings().setApplyInProgress(true);
    window.settings().reloadSettingsIfChanged();
    EXPECT_EQ(window.appliedSettingsFiles, 1);
    window.settings().setApplyInProgress(false);
    window.settings().reloadSettingsIfChanged();
    EXPECT_EQ(window.appliedSettingsFiles, 2);
}

TEST_F(SettingsControllerTest, WatchLeavesTheProgramsOwnWritesAlone) {
    testing::WatchedMainWindow& window = makeWindow();
    SettingsController& settings = window.settings();
    using Stored = SettingsController::Stored;
    // Covers a full save, a bool saved everywhere, an audience toggle, audience text and durable
    // strings with a callback.
    const std::function<void(Stored)> ownWrites[] = {
        [&](Stored s) { settings.saveSettings(s); },
        [&](Stored s) {
            settings.saveBoolSettingEverywhere(QStringLiteral("quitProtectionEnabled"), false, s);
        },
        [&](Stored s) {
            settings.saveAudienceToggleSetting(QStringLiteral("fillerShuffle"), true, s);
        },
        [&](Stored s) {
            settings.saveAudienceTextSetting(QStringLiteral("audienceFooterText"),
                                             QStringLiteral("Tip your host"), s);
        },
        [&](Stored s) {
            settings.storeDurableStrings({{QStringLiteral("shortcutOpenLibrary"), "Ctrl+K"}}, s);
        },
    };
    for (const auto& write : ownWrites) {
        std::optional<bool> answer;
        write([&answer](bool stored) { answer = stored; });
        // Once while the write may still be under way, once after it.
        settings.reloadSettingsIfChanged();
        testing::settleWrites();
        settings.reloadSettingsIfChanged();
        ASSERT_EQ(answer, true);
    }
    // None of these writes was applied as an outside edit.
    EXPECT_EQ(window.appliedSettingsFiles, 0);

    // An edit after them is still noticed.
    editSettingsFileOutside(R"({"version":1,"remote":{"port":9003}})", 30);
    window.settings().reloadSettingsIfChanged();
    EXPECT_EQ(window.appliedSettingsFiles, 1);
}

TEST_F(SettingsControllerTest, WatchWaitsForTheNextChangeAfterAnUnreadableOrDeletedFile) {
    testing::WatchedMainWindow& window = makeWindow();
    // Truncated JSON: nothing is applied, but the reload still records the file's current write
    // ticks.
    editSettingsFileOutside("{\"version\":1,", 10);
    window.settings().reloadSettingsIfChanged();
    EXPECT_EQ(window.appliedSettingsFiles, 0);
    EXPECT_EQ(window.settings().settingsFileWriteTime(), settingsFileWriteTicks().value_or(-1));

    // After deletion the remembered time stays as it was, and a later valid edit is applied.
    std::filesystem::remove(settingsFile());
    const std::int64_t remembered = window.settings().settingsFileWriteTime();
    window.settings().reloadSettingsIfChanged();
    EXPECT_EQ(window.settings().settingsFileWriteTime(), remembered);

    editSettingsFileOutside(R"({"version":1})", 20);
    window.settings().reloadSettingsIfChanged();
    EXPECT_EQ(window.appliedSettingsFiles, 1);
}

}  // namespace
}  // namespace jexo::desktop
