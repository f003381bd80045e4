#pragma once

// The operator window's part that keeps the event's recovery file current
// after each operator action. UI thread only; nothing here throws.

#include <QString>

namespace JexoWindows {

class MainWindow;

class WindowsOperatorHistoryController {
  public:
    explicit WindowsOperatorHistoryController(MainWindow* window) : window_(window) {}

    // Saves the event to the recovery file now. Refused (false, nothing
    // written, the unsaved mark kept) while edits are locked. A current
    // performance other than the remembered one forgets the remembered
    // position first. True clears the unsaved mark; false sets it and puts
    // the retry notice on the status line. Each attempt is a Recovery.Action
    // timing point.
    bool saveRecoveryAfterAction();

  private:
    MainWindow* window_;
};

}  // namespace JexoWindows
