/*
 * Drives the desktop launch through App::OnLaunched with every outside effect injected: message
 * boxes and printed lines are recorded, windows come from a counting factory, and the previous
 * event can be read ahead through one RecoveryReadAhead. Each launch runs in a private working
 * folder, where report-only runs write into work/logs, while the data folder, its lock and its
 * recovery files sit under the fixture's store folder. Table-driven cases reset the shared records
 * (boxes, printed lines, data folder, logs) before each launch, because launch replaces app_ each
 * time. The checks cover refused starts, the single-instance lock, report-only runs, unreadable
 * recovery files and removal of stale writer temporaries.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/base/PosixFile.h"
#include "platform/qt/operator/App.h"
#include "platform/qt/operator/LaunchSteps.h"
#include "platform/qt/operator/RecoveryReadAhead.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using testing::ScopedEnvironment;
using testing::writeFileBytes;

// Runs the launch in a working folder of its own (where the reports go).
class AppTest : public testing::StoreTest {
  protected:
    // The current folder is process-wide, so the constructor saves it for the destructor to put
    // back. Reports then land in <store>/work/logs, which is where reports() looks.
    AppTest() : previousFolder_(std::filesystem::current_path()) {
        std::filesystem::create_directories(folder_.file("work"));
        std::filesystem::current_path(folder_.file("work"));
    }
    // Any built window is set so it can go without a prompt (quit protection off, edits locked)
    // before app_ is destroyed. The app is destroyed before the working folder is restored.
    ~AppTest() override {
        if (app_ && app_->window() != nullptr) {
            app_->window()->settings().setQuitProtectionEnabled(false);
            app_->window()->session().setEditsLocked(true);
        }
        app_.reset();
        std::filesystem::current_path(previousFolder_);
    }

    // With `readAhead` the previous event is read while the launch goes on,
    // as the program reads it.
    LaunchResult launch(const QString& arguments = {}, bool readAhead = false) {
        AppDeps deps;
        // The read is started on the fixture's own RecoveryReadAhead, and the window factory below
        // takes the result from that same object. Both halves are wired only when readAhead is
        // set.
        if (readAhead) deps.readAhead = [this] { recoveryRead_.start(); };
        // Every launch carries --no-crash-dumps ahead of the test's own arguments. With none, the
        // line ends in a space.
        deps.commandLine = QStringLiteral("jexo --no-crash-dumps ") + arguments;
        deps.messageBoxes = &boxes;
        deps.printLine = [this](const QString& line) { printed.push_back(line); };
        // windowsMade counts factory calls, so a refused launch can be checked to have built no
        // window at all.
        deps.makeWindow = [this, readAhead] {
            ++windowsMade;
            MainWindowDeps windowDeps;
            windowDeps.messageBoxes = &boxes;
            windowDeps.dialogs = &dialogs;
            windowDeps.dispatcher = &dispatcher;
            windowDeps.displays = &displays;
            windowDeps.makeMediaPlayer = [] {
                return std::make_unique<testing::ScriptedMediaPlayer>();
            };
            windowDeps.makeAudienceAppWindow = [] {
                return std::make_unique<testing::FakeAppWindow>();
            };
            if (readAhead) {
                windowDeps.takeRecoveredEvent = [this] { return recoveryRead_.take(); };
            }
            return std::make_unique<MainWindow>(std::move(windowDeps));
        };
        // The new App is built before the assignment destroys the previous one, and OnLaunched
        // runs only afterwards. The previous launch's App is therefore gone before this launch
        // starts.
        app_ = std::make_unique<App>(std::move(deps));
        return app_->OnLaunched();
    }

    std::vector<std::string> reports() const { return folder_.entries("work/logs"); }
    std::string lockFile() const { return dataFile("event-recovery.lock"); }

    // These records live across launches; tests that launch more than once clear boxes.shown and
    // printed themselves.
    testing::ScriptedMessageBoxService boxes;
    testing::ScriptedDialogPresenter dialogs;
    UiDispatcher dispatcher;
    testing::FakeDisplays displays;
    std::vector<QString> printed;
    // windowsMade is never reset. The refusal loop relies on no case building a window, so it
    // stays at 0.
    int windowsMade = 0;
    std::unique_ptr<App> app_;

  private:
    std::filesystem::path previousFolder_;
    // Shared by the readAhead start in the deps and the window's takeRecoveredEvent.
    RecoveryReadAhead recoveryRead_;
};

// Every refusal shows exactly one box and builds no window.
TEST_F(AppTest, RefusedLaunches) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString title;
        QString text;
        MessageBoxIcon icon;
    };
    // -1 means this case opened no descriptor, so there is none to close after its launch.
    int heldLock = -1;
    const QString couldNotStart = QStringLiteral("Jexo could not start safely");
    const Case cases[] = {
        {"lock held by another copy",
         [&] {
             // The data folder must exist for the open below to create the lock file in it.
             std::filesystem::create_directories(dataFolder());
             // A second open file description of the same file: its flock
             // conflicts with the launch's as another process's would.
             heldLock = ::open(lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             // A failed ASSERT here returns only from this lambda, not from the test.
             ASSERT_EQ(::flock(heldLock, LOCK_EX | LOCK_NB), 0);
         },
         QStringLiteral("Jexo is already running"),
         QStringLiteral("Jexo is already open for this user account. Use the existing window "
                        "so two copies cannot overwrite the same live event."),
         MessageBoxIcon::Information},
        {"folder in the lock's place", [&] { std::filesystem::create_directories(lockFile()); },
         couldNotStart,
         QStringLiteral("Jexo could not acquire its event-state safety lock and will close "
                        "without opening recovery data."),
         MessageBoxIcon::Error},
        {"link in the lock's place",
         [&] {
             // The lock path becomes a symlink to an ordinary file, so only its being a link, not
             // its target, can cause the refusal.
             std::filesystem::create_directories(dataFolder());
             writeFileBytes(folder_.file("elsewhere"), "");
             std::filesystem::create_symlink(folder_.file("elsewhere"), lockFile());
         },
         couldNotStart,
         QStringLiteral("Jexo's event-state safety lock is not a regular file. It was left "
                        "untouched and Jexo will close safely."),
         MessageBoxIcon::Error},
        {"data folder is a link",
         [&] {
             // The data root is created for real, while the data folder itself is a directory
             // symlink into "real". The check after the loop shows that nothing was created
             // through the link.
             std::filesystem::create_directories(folder_.file("real"));
             std::filesystem::create_directories(folder_.file("Orvelle"));
             std::filesystem::create_directory_symlink(folder_.file("real"), dataFolder());
         },
         couldNotStart,
         QStringLiteral("Jexo could not create its protected event-state folder and will close "
                        "without changing recovery data."),
         MessageBoxIcon::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // std::filesystem::remove_all removes symlinks without following them, so "elsewhere" and
        // "real" survive across cases.
        std::filesystem::remove_all(folder_.file("Orvelle"));
        boxes.shown.clear();
        c.prepare();

        EXPECT_EQ(launch(), LaunchResult::Exit);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].title, c.title);
        EXPECT_EQ(boxes.shown[0].text, c.text);
        EXPECT_EQ(boxes.shown[0].icon, c.icon);
        // No window exists yet, so each refusal box has no owner.
        EXPECT_EQ(boxes.shown[0].owner, nullptr);
        EXPECT_EQ(windowsMade, 0);
        EXPECT_FALSE(app_->holdsLock());
        // Closing the descriptor drops its flock, so the next case does not meet a lock that is
        // still held.
        if (heldLock >= 0) ::close(heldLock);
        heldLock = -1;
    }
    // The link was left where it was.
    EXPECT_FALSE(std::filesystem::exists(folder_.file("real/event-recovery.lock")));
}

TEST_F(AppTest, LaunchWithoutAnyDataRootShowsTheFolderMissingBox) {
    // With LOCALAPPDATA empty and XDG_DATA_HOME and HOME given no value, the launch has no root
    // from which to build the data folder.
    const ScopedEnvironment local("LOCALAPPDATA", std::string());
    const ScopedEnvironment xdg("XDG_DATA_HOME", std::nullopt);
    const ScopedEnvironment home("HOME", std::nullopt);

    EXPECT_EQ(launch(), LaunchResult::Exit);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("Jexo could not locate its protected event-state folder and will "
                             "close without opening recovery data."));
    EXPECT_EQ(windowsMade, 0);
}

TEST_F(AppTest, LaunchHoldsTheLockUntilTheAppGoes) {
    // A lock file left behind by a crashed run does not block the start.
    writeFileBytes(lockFile(), "");

    EXPECT_EQ(launch(), LaunchResult::Run);
    EXPECT_EQ(windowsMade, 1);
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_NE(app_->window(), nullptr);
    EXPECT_TRUE(app_->window()->isVisible());

    // The probe's own open file description conflicts with the App's flock while the App lives.
    // O_CREAT is not needed because the stale file already exists.
    const int probe = ::open(lockFile().c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    // Edits are locked before the reset, as the fixture's destructor does, so destroying the App
    // can close the window.
    app_->window()->session().setEditsLocked(true);
    app_.reset();
    // Once the App is gone, its lock is released and the probe can take it.
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
}

// A lock file deleted or replaced while a copy runs does not let a second
// copy in: the running copy holds the data folder's lock too.
TEST_F(AppTest, ALockFileDeletedOrReplacedStillKeepsASecondCopyOut) {
    std::filesystem::create_directories(dataFolder());
    const std::pair<const char*, std::function<void()>> tamperings[] = {
        {"deleted", [&] { std::filesystem::remove(lockFile()); }},
        {"replaced",
         [&] {
             std::filesystem::remove(lockFile());
             writeFileBytes(lockFile(), "");
         }},
    };
    for (const auto& [name, tamper] : tamperings) {
        SCOPED_TRACE(name);
        // A Held result carries two descriptors, fd on the lock file and folderFd on the data
        // folder, and the running copy keeps both open through the tampering.
        const SingleInstanceLock running = takeSingleInstanceLock(dataFolder());
        ASSERT_EQ(running.status, LockStatus::Held);
        tamper();
        // Although the lock file is gone or is a fresh inode, the folder lock still refuses the
        // second taker. A refusal carries no lock descriptor (fd is -1).
        const SingleInstanceLock second = takeSingleInstanceLock(dataFolder());
        EXPECT_EQ(second.status, LockStatus::AlreadyRunning);
        EXPECT_EQ(second.fd, -1);

        ::close(running.folderFd);
        ::close(running.fd);
        // Closing both of the running copy's descriptors frees the folder again. This also leaves
        // the next tampering case starting clean.
        const SingleInstanceLock next = takeSingleInstanceLock(dataFolder());
        EXPECT_EQ(next.status, LockStatus::Held);
        ::close(next.folderFd);
        ::close(next.fd);
    }
}

// The report-only runs write their report and end before the data folder.
TEST_F(AppTest, ReportOnlyRunsNeverTouchTheDataFolder) {
    struct Case {
        const char* arguments;
        const char* reportPrefix;
    };
    // When both flags are given, only the capabilities report is written.
    const Case cases[] = {{"--capabilities", "jexo-capabilities-"},
                          {"--diagnostic-dump", "jexo-diagnostics-"},
                          {"--diagnostic-dump --capabilities", "jexo-capabilities-"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The logs folder is emptied first, so exactly one new entry means exactly one report from
        // this run.
        std::filesystem::remove_all(folder_.file("work/logs"));
        printed.clear();
        EXPECT_EQ(launch(QString::fromLatin1(c.arguments)), LaunchResult::Exit);
        const std::vector<std::string> written = reports();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_TRUE(written[0].starts_with(c.reportPrefix)) << written[0];
        // Whoever asked for it is told where it went.
        EXPECT_EQ(printed, std::vector<QString>{
                               QStringLiteral("Jexo wrote its report to ") +
                               QString::fromStdString(folder_.file("work/logs/") + written[0])});
        // The data root was never created, so the run ended before any data-folder work.
        EXPECT_FALSE(std::filesystem::exists(folder_.file("Orvelle")));
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(windowsMade, 0);
    }
}

TEST_F(AppTest, AReportThatCannotBeWrittenIsSaidSo) {
    // A file where the logs folder should be: nothing can be written there.
    writeFileBytes(folder_.file("work/logs"), "not a folder");
    EXPECT_EQ(launch(QStringLiteral("--capabilities")), LaunchResult::Exit);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed[0].startsWith(QStringLiteral("Jexo could not write its report to ") +
                                      QString::fromStdString(folder_.file("work/logs/"))))
        << printed[0].toStdString();
}

// Real file calls, except for the primary recovery file: it cannot be opened
// (as a file without read permission, which even root meets here), or memory
// runs out while it is read.
class UnreadableRecovery : public jexo::core::PosixFileCalls {
  public:
    UnreadableRecovery(std::string path, bool outOfMemory)
        : path_(std::move(path)), outOfMemory_(outOfMemory) {}

    int open(const char* path, int flags, mode_t mode) override {
        // Paths are compared as strings (the const char* against path_). Any other file goes to
        // the real call.
        if (path != path_) return PosixFileCalls::open(path, flags, mode);
        if (!outOfMemory_) {
            // Failing with EACCES yields the reason "Permission denied" that the test expects in
            // the box.
            errno = EACCES;
            return -1;
        }
        // In the out-of-memory mode the open really succeeds, and its descriptor is remembered so
        // that only reads of this file throw.
        primaryFd_ = PosixFileCalls::open(path, flags, mode);
        return primaryFd_;
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        if (fd == primaryFd_) throw std::bad_alloc();
        return PosixFileCalls::read(fd, buffer, size);
    }

  private:
    std::string path_;
    bool outOfMemory_;
    // -1 matches no real descriptor, so no read throws until the primary file has been opened.
    int primaryFd_ = -1;
};

// A recovery file that cannot be read is no damaged file: the start names it
// and the reason in one box and ends, and every file stays as it was.
TEST_F(AppTest, ARecoveryFileThatCannotBeReadEndsTheStartWithABox) {
    struct Case {
        const char* name;
        bool outOfMemory;
        bool readAhead;
        QString reason;
    };
    const Case cases[] = {
        {"no permission", false, false,
         QStringLiteral("Could not read ") + QString::fromStdString(eventRecoveryPath()) +
             QStringLiteral(": Permission denied.")},
        {"out of memory", true, false,
         QStringLiteral("There was not enough memory to read ") +
             QString::fromStdString(eventRecoveryPath()) + QStringLiteral(".")},
        {"no permission, read ahead", false, true,
         QStringLiteral("Could not read ") + QString::fromStdString(eventRecoveryPath()) +
             QStringLiteral(": Permission denied.")},
        {"out of memory, read ahead", true, true,
         QStringLiteral("There was not enough memory to read ") +
             QString::fromStdString(eventRecoveryPath()) + QStringLiteral(".")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh data folder holding a recovery file and its backup with
        // known bytes, so any change made by the launch would show.
        std::filesystem::remove_all(dataFolder());
        writeFileBytes(dataFile("event-recovery.json"), "{\"version\":4}");
        writeFileBytes(dataFile("event-recovery.json.bak"), "the backup");
        boxes.shown.clear();
        // One fake per case, so primaryFd_ never carries over from an earlier launch.
        UnreadableRecovery calls(eventRecoveryPath(), c.outOfMemory);
        {
            // The fake calls are in force only inside this block. The byte checks below run after
            // the block has ended.
            const jexo::core::ScopedFileCalls scope(calls);
            EXPECT_EQ(launch({}, c.readAhead), LaunchResult::Exit);
        }
        // With or without read-ahead, the failed read ends the start before any window is built.
        EXPECT_EQ(app_->window(), nullptr);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Jexo could not start safely"));
        EXPECT_EQ(boxes.shown[0].text,
                  QStringLiteral("Jexo could not read its event recovery file and will close "
                                 "without changing it. ") +
                      c.reason +
                      QStringLiteral(" Fix its permissions or move it away, then start Jexo "
                                     "again."));
        EXPECT_EQ(boxes.shown[0].icon, MessageBoxIcon::Error);
        EXPECT_EQ(testing::readFileBytes(dataFile("event-recovery.json")), "{\"version\":4}");
        EXPECT_EQ(testing::readFileBytes(dataFile("event-recovery.json.bak")), "the backup");
        // The folder ends with exactly the two files and the lock, so nothing was renamed,
        // quarantined or rewritten beside them.
        EXPECT_EQ(folder_.entries("Orvelle/Jexo"),
                  (std::vector<std::string>{"event-recovery.json", "event-recovery.json.bak",
                                            "event-recovery.lock"}));
    }
}

TEST(LaunchStepsTest, WriterTemporaryNames) {
    struct Case {
        const char* name;
        bool temporary;
    };
    // The table expects a known base name, then .write-tmp or .copy-tmp with five all-digit
    // dot-separated fields: four, six, an empty field or a trailing letter are rejected.
    // media-index-cache.tsv instead takes .tmp with two numbers, and an unknown base such as
    // notes.txt never counts.
    const Case cases[] = {
        {"event-recovery.json.write-tmp.4242.4243.1700000000123.7.0", true},
        {"event-recovery.json.bak.copy-tmp.1.2.3.4.5", true},
        {"local-settings.json.write-tmp.1.2.3.4.63", true},
        {"jexo.json.write-tmp.1.2.3.4.5", true},
        {"media-index-cache.tsv.tmp.987654321.12345678901234567890", true},
        {"event-recovery.json", false},
        {"event-recovery.json.write-tmp.1.2.3.4", false},
        {"event-recovery.json.write-tmp.1.2.3.4.5.6", false},
        {"event-recovery.json.write-tmp.1.2.3.4.5x", false},
        {"event-recovery.json.write-tmp..1.2.3.4", false},
        {"event-recovery.json.archived.1.2.3.4.5", false},
        {"event-recovery.corrupt-17000000000001234.json", false},
        {"notes.txt.write-tmp.1.2.3.4.5", false},
        {"media-index-cache.tsv.tmp.1", false},
        {"media-index-cache.tsv.write-tmp.1.2.3.4.5", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWriterTemporaryName(c.name), c.temporary) << c.name;
    }
}

TEST_F(AppTest, LaunchRemovesOnlyTheWritersStaleTemporaries) {
    const char* const stale[] = {"event-recovery.json.write-tmp.11.12.13.14.0",
                                 "event-recovery.json.bak.copy-tmp.11.12.13.15.0",
                                 "media-index-cache.tsv.tmp.1234.5678"};
    // Names that the rules above accept, which the launch should delete.
    for (const char* name : stale) writeFileBytes(dataFile(name), "half a save");
    // These are look-alikes the rules reject: an archived copy, a corrupt-file name and an unknown
    // base name.
    const char* const kept[] = {"event-recovery.json.archived.11.12.13.16.0",
                                "event-recovery.corrupt-123.json", "my-notes.write-tmp.1.2.3.4.5"};
    for (const char* name : kept) writeFileBytes(dataFile(name), "keep me");
    // Only regular files directly in the data folder count.
    std::filesystem::create_directories(dataFile("jexo.json.write-tmp.1.2.3.4.5"));
    writeFileBytes(dataFile("recovery-archives/event-recovery.json.write-tmp.1.2.3.4.5"), "x");

    ASSERT_EQ(launch(), LaunchResult::Run);
    for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(dataFile(name))) << name;
    for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(dataFile(name))) << name;
    EXPECT_TRUE(std::filesystem::is_directory(dataFile("jexo.json.write-tmp.1.2.3.4.5")));
    EXPECT_TRUE(std::filesystem::exists(
        dataFile("recovery-archives/event-recovery.json.write-tmp.1.2.3.4.5")));
}

}  // namespace
}  // namespace jexo::desktop
