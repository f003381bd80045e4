// The window's side of the settings: building the settings and the overlays
// over the window's widgets, and what the window takes from the stored
// settings for the event at start-up.

#include <QSlider>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "platform/qt/operator/MainWindow.h"
#include "ui_DiagnosticsPanel.h"
#include "ui_LibraryPanel.h"
#include "ui_MainWindow.h"
#include "ui_OperatorPanel.h"
#include "ui_RemotePanel.h"
#include "ui_StagePanel.h"

namespace jexo::desktop {
namespace {

int volumeSliderValue(double volume) { return static_cast<int>(std::lround(volume * 100.0)); }

}  // namespace

void MainWindow::attachSettingsAndOverlays() {
    Ui::MainWindow& ui = *ui_;
    Ui::OperatorPanel& settingsPanel = ui.operatorPanel->ui();
    SettingsDeps settings;
    settings.volumeSlider = ui.stagePanel->ui().volumeSlider;
    settings.commonWordLimitBox = settingsPanel.commonWordLimitBox;
    settings.remoteServer = [this] {
        return RemoteServerPreference{remoteQueue().enabled(), remoteQueue().port()};
    };
    settings.audienceWindowExists = [this] { return audienceWindowExists(); };
    settings.loadAudienceSettings = [this] { loadAudienceSettings(); };
    settings_ = std::make_unique<SettingsController>(session_, timings_, std::move(settings));

    OverlayWidgets widgets;
    widgets.root = ui.rootElement;
    widgets.libraryOverlay = ui.libraryOverlay;
    widgets.secondaryOverlay = ui.secondaryOverlay;
    widgets.diagnosticsOverlay = ui.diagnosticsOverlay;
    widgets.operatorPanel = ui.operatorPanel;
    widgets.operatorPanelBox = settingsPanel.operatorPanelBox;
    widgets.operatorPanelSections = settingsPanel.operatorPanelSections;
    widgets.diagnosticsTabView = ui.diagnosticsOverlay->ui().diagnosticsTabView;
    widgets.openLibraryButton = ui.openLibraryButton;
    widgets.openSecondaryOverlayButton = ui.openSecondaryOverlayButton;
    widgets.openDiagnosticsButton = ui.openDiagnosticsButton;
    widgets.openPanelButton = ui.openPanelButton;
    widgets.mediaFolderUnavailableAction = ui.mediaFolderUnavailableAction;
    widgets.closePanelButton = ui.secondaryOverlay->ui().closePanelButton;
    widgets.closeLibraryOverlayButton = ui.libraryOverlay->ui().closeLibraryOverlayButton;
    widgets.closeOperatorPanelButton = settingsPanel.closeOperatorPanelButton;
    widgets.closeDiagnosticsOverlayButton =
        ui.diagnosticsOverlay->ui().closeDiagnosticsOverlayButton;
    widgets.searchTextBox = ui.libraryOverlay->ui().searchTextBox;
    QWidget* const sectionFocus[kOperatorPanelSections] = {
        settingsPanel.fontSizeBox, settingsPanel.chooseMediaFolderButton,
        settingsPanel.startStopSafetySwitch, settingsPanel.audienceBrandText,
        settingsPanel.closeOperatorPanelButton};
    std::copy(std::begin(sectionFocus), std::end(sectionFocus), widgets.sectionFocus);
    OverlayActions actions;
    actions.updateCommandAvailability = [this] { updateCommandAvailability(); };
    actions.refreshDiagnosticsReport = [this] { refreshDiagnosticsReport(); };
    actions.populateAudienceSettingsControls = [this] { populateAudienceSettingsControls(); };
    actions.refreshMediaFolderSummary = [this] { refreshMediaFolderSummary(); };
    actions.isMediaFolderUnavailable = [this] { return isMediaFolderUnavailable(); };
    overlays_ = std::make_unique<OverlayController>(widgets, std::move(actions), *this, timings_);
    overlays_->attach(this);
}

void MainWindow::takeStoredFolderAndVolume(const std::optional<ApplicationSettings>& file) {
    const std::string folder = preferredMediaFolder(file ? file->mediaFolder : std::string());
    if (isAcceptableMediaFolder(folder)) session_.setMediaFolder(folder);
    if (const std::optional<double> volume = storedMusicVolume(file)) {
        session_.model().setMusicVolume(*volume);
    }
}

void MainWindow::applyStartupMusicVolume(const std::optional<ApplicationSettings>& file) {
    if (const std::optional<double> volume = storedMusicVolume(file)) {
        session_.model().setMusicVolume(*volume);
    }
    playback_->applyEventVolume();
    ui_->stagePanel->ui().volumeSlider->setValue(volumeSliderValue(session_.model().musicVolume()));
}

}  // namespace jexo::desktop
