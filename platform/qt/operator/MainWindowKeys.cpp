// The window side of the keyboard: building the key handler over the window, its lists, its
// overlays, the operator panel's shortcut boxes and the audience window.

#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/commands/Commands.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_DiagnosticsPanel.h"
#include "ui_LibraryPanel.h"
#include "ui_MainWindow.h"
#include "ui_OperatorPanel.h"
#include "ui_RotationPanel.h"
#include "ui_SingerTabs.h"

namespace jexo::desktop {

void MainWindow::attachKeys() {
    Ui::MainWindow& ui = *ui_;
    KeyHandlerDeps keyDeps;
    keyDeps.window = this;
    Ui::OperatorPanel& panel = ui.operatorPanel->ui();
    keyDeps.shortcutBoxes = {
        panel.shortcutOpenLibraryBox,        panel.shortcutPlayPauseBox,
        panel.shortcutAudienceShowBox,       panel.shortcutAudienceNextDisplayBox,
        panel.shortcutAudienceFullScreenBox, panel.shortcutRebuildLibraryBox,
        panel.shortcutDiagnosticsBox,        panel.shortcutCloseOverlayBox};
    keyDeps.libraryOverlay = ui.libraryOverlay;
    keyDeps.operatorPanel = ui.operatorPanel;
    keyDeps.diagnosticsOverlay = ui.diagnosticsOverlay;
    keyDeps.searchBox = ui.libraryOverlay->ui().searchTextBox;
    QListWidget* rotation = ui.rotationPanel->ui().rotationList;
    keyDeps.rotationList = rotation;
    Ui::SingerTabs& tabs = ui.singerTabView->ui();
    keyDeps.searchingLists = {rotation, tabs.queueList, tabs.historyList};
    keyDeps.libraryResults = ui.libraryOverlay->ui().libraryResultsList;
    keyDeps.status = this;
    keyDeps.settings = settings_.get();
    keyDeps.dialogs = &dialogGate();
    keyDeps.overlays = overlays_.get();
    keyDeps.commands = commands_.get();
    keyDeps.lists = lists_.get();
    keyDeps.confirmQuit = [this] { confirmQuit(); };
    keyDeps.startStop = [this] { playback_->startStop(); };
    keyDeps.showAudience = [this] { showAudienceOutput(); };
    keyDeps.moveAudienceToNextDisplay = [this] { moveAudienceToNextDisplay(); };
    keyDeps.toggleAudienceFullScreen = [this] { toggleAudienceFullScreen(); };
    keyDeps.rebuildLibrary = [this] { library_->rebuildIndex(); };
    keyDeps.audienceWindow = [this]() -> const QWidget* { return audienceWindow_.get(); };
    keys_ = std::make_unique<KeyHandler>(std::move(keyDeps));
}

void MainWindow::loadShortcutSettings() { keys_->loadShortcutSettings(); }

}  // namespace jexo::desktop
