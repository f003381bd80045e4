// Entry points through which construction, the timers and closing reach the
// window's other concerns. Those concerns are not built yet; each entry point
// says in one line what it will do and does nothing meanwhile.

#include "platform/qt/operator/MainWindow.h"

namespace jexo::desktop {

// Captions the session-recording button after the recording state.
void MainWindow::updateRecordSessionButton() {}
// Re-applies the theme brushes when the system theme changes.
void MainWindow::attachThemeHandlers() {}
// Applies the operator theme mode to the window.
void MainWindow::applyOperatorThemeMode() {}
// Rebuilds the diagnostics report text.
void MainWindow::refreshDiagnosticsReport() {}

}  // namespace jexo::desktop
