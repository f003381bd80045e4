#pragma once

// File and folder pickers over a window, opened without a nested event loop.
// The command that asks awaits the choice as a coroutine; everything else
// keeps running meanwhile, so the command must check the event again after
// the wait.

#include <QString>
#include <coroutine>
#include <functional>
#include <optional>

class QWidget;

namespace JexoWindows {

class FilePicker {
  public:
    virtual ~FilePicker() = default;
    // Opens a folder picker over `owner` and returns at once; `finished` runs
    // exactly once on the UI thread with the chosen folder's path, or nothing
    // when the operator cancelled, possibly before pickFolder returns. Throws
    // when the picker cannot be created or shown, and then never calls
    // `finished`.
    virtual void pickFolder(QWidget* owner,
                            std::function<void(std::optional<QString>)> finished) = 0;
};

// The production picker: a window-modal QFileDialog for existing folders,
// deleted once it has closed.
class QtFilePicker : public FilePicker {
  public:
    void pickFolder(QWidget* owner, std::function<void(std::optional<QString>)> finished) override;
};

// Awaiting it shows the folder picker and continues, on the UI thread, with
// the chosen path (nothing when cancelled). A failure to open is rethrown at
// the await.
class FolderPickAwaiter {
  public:
    FolderPickAwaiter(FilePicker& picker, QWidget* owner) : picker_(picker), owner_(owner) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle);
    std::optional<QString> await_resume() { return std::move(result_); }

  private:
    FilePicker& picker_;
    QWidget* owner_;
    std::optional<QString> result_;
    bool opening_ = false;
    bool answeredWhileOpening_ = false;
};

inline FolderPickAwaiter pickFolder(FilePicker& picker, QWidget* owner) {
    return FolderPickAwaiter(picker, owner);
}

}  // namespace JexoWindows
