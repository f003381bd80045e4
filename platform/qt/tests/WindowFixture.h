#pragma once

// The window fixture: an operator window built over a temporary data folder
// (its own LOCALAPPDATA), an injected settings path and scripted seams (fake
// displays, a fake app window for the audience window and a scripted player
// included: no test window opens libmpv or shows the audience window on a
// screen), with helpers to find controls by object name and read the stores
// back.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/commands/Commands.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/tests/AudienceTestSupport.h"
#include "platform/qt/tests/LibraryJobGate.h"
#include "platform/qt/tests/ScriptedMediaPlayer.h"
#include "platform/qt/tests/TestSupport.h"
#include "platform/qt/tests/WindowTestSupport.h"

namespace jexo::desktop::testing {

// Counts what the settings watch announces.
class WatchedMainWindow : public MainWindow {
  public:
    explicit WatchedMainWindow(MainWindowDeps deps) : MainWindow(std::move(deps)) {
        QObject::connect(&settings(), &SettingsController::fileChangedOutside, this,
                         [this](const ApplicationSettings& settings) {
                             ++appliedSettingsFiles;
                             lastAppliedSettings = settings;
                         });
    }

    void showAudienceNowPlaying(const QString& text, bool idle) override {
        audienceLine = text;
        audienceIdle = idle;
    }

    int appliedSettingsFiles = 0;
    QString audienceLine;
    bool audienceIdle = false;
    ApplicationSettings lastAppliedSettings;
};

class WindowTest : public StoreTest {
  protected:
    WindowTest();
    ~WindowTest() override;

    // Builds the window (without showing it); one per test.
    WatchedMainWindow& makeWindow();
    WatchedMainWindow& window() { return *window_; }
    // Destroys the window, as a test that outlives it needs.
    void destroyWindow();
    // Replaces the settings file by `bytes` as an edit made outside the
    // program, with a last-write time `secondsAhead` of now.
    void editSettingsFileOutside(const std::string& bytes, int secondsAhead);

    template <typename Control>
    Control* control(const char* objectName) {
        Control* found = window_->findChild<Control*>(QString::fromLatin1(objectName));
        EXPECT_NE(found, nullptr) << objectName;
        return found;
    }

    // The window's performance player, made by the default factory below.
    ScriptedMediaPlayer& player() {
        return dynamic_cast<ScriptedMediaPlayer&>(*window_->playback().player());
    }

    // The filler tunes' player, once their first play has made it and until the window shuts
    // down.
    ScriptedMediaPlayer& fillerPlayer() {
        return dynamic_cast<ScriptedMediaPlayer&>(*fillerPlayer_);
    }
    bool fillerPlayerMade() const { return fillerPlayer_ != nullptr; }

    // The recovery file's path, once every save handed to the file writer is
    // written and answered.
    std::string recoveryFile() const {
        settleWrites();
        return dataFile("event-recovery.json");
    }
    std::string media() const { return folder_.file("media"); }
    // A folder `name` in media() holding `count` empty video files named
    // "Artist - Song N.mp4".
    std::string folderWithSongs(const std::string& name, int count) const;

    ScriptedMessageBoxService boxes;
    ScriptedDialogPresenter dialogs;
    // Set before makeWindow, the window shows its real Qt dialogs instead.
    bool realDialogs = false;
    ScriptedShellReveal shellReveal;
    UiDispatcher dispatcher;
    LibraryJobGate libraryJobs;
    // One full-HD display unless the test lists others before makeWindow.
    FakeDisplays displays;
    // Makes the window's player; a ScriptedMediaPlayer unless the test sets another.
    std::function<std::unique_ptr<MediaPlayer>()> makePlayer = [] {
        return std::make_unique<ScriptedMediaPlayer>();
    };
    // Makes the filler tunes' player; a ScriptedMediaPlayer that opens at once unless the test
    // sets another.
    std::function<std::unique_ptr<MediaPlayer>()> makeFillerPlayer = [] {
        auto player = std::make_unique<ScriptedMediaPlayer>();
        player->setOpensAtOnce(true);
        return player;
    };
    // The audience window's app window, made with the window.
    FakeAppWindow* audienceAppWindow = nullptr;
    // Handed to the window as its file picker when set.
    FilePicker* filePicker = nullptr;
    // Handed to the window as its duration reader when set.
    std::shared_ptr<DurationReader> durationReader;
    // Handed to the window as its media opener and clock when set.
    std::function<void(std::string, std::function<void(std::string)>)> openMediaFile;
    std::function<std::chrono::steady_clock::time_point()> steadyClock;
    // The remote server listens only in tests about it, and then on loopback.
    RemoteListenDeps remoteListen{false, "127.0.0.1", true};
    // Handed to the window as the machine's addresses when set.
    std::function<std::vector<std::string>()> guestAddresses;
    // Handed to the window: its outputs start after its first paint.
    bool startOutputsAfterFirstPaint = false;
    int quitRequests = 0;

  private:
    std::unique_ptr<WatchedMainWindow> window_;
    MediaPlayer* fillerPlayer_ = nullptr;
};

}  // namespace jexo::desktop::testing
