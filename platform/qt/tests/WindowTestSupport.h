#pragma once

// Helpers of the tests that run the Qt event loop (offscreen), and scripted
// stand-ins for the dialogs a command waits on.

#include <QString>
#include <deque>
#include <functional>
#include <future>
#include <ostream>
#include <vector>

#include "platform/qt/system/DialogPresenter.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/ShellReveal.h"

// Lets a failed comparison of texts show the texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace jexo::desktop::testing {

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns
// whether it holds.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Waits until the file writer has written every save handed to it, their
// answers have run on the UI thread, and the writes those answers hand over
// are written.
void settleWrites();

// Holds the file writer in a job of its own until release() or the end of
// this object, so that the writes handed over meanwhile wait.
class HeldWriter {
  public:
    HeldWriter();
    ~HeldWriter() { release(); }
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;
    void release();

  private:
    std::promise<void> open_;
    bool released_ = false;
};

// Answers each box with the next scripted answer (Cancel, or Ok for an Ok-only
// box, once the script is used up) and keeps every request.
class ScriptedMessageBoxService : public MessageBoxService {
  public:
    MessageBoxAnswer show(const MessageBoxRequest& request) override;

    std::deque<MessageBoxAnswer> answers;
    std::vector<MessageBoxRequest> shown;
};

// Keeps every dialog open until the test answers it, so the test can change
// the event while a command waits. A dialog opened while `immediateAnswers`
// holds an answer is answered at once with it.
class ScriptedDialogPresenter : public DialogPresenter {
  public:
    void open(const ContentDialogRequest& request,
              std::function<void(ContentDialogResult)> finished) override;

    // Closes the oldest open dialog with `result`; false when none is open.
    bool answer(ContentDialogResult result);
    std::size_t openCount() const { return open_.size(); }

    std::deque<ContentDialogResult> immediateAnswers;
    bool failToOpen = false;
    std::vector<ContentDialogRequest> requests;

  private:
    std::deque<std::function<void(ContentDialogResult)>> open_;
};

// Answers every reveal at once with `shown` and keeps the paths asked for.
class ScriptedShellReveal : public ShellReveal {
  public:
    void showItem(const QString& filePath, std::function<void(bool shown)> finished) override {
        paths.push_back(filePath);
        finished(shown);
    }

    bool shown = true;
    std::vector<QString> paths;
};

}  // namespace jexo::desktop::testing
