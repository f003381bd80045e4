/*
 * Tests the main window's start-up and closing against files prepared in the fixture's data and
 * media folders before makeWindow, since the window reads them while it is built. The start-up
 * tests cover the status line, edit lock and model contents for each recovery-file state, where
 * the music volume and the word limit come from, the timers, and the status and media folder
 * lines. The closing tests cover quit protection, saves that fail, a close for a system signal and
 * locked edits. Table-driven tests destroy the window and wipe the folders at the top of every
 * case, so no case sees an earlier one's files. ClosingTest adds a file-call layer that lets a
 * saved event load and then makes later writes report a full disk.
 */
#include <sys/stat.h>

#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/tests/FaultyFileCalls.h"
#include "platform/qt/tests/WindowFixture.h"
#include "platform/qt/tools/SampleEvent.h"

namespace jexo::desktop {
namespace {

using testing::pumpUntil;
using testing::readFileBytes;
using testing::writeFileBytes;

// Put into the damaged-file names through overrideRecoveryNameTicks, so corruptName below is the
// exact name the window picks; each case resets it to nullopt when done.
constexpr std::int64_t kCorruptTicks = 17000000000001234;

class MainWindowTest : public testing::WindowTest {
  protected:
    // control<> finds the widget by its object name, here the main status label.
    QString status() { return control<QLabel>("statusText")->text(); }

    // The sizes are passed to writeSampleEvent; with the default, the "valid" recovery case
    // expects 3 singers, and with {4, 6, 5} the recovered queue and history hold 6 and 5. A failed
    // ASSERT here only returns from this helper.
    void writeEvent(SampleEventSize size = {3, 4, 2}) {
        ASSERT_TRUE(writeSampleEvent(media(), size));
    }
};

// Each start-up recovery outcome: the status line, the protection flags, the
// event taken into the window and the damaged files kept aside.
TEST_F(MainWindowTest, StartupRecoveryOutcomes) {
    // One recovery-file state, what prepare writes to produce it, and what the window must show
    // and keep afterwards.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString status;
        bool editsLocked;
        bool awaitsMediaFolder;
        std::size_t singers;
        // The bytes kept under the damaged-file names; null: not looked at.
        const char* keptPrimary;
        const char* keptBackup;
    };
    // With the fixed ticks this is "event-recovery.corrupt-17000000000001234.json"; the damaged
    // backup is kept under the same name plus ".bak".
    const std::string corruptName =
        "event-recovery.corrupt-" + std::to_string(kCorruptTicks) + ".json";
    const std::string backup = dataFile("event-recovery.json.bak");
    // Only the states that keep an event (valid, media gone) load singers; every damaged or newer
    // file leaves a clean model with 0 singers.
    const Case cases[] = {
        {"no recovery file", [] {}, QString(), false, false, 0, nullptr, nullptr},
        {"valid", [this] { writeEvent(); }, QStringLiteral("Recovered the previous event."), false,
         false, 3, nullptr, nullptr},
        {"media gone",
         [this] {
             // The event file stays but every file in the media folder is deleted, so the event
             // loads with its 3 singers while edits lock and a media folder is awaited.
             writeEvent();
             for (const auto& entry : std::filesystem::directory_iterator(media())) {
                 std::filesystem::remove(entry.path());
             }
         },
         QStringLiteral("The previous event is protected because some media is unavailable. "
                        "Reconnect it and choose its folder; if files are permanently gone, Jexo "
                        "can archive the complete snapshot and continue with the recoverable "
                        "parts."),
         true, true, 3, nullptr, nullptr},
        {"newer version", [this] { writeFileBytes(recoveryFile(), R"({"version":5})"); },
         QStringLiteral("This recovery file was written by a newer Jexo version. Event edits are "
                        "locked so updating Jexo can recover it safely."),
         true, false, 0, nullptr, nullptr},
        {"damaged, moved aside", [this] { writeFileBytes(recoveryFile(), "{\"version\":4,"); },
         QStringLiteral("The damaged recovery file was preserved separately. Jexo started a "
                        "clean event."),
         false, false, 0, "{\"version\":4,", nullptr},
        {"damaged, cannot be moved aside",
         [&] {
             // Pre-filling the damaged-file name makes the move fail, so the window locks edits
             // instead of starting a clean event, and the pre-filled bytes must still be there.
             writeFileBytes(recoveryFile(), "{\"version\":4,");
             // The damaged-file name is taken, and a move never replaces.
             writeFileBytes(dataFile(corruptName), "older damaged file");
         },
         QStringLiteral("The recovery file is damaged and could not be preserved separately, so "
                        "event edits are locked to protect it."),
         true, false, 0, "older damaged file", nullptr},
        {"both damaged, both moved aside",
         [&] {
             // Both copies are truncated JSON with different versions, so each kept file can be
             // matched to the copy it came from.
             writeFileBytes(recoveryFile(), "{\"version\":4,");
             writeFileBytes(backup, "{\"version\":3,");
         },
         QStringLiteral("The damaged recovery file and its damaged backup were preserved "
                        "separately. Jexo started a clean event."),
         false, false, 0, "{\"version\":4,", "{\"version\":3,"},
        {"only a damaged backup", [&] { writeFileBytes(backup, "{\"version\":3,"); },
         QStringLiteral("The damaged recovery backup was preserved separately. Jexo started a "
                        "clean event."),
         false, false, 0, nullptr, "{\"version\":3,"},
    };
    // Each case removes the previous window, then both folders, then pins the ticks before prepare
    // writes its files and the new window reads them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyWindow();
        std::filesystem::remove_all(dataFolder());
        std::filesystem::remove_all(media());
        overrideRecoveryNameTicks(kCorruptTicks);
        c.prepare();
        MainWindow& window = makeWindow();

        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(window.session().editsLocked(), c.editsLocked);
        EXPECT_EQ(window.session().awaitsMediaFolder(), c.awaitsMediaFolder);
        EXPECT_EQ(window.session().model().singers().size(), c.singers);
        if (c.keptPrimary != nullptr) {
            EXPECT_EQ(readFileBytes(dataFile(corruptName)), c.keptPrimary);
        }
        // The backup counts as moved, not copied: its kept bytes exist under the damaged name and
        // the original backup name is gone.
        if (c.keptBackup != nullptr) {
            EXPECT_EQ(readFileBytes(dataFile(corruptName + ".bak")), c.keptBackup);
            EXPECT_FALSE(std::filesystem::exists(backup));
        }
        // The saves of a clean event keep away from what was set aside.
        if (!c.editsLocked && c.singers == 0) {
            window.session().model().addSinger("Ann");
            ASSERT_TRUE(window.session().recovery().saveAndWait());
            window.session().model().addSinger("Bo");
            ASSERT_TRUE(window.session().recovery().saveAndWait());
            if (c.keptPrimary != nullptr) {
                EXPECT_EQ(readFileBytes(dataFile(corruptName)), c.keptPrimary);
            }
            if (c.keptBackup != nullptr) {
                EXPECT_EQ(readFileBytes(dataFile(corruptName + ".bak")), c.keptBackup);
            }
        }
        // Unpinned so the next case, or a later test, gets the window's own naming again.
        overrideRecoveryNameTicks(std::nullopt);
    }
}

