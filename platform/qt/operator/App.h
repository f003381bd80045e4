#pragma once

// The application object: decides, in a fixed order, whether this process
// may run at all, and only then builds the operator window. Report-only runs
// (--capabilities, --diagnostic-dump) end before the data folder or the lock
// is touched; every refusal shows one message box and ends the launch before
// any recovery data has been opened. The single-instance lock is held from
// the launch until the App is destroyed.

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "platform/qt/operator/MainWindow.h"

namespace jexo::desktop {

class MessageBoxService;

enum class LaunchResult { Run, Exit };

struct AppDeps {
    // The whole command line, the arguments joined by single spaces.
    QString commandLine;
    // Makes the GUI application when the launch first needs it (to show a box
    // or the window); the steps before run without a display. Called at most
    // once; tests, whose application exists already, leave it empty.
    std::function<void()> startGui;
    MessageBoxService* messageBoxes = nullptr;
    // Called once the lock is held, before the GUI starts: what the window
    // reads from the data folder can be read meanwhile. Empty: nothing.
    std::function<void()> readAhead;
    // Builds the operator window once the lock is held.
    std::function<std::unique_ptr<MainWindow>()> makeWindow;
    // Prints one line for whoever started the program (its standard output);
    // empty: nothing is printed.
    std::function<void(const QString&)> printLine;
};

class App {
  public:
    explicit App(AppDeps deps);
    // Releases the window first, then the lock, so that a second copy can
    // never start while this one still has a window.
    ~App();

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The launch: start-up diagnostics and the crash filter, the report-only
    // runs (which print where their report went), the data folder, the
    // single-instance lock, then the operator window, shown. A window that
    // could not read the previous event (its startupFailure) is destroyed
    // unshown and one box names the file and the reason. Run: the caller
    // runs the event loop; Exit: it ends the process normally. Other
    // failures while building the window are not caught.
    LaunchResult OnLaunched();

    MainWindow* window() const { return window_.get(); }
    bool holdsLock() const { return lockFd_ >= 0; }

  private:
    // Shows one start-up box without an owner window.
    void showStartupBox(const QString& title, const QString& text, bool information);
    void startGui();
    // Tells whoever started a report-only run where its report went.
    void sayWhereReportWent(const std::string& path);

    AppDeps deps_;
    std::unique_ptr<MainWindow> window_;
    int lockFd_ = -1;
    int folderLockFd_ = -1;
    bool guiStarted_ = false;
};

}  // namespace jexo::desktop
