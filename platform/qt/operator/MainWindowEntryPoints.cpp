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
// Reads the remote server's on/off flag and port.
void MainWindow::loadRemoteServerSettings() {}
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
// Shows the remote server's state and request log.
void MainWindow::refreshRemoteStatusPanel() {}
// Starts the remote queue server on its port.
void MainWindow::startRemoteServer() {}
// Stops the remote queue server.
void MainWindow::stopRemoteServer() {}
// Puts a settings file changed outside the program in force.
void MainWindow::applyChangedSettingsFile(ApplicationSettings) {}
// Ends the current performance and moves its singer to the bottom of the
// rotation as an undoable step.
void MainWindow::completeCurrentPerformance(const QString&) {}
// Makes the next eligible singer's first queued song current.
bool MainWindow::loadNextSingerFromRotation() {
    setStatus(QStringLiteral("No eligible singer has a queued song."));
    return false;
}
// Stops the filler tunes before a performance plays.
void MainWindow::stopFillerForPerformance() {}

}  // namespace JexoWindows
