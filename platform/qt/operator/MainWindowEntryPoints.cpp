// Entry points through which construction, the timers and closing reach the
// window's other concerns. Those concerns are not built yet; each entry point
// says in one line what it will do and does nothing meanwhile.

#include "platform/qt/operator/MainWindow.h"

namespace JexoWindows {

// Captions the session-recording button after the recording state.
void MainWindow::updateRecordSessionButton() {}
// Reads the operator preferences from the settings file and local settings.
void MainWindow::loadOperatorPreferences() {}
// Re-applies the theme brushes when the system theme changes.
void MainWindow::attachThemeHandlers() {}
// Applies the operator theme mode to the window.
void MainWindow::applyOperatorThemeMode() {}
// Rebuilds the diagnostics report text.
void MainWindow::refreshDiagnosticsReport() {}
// Reads the audience settings and applies them to the audience window.
void MainWindow::loadAudienceSettings() {}
// Fills the audience controls of the operator panel from the stored values.
void MainWindow::populateAudienceSettingsControls() {}
// Reads the eight keyboard shortcuts.
void MainWindow::loadShortcutSettings() {}
// Moves the position display and the lyrics on with the player.
void MainWindow::refreshPlaybackPosition() {}
// Opens the current performance's media and plays it.
void MainWindow::loadCurrentAndPlay() {}
// Puts a settings file changed outside the program in force.
void MainWindow::applyChangedSettingsFile(ApplicationSettings) {}
// Stops playback and the player's handlers.
void MainWindow::shutdownPlayback() {}
// Stops the performance player and unloads its media; the performance stays
// current.
void MainWindow::stopPlayback() {}

}  // namespace JexoWindows
