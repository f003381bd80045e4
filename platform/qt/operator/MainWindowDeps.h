#pragma once

// Everything the operator window needs from the world outside it, handed in
// at construction: production fills it once in main, tests with scripted
// doubles. The window keeps the pointers; each must outlive the window.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/remote/RemoteQueueController.h"
#include "platform/qt/store/recovery/RecoveryLoad.h"

namespace jexo::desktop {

class AppWindow;
class DialogPresenter;
class DisplayProvider;
class MediaPlayer;
class DurationReader;
class FilePicker;
class MessageBoxService;
class ShellReveal;
class UiDispatcher;

struct MainWindowDeps {
    MessageBoxService* messageBoxes = nullptr;
    // Content dialogs shown over the window; null: the window makes its own
    // window-modal presenter.
    DialogPresenter* dialogs = nullptr;
    UiDispatcher* dispatcher = nullptr;
    // Shows a song's file in the file manager; null: the window asks the
    // desktop itself.
    ShellReveal* shellReveal = nullptr;
    // The displays the audience window chooses among; must be set.
    DisplayProvider* displays = nullptr;
    // Makes the performance player, once, during construction; must be set. May throw
    // MediaPlayerError, which ends the construction.
    std::function<std::unique_ptr<MediaPlayer>()> makeMediaPlayer;
    // Makes the filler tunes' player on their first play; empty: makeMediaPlayer. May throw
    // MediaPlayerError, which that play reports.
    std::function<std::unique_ptr<MediaPlayer>()> makeFillerPlayer;
    // Makes the audience window's app window; none: the audience window's own, on the screen.
    std::function<std::unique_ptr<AppWindow>()> makeAudienceAppWindow;
    // Folder and file pickers; null: the window makes its own QFileDialog
    // picker.
    FilePicker* filePicker = nullptr;
    // Reads the queued songs' durations on worker threads; shared, since a
    // read may outlive the window. Null: the window makes the libavformat
    // reader.
    std::shared_ptr<DurationReader> durationReader;
    // Ends the application once the window has closed for good, whatever
    // other top-level windows are still open.
    std::function<void()> quitApplication;
    // Called on the worker thread just before a library job does its work;
    // tests block in it to hold the job. Empty in production.
    std::function<void(LibraryJob)> beforeLibraryJob;
    // Opens a performance's media file off the UI thread (see MediaFileOpener); empty: the file
    // layer on the thread pool.
    std::function<void(std::string, std::function<void(std::string)>)> openMediaFile;
    // The steady clock of the playback timing; empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> steadyClock;
    RemoteListenDeps remoteListen;
    // The machine's IPv4 addresses the remote panel offers the guests; empty: the machine's own.
    std::function<std::vector<std::string>()> guestAddresses;
    // When set, the command buttons take their icons, the remote server starts, the audience
    // window is made and shows on its display, the queue's durations are read and the start-up
    // library load starts once the operator window has painted for the first time (the audience
    // window's OpenGL context, or libavformat's loading, alone costs more than the rest of the
    // start-up); otherwise at the end of construction.
    bool startOutputsAfterFirstPaint = false;
    // The previous event as loadEventRecovery({}) answers it, read ahead while Qt started; it
    // throws what the load threw. Empty: the window loads it itself.
    std::function<RecoveredEvent()> takeRecoveredEvent;
};

}  // namespace jexo::desktop
