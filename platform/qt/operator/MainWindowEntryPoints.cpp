// Entry points through which construction, the timers and closing reach the
// window's other concerns. Those concerns are not built yet; each entry point
// says in one line what it will do and does nothing meanwhile.

#include "platform/qt/operator/MainWindow.h"

namespace jexo::desktop {

// Reads the audience settings and applies them to the audience window.
void MainWindow::loadAudienceSettings() {}
// Fills the audience controls of the operator panel from the stored values.
void MainWindow::populateAudienceSettingsControls() {}
// Reads the eight keyboard shortcuts.
void MainWindow::loadShortcutSettings() {}

}  // namespace jexo::desktop
