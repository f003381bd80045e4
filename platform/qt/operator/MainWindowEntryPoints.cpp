// Entry points through which construction, the timers and closing reach the
// window's other concerns. Those concerns are not built yet; each entry point
// says in one line what it will do and does nothing meanwhile.

#include "platform/qt/operator/MainWindow.h"

namespace JexoWindows {

// Reads the filler playlists, mode, volume, shuffle flag and index.
void MainWindow::loadFillerSettings() {}
// Shows the filler tunes' state on the filler panel.
void MainWindow::refreshFillerStatus() {}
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
// After a live performance: starts the filler tunes when the playlist has a
// track and the filler mode is "between" or "continuous".
void MainWindow::startFillerTunesBetweenSingers() {}
// Puts a settings file changed outside the program in force.
void MainWindow::applyChangedSettingsFile(ApplicationSettings) {}
// Stops the filler tunes.
void MainWindow::stopFiller() {}
// Pauses the filler tunes, keeping their place, while a performance plays.
void MainWindow::stopFillerForPerformance() {}
// Gives the filler tunes their fresh state (one empty "Default" playlist,
// manual mode, index 0, volume 0.45, no shuffle) and saves it.
void MainWindow::resetFillerTunes() {}

}  // namespace JexoWindows
