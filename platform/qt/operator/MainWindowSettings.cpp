// The window's side of the settings: building the settings and the overlays
// over the window's widgets, and what the window takes from the stored
// settings for the event at start-up.

#include <QSlider>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

int volumeSliderValue(double volume) { return static_cast<int>(std::lround(volume * 100.0)); }

}  // namespace

void MainWindow::attachSettingsAndOverlays() {
    SettingsDeps settings;
    settings.volumeSlider = ui_->volumeSlider;
    settings.commonWordLimitBox = ui_->commonWordLimitBox;
    settings.remoteServer = [this] {
        return RemoteServerPreference{remoteQueue().enabled(), remoteQueue().port()};
    };
    settings.audienceWindowExists = [this] { return audienceWindowExists(); };
    settings.loadAudienceSettings = [this] { loadAudienceSettings(); };
    settings_ = std::make_unique<SettingsController>(session_, timings_, std::move(settings));

    Ui::MainWindow& ui = *ui_;
    OverlayWidgets widgets;
    widgets.root = ui.rootElement;
    widgets.libraryOverlay = ui.libraryOverlay;
    widgets.secondaryOverlay = ui.secondaryOverlay;
    widgets.diagnosticsOverlay = ui.diagnosticsOverlay;
    widgets.operatorPanel = ui.operatorPanel;
    widgets.operatorPanelBox = ui.operatorPanelBox;
    widgets.operatorPanelSections = ui.operatorPanelSections;
    widgets.diagnosticsTabView = ui.diagnosticsTabView;
    widgets.openLibraryButton = ui.openLibraryButton;
    widgets.openSecondaryOverlayButton = ui.openSecondaryOverlayButton;
    widgets.openDiagnosticsButton = ui.openDiagnosticsButton;
    widgets.openPanelButton = ui.openPanelButton;
    widgets.mediaFolderUnavailableAction = ui.mediaFolderUnavailableAction;
    widgets.closePanelButton = ui.closePanelButton;
    widgets.closeLibraryOverlayButton = ui.closeLibraryOverlayButton;
    widgets.closeOperatorPanelButton = ui.closeOperatorPanelButton;
    widgets.closeDiagnosticsOverlayButton = ui.closeDiagnosticsOverlayButton;
    widgets.searchTextBox = ui.searchTextBox;
    QWidget* const sectionFocus[kOperatorPanelSections] = {
        ui.fontSizeBox, ui.chooseMediaFolderButton, ui.startStopSafetySwitch, ui.audienceBrandText,
        ui.closeOperatorPanelButton};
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
    ui_->volumeSlider->setValue(volumeSliderValue(session_.model().musicVolume()));
}

}  // namespace jexo::desktop