// Where the recovered event came from, and where START takes its current
// song up again, are said after "Recovered the previous event.".
TEST_F(MainWindowTest, TheRecoveredEventSaysWhereItCameFromAndWhereStartResumes) {
    // Each case leaves the event only in the backup and puts something different, or nothing, at
    // the primary's name.
    struct Case {
        const char* name;
        // What stands at the primary's name once the event is in the backup.
        std::function<void()> primary;
        QString from;
    };
    // mkfifo puts a named pipe, not a regular file, at the primary's path; the expected text shows
    // it is treated as a damaged file and preserved.
    const Case cases[] = {
        {"primary missing", [] {},
         QStringLiteral(" It came from the backup copy, as the recovery file was missing.")},
        {"a FIFO in the primary's place",
         [this] { ASSERT_EQ(::mkfifo(recoveryFile().c_str(), 0600), 0); },
         QStringLiteral(" It came from the backup copy; the damaged recovery file was preserved "
                        "separately.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyWindow();
        std::filesystem::remove_all(dataFolder());
        std::filesystem::remove_all(media());
        // The event is written normally, its stored position edited from 0 to 83000 ms, and the
        // result moved to the backup name.
        writeEvent();
        std::string bytes = readFileBytes(recoveryFile());
        const std::string stopped = "\"playbackPositionMs\":0,";
        // Checked first because find would return npos without it, and replace at npos throws.
        ASSERT_NE(bytes.find(stopped), std::string::npos);
        bytes.replace(bytes.find(stopped), stopped.size(), "\"playbackPositionMs\":83000,");
        std::filesystem::remove(recoveryFile());
        writeFileBytes(dataFile("event-recovery.json.bak"), bytes);
        c.primary();

        MainWindow& window = makeWindow();
        const auto& current = window.session().model().current();
        ASSERT_TRUE(current.has_value());
        // 83000 ms is 83 s, shown as 1:23; singer and title are read back from the model so the
        // text is checked against what was actually recovered.
        EXPECT_EQ(status(), QStringLiteral("Recovered the previous event.") + c.from +
                                QStringLiteral(" START resumes ") +
                                QString::fromStdString(current->singer) + QStringLiteral("'s \"") +
                                QString::fromStdString(current->song.title) +
                                QStringLiteral("\" at 1:23."));
        EXPECT_FALSE(window.session().editsLocked());
        // The backup's edited position is kept for START, not reset to 0 as in the test below.
        EXPECT_EQ(window.playback().rememberedPositionMs(), 83000u);
    }
}

// A sample event with queue 6 and history 5 comes back with those sizes, a current performance,
// and nothing playing.
TEST_F(MainWindowTest, RecoveredEventComesBackWithItsListsAndNotPlaying) {
    writeEvent({4, 6, 5});
    MainWindow& window = makeWindow();

    EXPECT_EQ(window.session().model().queue().size(), 6u);
    EXPECT_EQ(window.session().model().history().size(), 5u);
    ASSERT_TRUE(window.session().model().current().has_value());
    // The recovered performance waits for START, from its beginning.
    EXPECT_EQ(window.playback().currentOrNextPerformance(), &*window.session().model().current());
    EXPECT_EQ(window.playback().rememberedPositionMs(), 0u);
    // starting set and live clear: the performance is armed for START but not playing.
    EXPECT_TRUE(window.playback().stage().starting);
    EXPECT_FALSE(window.playback().stage().live);
    EXPECT_EQ(window.session().mediaFolder(), media());
}

// The music volume at start: the settings file wins over the event, the
// local settings count only when the file cannot be read.
TEST_F(MainWindowTest, StartupMusicVolume) {
    // settingsFile is written as jexo.json, localVolume is stored in local settings, and volume is
    // what the model and slider must show.
    struct Case {
        const char* name;
        const char* settingsFile;  // null: none
        std::optional<double> localVolume;
        double volume;
    };
    // 0.85 is the sample event's own volume; "{" cannot be parsed, so its case falls back to the
    // local 0.45, while a readable file's 0.3 beats the local 0.6.
    const Case cases[] = {
        {"event's own", nullptr, std::nullopt, 0.85},
        {"settings file wins", R"({"version":1,"playback":{"musicVolume":0.3}})", 0.6, 0.3},
        {"local settings without a file", nullptr, 0.6, 0.6},
        {"unreadable file", "{", 0.45, 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyWindow();
        std::filesystem::remove_all(dataFolder());
        writeEvent();
        if (c.settingsFile != nullptr) writeFileBytes(dataFile("jexo.json"), c.settingsFile);
        if (c.localVolume) {
            ASSERT_TRUE(LocalSettings().insert(QStringLiteral("musicVolume"), *c.localVolume));
        }
        MainWindow& window = makeWindow();
        // The start-up save, with its local settings mirror, has landed.
        testing::settleWrites();
        EXPECT_DOUBLE_EQ(window.session().model().musicVolume(), c.volume);
        // The slider shows the volume in hundredths, rounded: 0.3 gives 30, 0.45 gives 45.
        EXPECT_EQ(control<QSlider>("volumeSlider")->value(), std::lround(c.volume * 100));
    }
}

// The common filename word limit at start: the default gives way to the local
// settings, and whatever stands is kept there as an unsigned 64-bit value.
TEST_F(MainWindowTest, StartupCommonFilenameWordLimit) {
    // stored is written to local settings before the window starts; limit is the value the
    // preferences, local settings and spin box must all show.
    struct Case {
        const char* name;
        std::optional<LocalSettingValue> stored;
        std::uint64_t limit;
    };
    // 25000 is the default and 50000 the ceiling, so 99999 is clamped to 50000; a 32-bit signed
    // 400 is not read and the default applies.
    const Case cases[] = {
        {"nothing stored", std::nullopt, 25000},
        {"local settings", LocalSettingValue(std::uint64_t{300}), 300},
        {"local settings clamped", LocalSettingValue(std::uint64_t{99999}), 50000},
        {"another type counts as the default", LocalSettingValue(std::int32_t{400}), 25000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyWindow();
        std::filesystem::remove_all(dataFolder());
        if (c.stored) {
            ASSERT_TRUE(
                LocalSettings().insert(QStringLiteral("commonSearchCacheWordLimit"), *c.stored));
        }
        MainWindow& window = makeWindow();
        testing::settleWrites();
        EXPECT_EQ(window.preferences().commonFilenameWordLimit, c.limit);
        // After start-up the stored value is always the limit as a uint64, so the int32 and the
        // 99999 have been rewritten.
        EXPECT_EQ(LocalSettings().lookup(QStringLiteral("commonSearchCacheWordLimit")),
                  LocalSettingValue(c.limit));
        // The cast is exact for every case, as the largest limit, 50000, fits an int.
        EXPECT_EQ(control<QSpinBox>("commonWordLimitBox")->value(), static_cast<int>(c.limit));
    }
}

TEST_F(MainWindowTest, TimersAfterConstructionAndAfterClosing) {
    MainWindow& window = makeWindow();
    struct Case {
        const char* name;
        // References into the window, valid only while the window built above lives.
        const QTimer& timer;
        int interval;
        bool active;
    };
    const Case cases[] = {
        {"playback tick", window.playbackTimer(), 33, true},
        {"recovery retry", window.recoveryRetryTimer(), 5000, true},
        {"settings watch", window.settings().watchTimer(), 2000, true},
        {"search debounce", window.library().searchDebounceTimer(), 75, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.timer.interval(), c.interval);
        EXPECT_EQ(c.timer.isActive(), c.active);
    }
    // The playback tick and search debounce are asked to fire precisely, not coarsely.
    EXPECT_EQ(window.playbackTimer().timerType(), Qt::PreciseTimer);
    EXPECT_EQ(window.library().searchDebounceTimer().timerType(), Qt::PreciseTimer);
    // The arming timer fires once and is idle until playback arms it.
    EXPECT_TRUE(window.playback().armingTimer().isSingleShot());
    EXPECT_FALSE(window.playback().armingTimer().isActive());
    EXPECT_TRUE(window.settings().loaded());

    // With quit protection off, close returns true at once without opening the quit question.
    window.settings().setQuitProtectionEnabled(false);
    EXPECT_TRUE(window.close());
    // Closing must stop each of the four repeating or debounce timers checked above.
    for (const QTimer* timer : std::initializer_list<const QTimer*>{
             &window.playbackTimer(), &window.recoveryRetryTimer(), &window.settings().watchTimer(),
             &window.library().searchDebounceTimer()}) {
        EXPECT_FALSE(timer->isActive());
    }
}

// The retry tick saves only when there are unsaved changes and edits are unlocked, and reports a
// successful save on the status line.
TEST_F(MainWindowTest, RecoveryRetryTickSavesOnlyWhenUnsavedAndEditable) {
    writeEvent();
    MainWindow& window = makeWindow();
    // Removed after start-up, so a recovery file that appears later can only come from a retry
    // tick.
    std::filesystem::remove(recoveryFile());

    // Nothing is marked unsaved, so the tick writes nothing.
    window.onRecoveryRetryTick();
    EXPECT_FALSE(std::filesystem::exists(recoveryFile()));

    // Unsaved but locked: the tick must still write nothing.
    window.session().recovery().markUnsaved();
    window.session().setEditsLocked(true);
    window.onRecoveryRetryTick();
    EXPECT_FALSE(std::filesystem::exists(recoveryFile()));

    // Unlocked: the tick saves, clears the unsaved mark and sets the success status.
    window.session().setEditsLocked(false);
    window.onRecoveryRetryTick();
    EXPECT_TRUE(std::filesystem::exists(recoveryFile()));
    EXPECT_FALSE(window.session().recovery().isUnsaved());
    EXPECT_EQ(status(), QStringLiteral("Event recovery was saved successfully."));
}

// The unsaved note is appended to whatever status is set, and both status labels show the same
// text.
TEST_F(MainWindowTest, StatusLineCarriesTheUnsavedNoteAndShowsTextsAsTyped) {
    MainWindow& window = makeWindow();
    window.session().recovery().markUnsaved();
    // Text that would be an image tag as rich text; it must come back literally.
    window.setStatus(QStringLiteral("<img src=x> added."));
    // The note follows two spaces and a bullet (U+2022).
    const QString expected =
        QStringLiteral("<img src=x> added.  \u2022 Recovery not saved; retrying automatically.");
    EXPECT_EQ(status(), expected);
    EXPECT_EQ(control<QLabel>("compactStatusText")->text(), expected);

    // No label of the window may render an event or file text as markup.
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

// The media folder line says what is true: a folder that went away is
// unavailable, in the warning colour; with none ever chosen (a first start)
// the line only asks for one, in the text's own colour.
TEST_F(MainWindowTest, MediaFolderLineSaysWhatIsTrue) {
    MainWindow& window = makeWindow();
    const QString none = QStringLiteral("No media folder selected");
    const QString choose = QStringLiteral("Choose the media folder to load its songs.");
    const QString away = QStringLiteral(
        "Media folder unavailable: choose the event's media folder to load its songs.");
    // The texts the line shows, and those of them drawn in another colour
    // than the window's text.
    struct Line {
        QStringList texts;
        QStringList toned;
    };
    // Reads the line as drawn: the visible label texts in layout order, skipping the caption, plus
    // those whose ink differs from the window text colour.
    const auto shownLine = [&] {
        Line line;
        // A missing layout leaves the loop at once, giving an empty line.
        const auto* layout = window.findChild<QLayout*>(QStringLiteral("mediaFolderLayout"));
        for (int i = 0; layout != nullptr && i < layout->count(); ++i) {
            auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
            if (label == nullptr || !label->isVisibleTo(&window)) continue;
            if (label->objectName() == QStringLiteral("mediaFolderCaption")) continue;
            line.texts.append(label->text());
            // The colour the glyphs are drawn in: the pixel farthest from
            // the window's background.
            const QImage drawn = label->grab().toImage();
            const QColor background = window.palette().color(QPalette::Window);
            // The summed absolute difference of red, green and blue, from 0 for equal colours to
            // 765.
            const auto distance = [](const QColor& a, const QColor& b) {
                return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                       std::abs(a.blue() - b.blue());
            };
            // Starts at the background, so a label that draws nothing keeps the background as its
            // ink.
            QColor ink = background;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    if (distance(pixel, background) > distance(ink, background)) ink = pixel;
                }
            }
            // More than 60 from the text colour counts as another colour; ink equal to the text
            // colour gives 0 and is not toned.
            if (distance(ink, window.palette().color(QPalette::WindowText)) > 60) {
                line.toned.append(label->text());
            }
        }
        return line;
    };
    {
        // A fresh window has no folder: it asks for one without a warning colour, and the compact
        // status line stays hidden.
        SCOPED_TRACE("first start");
        const Line line = shownLine();
        EXPECT_EQ(line.texts, QStringList({none, choose}));
        EXPECT_TRUE(line.toned.isEmpty()) << line.toned.join(u'|').toStdString();
        EXPECT_FALSE(control<QWidget>("compactStatusText")->isVisibleTo(&window));
    }

    // present is created with one song by folderWithSongs; gone is a path nothing here creates.
    const std::string present = folderWithSongs("a", 1);
    const std::string gone = media() + "/gone";
    struct Case {
        const char* name;
        std::string folder;
        bool awaits;
        QStringList texts;
        QStringList toned;
    };
    // A present folder still shows the warning when the recovered event awaits one; only "present"
    // has a single text.
    const Case cases[] = {
        {"present", present, false, {QString::fromStdString(present)}, {}},
        {"went away", gone, false, {QString::fromStdString(gone), away}, {away}},
        {"recovered event awaits it",
         present,
         true,
         {QString::fromStdString(present), away},
         {away}},
        {"none chosen", {}, false, {none, choose}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the folder and the awaiting flag, then asks the window to rebuild the summary
        // before reading it.
        window.session().setMediaFolder(c.folder);
        window.session().setAwaitsMediaFolder(c.awaits);
        window.refreshMediaFolderSummary();
        const Line line = shownLine();
        EXPECT_EQ(line.texts, c.texts) << line.texts.join(u'|').toStdString();
        EXPECT_EQ(line.toned, c.toned) << line.toned.join(u'|').toStdString();
        // The unavailable action is visible exactly when the line has two texts, so in every case
        // here but "present".
        EXPECT_EQ(control<QWidget>("mediaFolderUnavailableAction")->isVisibleTo(&window),
                  c.texts.size() == 2);
    }
}

// Adds a window whose event loads normally but whose later writes fail, and a way to check the
// file was left alone.
class ClosingTest : public MainWindowTest {
  protected:
    // A window over a saved event whose next save fails: the disk is full.
    MainWindow& windowWhoseSavesFail() {
        // The disk must work while the event is written and the window starts; the file-call layer
        // is installed once and then kept for the rest of the test.
        disk_.full = false;
        if (!fullDisk_) fullDisk_.emplace(disk_);
        writeEvent();
        // The bytes every later failed save must leave untouched.
        savedBytes_ = readFileBytes(recoveryFile());
        MainWindow& window = makeWindow();
        // Start-up writes land before the disk turns full, so only saves made after this point
        // fail.
        testing::settleWrites();
        disk_.full = true;
        window.show();
        return window;
    }
    bool recoveryFileUnchanged() const { return readFileBytes(recoveryFile()) == savedBytes_; }

  private:
    std::string savedBytes_;
    testing::FullDiskFileCalls disk_;
    // Empty until windowWhoseSavesFail first runs, so tests that never call it use the normal file
    // calls.
    std::optional<ScopedFileCalls> fullDisk_;
};

// With protection off, one close saves the recovery file and asks the application to quit, even
// with another top-level window open.
TEST_F(ClosingTest, WithoutQuitProtectionSavesAndEndsTheApplication) {
    MainWindow& window = makeWindow();
    window.settings().setQuitProtectionEnabled(false);
    window.show();
    // A second top-level window does not keep the application alive.
    QWidget other;
    other.show();

    EXPECT_TRUE(window.close());
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(std::filesystem::exists(recoveryFile()));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(dialogs.requests.empty());
}

// Quit protection is on by default here: the first close is refused while the question opens
// asynchronously.
TEST_F(ClosingTest, QuitProtectionAsksFirstThenSavesWithoutAskingAgain) {
    MainWindow& window = makeWindow();
    window.show();

    EXPECT_FALSE(window.close());
    ASSERT_TRUE(pumpUntil([&] { return dialogs.openCount() == 1; }));
    EXPECT_EQ(dialogs.requests[0].title, QStringLiteral("Quit Jexo?"));
    EXPECT_EQ(dialogs.requests[0].primaryButtonText, QStringLiteral("Quit"));
    EXPECT_EQ(dialogs.requests[0].closeButtonText, QStringLiteral("Keep Open"));
    // Answering None keeps the window open and writes no recovery file.
    dialogs.answer(ContentDialogResult::None);
    EXPECT_EQ(status(), QStringLiteral("Quit cancelled."));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(std::filesystem::exists(recoveryFile()));

    // The second close asks again; Quit hides the window, saves and requests the quit, and the
    // total of two questions shows the confirmed close did not ask a third time.
    EXPECT_FALSE(window.close());
    ASSERT_TRUE(pumpUntil([&] { return dialogs.openCount() == 1; }));
    dialogs.answer(ContentDialogResult::Primary);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(std::filesystem::exists(recoveryFile()));
    EXPECT_EQ(dialogs.requests.size(), 2u);
}

// A save that fails at exit: the box and what each answer leads to.
TEST_F(ClosingTest, FailedSaveAsksToRetryExitOrStay) {
    // answer is what the box gets; closes is whether close returns true and a quit is requested.
    struct Case {
        const char* name;
        MessageBoxAnswer answer;
        bool closes;
    };
    const Case cases[] = {
        {"Yes, and the retry fails too", MessageBoxAnswer::Yes, false},
        {"No", MessageBoxAnswer::No, true},
        {"Cancel", MessageBoxAnswer::Cancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyWindow();
        std::filesystem::remove_all(dataFolder());
        boxes.shown.clear();
        quitRequests = 0;
        // Protection is off, so the failed-save box is the only question asked.
        MainWindow& window = windowWhoseSavesFail();
        window.settings().setQuitProtectionEnabled(false);
        boxes.answers = {c.answer};

        // A Yes retries and fails again, and the window stays; that retry still shows only one
        // box.
        EXPECT_EQ(window.close(), c.closes);
        ASSERT_EQ(boxes.shown.size(), 1u);
        const MessageBoxRequest& box = boxes.shown[0];
        EXPECT_EQ(box.owner, &window);
        EXPECT_EQ(box.title, QStringLiteral("Recovery not saved"));
        EXPECT_EQ(box.text, QStringLiteral("Jexo could not save the newest event recovery.\n\n"
                                           "Yes: retry now\nNo: exit without the newest recovery "
                                           "changes\nCancel: keep Jexo open"));
        EXPECT_EQ(box.buttons, MessageBoxButtons::YesNoCancel);
        EXPECT_EQ(box.defaultAnswer, MessageBoxAnswer::Cancel);
        EXPECT_EQ(box.icon, MessageBoxIcon::Warning);
        EXPECT_EQ(quitRequests, c.closes ? 1 : 0);
        // For every answer, no failed save changes the recovery file and the changes stay marked
        // unsaved.
        EXPECT_TRUE(recoveryFileUnchanged());
        EXPECT_EQ(window.session().recovery().isUnsaved(), true);
    }
}

// Both quit questions are answered Quit at once; the first box answers Yes and the second No.
TEST_F(ClosingTest, AFailedRetryMakesTheNextCloseAskToQuitAgain) {
    MainWindow& window = windowWhoseSavesFail();
    dialogs.immediateAnswers = {ContentDialogResult::Primary, ContentDialogResult::Primary};
    boxes.answers = {MessageBoxAnswer::Yes, MessageBoxAnswer::No};

    // The first close is confirmed, the save fails, the retry fails, and the window stays with the
    // confirmation cleared.
    window.close();
    ASSERT_TRUE(pumpUntil([&] { return boxes.shown.size() == 1; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.closeConfirmed());

    // So the second close asks the quit question again before the box, where No ends it.
    window.close();
    ASSERT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_TRUE(recoveryFileUnchanged());
}

// A close the system asks for (logout, shutdown) asks nothing and ends the
// application even when the recovery file cannot be saved.
TEST_F(ClosingTest, ASignalClosesWithoutAQuestion) {
    // Runs with working saves and with saves that fail, each after the quit question is already
    // open.
    struct Case {
        const char* name;
        bool savesFail;
    };
    const Case cases[] = {{"saves work", false}, {"saves fail", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyWindow();
        std::filesystem::remove_all(dataFolder());
        quitRequests = 0;
        dialogs.requests.clear();
        MainWindow& window = c.savesFail ? windowWhoseSavesFail() : makeWindow();
        window.show();
        // A new singer marked unsaved, so the file shows whether the signal close saved.
        window.session().model().addSinger("Late singer");
        window.session().recovery().markUnsaved();
        // The quit question is open when the signal comes.
        window.close();
        ASSERT_TRUE(pumpUntil([&] { return dialogs.openCount() == 1; }));

        // Closing for a signal does not wait for the open question: it shuts down, hides the
        // window and requests the quit without a box.
        window.closeForSignal();
        EXPECT_TRUE(window.isShutDown());
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(quitRequests, 1);
        EXPECT_TRUE(boxes.shown.empty());
        // The new singer reaches the file only when saves work; when they fail, the old bytes
        // stay.
        EXPECT_EQ(readFileBytes(recoveryFile()).find("Late singer") != std::string::npos,
                  !c.savesFail);
        if (c.savesFail) {
            EXPECT_TRUE(recoveryFileUnchanged());
        }

        // A second signal only asks the application again to end.
        window.closeForSignal();
        // The second signal adds a quit request and nothing more.
        EXPECT_EQ(quitRequests, 2);
        // Answers the quit question still open from before the signal.
        dialogs.answer(ContentDialogResult::None);
    }
}

// A version-5 recovery file locks edits, so closing writes nothing, asks nothing and leaves the
// file byte for byte.
TEST_F(ClosingTest, LockedEditsCloseWithoutSavingOrAsking) {
    writeFileBytes(recoveryFile(), R"({"version":5})");
    MainWindow& window = makeWindow();
    window.settings().setQuitProtectionEnabled(false);
    window.show();

    EXPECT_TRUE(window.close());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(readFileBytes(recoveryFile()), R"({"version":5})");
    EXPECT_EQ(quitRequests, 1);
}

}  // namespace
}  // namespace jexo::desktop
