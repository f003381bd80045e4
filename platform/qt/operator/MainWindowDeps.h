#pragma once

// Everything the operator window needs from the world outside it, handed in
// at construction: production fills it once in main, tests with scripted
// doubles. The window keeps the pointers; each must outlive the window.

#include <functional>

namespace JexoWindows {

class DialogPresenter;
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
    // Ends the application once the window has closed for good, whatever
    // other top-level windows are still open.
    std::function<void()> quitApplication;
};

}  // namespace JexoWindows
