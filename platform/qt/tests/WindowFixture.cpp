#include "platform/qt/tests/WindowFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <filesystem>

#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/system/BackgroundPool.h"
#include "platform/qt/system/OrderedWriter.h"

namespace jexo::desktop::testing {

WindowTest::WindowTest() { displays.displays = {fakeDisplay(1, 0, 0, 1920, 1080, true)}; }

namespace {

// Lets background work still running (library jobs, duration batches) finish
// and hand its results back, so that no job outlives the gate and the
// dispatcher it uses and no coroutine is left waiting for the UI thread.
// A result handed back may start further work, hence the rounds.
void settleBackgroundWork(LibraryJobGate& libraryJobs) {
    for (int round = 0; round < 4; ++round) {
        libraryJobs.releaseAll();
        libraryReaderPool()->waitForDone();
        fileWriter().drain();
        libraryBackgroundPool()->waitForDone();
        backgroundPool()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
}

}  // namespace

WindowTest::~WindowTest() {
    settleBackgroundWork(libraryJobs);
    if (!window_) return;
    // Tearing down must not stop on a closing question.
    window_->settings().setQuitProtectionEnabled(false);
    window_->session().setEditsLocked(true);
    window_.reset();
    settleBackgroundWork(libraryJobs);
}

void WindowTest::destroyWindow() {
    if (!window_) return;
    window_->settings().setQuitProtectionEnabled(false);
    window_->session().setEditsLocked(true);
    window_.reset();
    fillerPlayer_ = nullptr;
    // The program drains the writer before it ends; a test that clears the
    // data folder next must not have a settings write land in the new one.
    fileWriter().drain();
}

std::string WindowTest::folderWithSongs(const std::string& name, int count) const {
    const std::string folder = media() + "/" + name;
    std::filesystem::create_directories(folder);
    for (int n = 1; n <= count; ++n) {
        writeFileBytes(folder + "/Artist - Song " + std::to_string(n) + ".mp4", "");
    }
    return folder;
}

void WindowTest::editSettingsFileOutside(const std::string& bytes, int secondsAhead) {
    // After the program's own saves, which would otherwise write over it.
    settleWrites();
    const std::string path = dataFile("jexo.json");
    writeFileBytes(path, bytes);
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += secondsAhead;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

WatchedMainWindow& WindowTest::makeWindow() {
    MainWindowDeps deps;
    deps.messageBoxes = &boxes;
    deps.dialogs = realDialogs ? nullptr : &dialogs;
    deps.dispatcher = &dispatcher;
    deps.shellReveal = &shellReveal;
    deps.displays = &displays;
    deps.makeMediaPlayer = makePlayer;
    deps.makeFillerPlayer = [this] {
        auto made = makeFillerPlayer();
        fillerPlayer_ = made.get();
        return made;
    };
    deps.makeAudienceAppWindow = [this] {
        auto made = std::make_unique<FakeAppWindow>();
        audienceAppWindow = made.get();
        return made;
    };
    deps.filePicker = filePicker;
    deps.quitApplication = [this] { ++quitRequests; };
    deps.beforeLibraryJob = libraryJobs.hook();
    deps.durationReader = durationReader;
    deps.openMediaFile = openMediaFile;
    deps.steadyClock = steadyClock;
    deps.remoteListen = remoteListen;
    deps.guestAddresses = guestAddresses;
    deps.startOutputsAfterFirstPaint = startOutputsAfterFirstPaint;
    window_ = std::make_unique<WatchedMainWindow>(std::move(deps));
    return *window_;
}

}  // namespace jexo::desktop::testing
