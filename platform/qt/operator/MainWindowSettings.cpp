// The window's side of the settings: building the settings and the overlays
// over the window's widgets, and what the window takes from the stored
// settings for the event at start-up.

#include <QSlider>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/qt/operator/MainWindow.h"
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
    settings.dispatcher = deps_.dispatcher;
    settings_ = std::make_unique<SettingsController>(session_, timings_, std::move(settings));
    attachPreferences();

    OverlayWidgets widgets;
    // The panel is sized from the area the overlays cover, the window's
    // content above the status line: sized from more, it would push the
    // window taller.
    widgets.root = ui.mainContentScroll;
    widgets.libraryOverlay = ui.libraryOverlay;
    widgets.secondaryOverlay = ui.secondaryOverlay;
    widgets.diagnosticsOverlay = ui.diagnosticsOverlay;
    widgets.operatorPanel = ui.operatorPanel;
    widgets.operatorPanelBox = settingsPanel.operatorPanelBox;
    widgets.operatorPanelSections = settingsPanel.operatorPanelSections;
    widgets.openLibraryButton = ui.openLibraryButton;
    widgets.openSecondaryOverlayButton = ui.openSecondaryOverlayButton;
    widgets.openDiagnosticsButton = ui.openDiagnosticsButton;
    widgets.openPanelButton = ui.openPanelButton;
    widgets.mediaFolderUnavailableAction = ui.mediaFolderUnavailableAction;
    widgets.closePanelButton = ui.secondaryOverlay->ui().closePanelButton;
    widgets.closeLibraryOverlayButton = ui.libraryOverlay->ui().closeLibraryOverlayButton;
    widgets.closeOperatorPanelButton = settingsPanel.closeOperatorPanelButton;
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
    actions.bringOverlaysIn = [this] { takeHeldOverlaysIn(); };
    overlays_ = std::make_unique<OverlayController>(widgets, std::move(actions), *this, timings_);
    overlays_->attach(this);
    // The diagnostics overlay is built on its first opening: its controls
    // take the look in force and the report then.
    connect(ui.diagnosticsOverlay, &DiagnosticsPanel::built, this, [this] {
        appearance_->applyThemeResources();
        appearance_->applyFontSize();
        refreshDiagnosticsReport();
    });
}

void MainWindow::attachPreferences() {
    Ui::MainWindow& ui = *ui_;
    Ui::StagePanel& stage = ui.stagePanel->ui();
    colorScheme_ = std::make_unique<SystemColorScheme>(true);
    std::vector<CommandButton> buttons = {
        {ui.openLibraryButton, QStringLiteral("system-search")},
        {ui.undoButton, QStringLiteral("edit-undo")},
        {ui.redoButton, QStringLiteral("edit-redo")},
        {ui.openSecondaryOverlayButton, QStringLiteral("network-wireless")},
        {ui.openDiagnosticsButton, QStringLiteral("utilities-system-monitor")},
        {ui.openPanelButton, QStringLiteral("preferences-system")},
        {stage.previousPerformanceButton, QStringLiteral("media-skip-backward")},
        {stage.seekBackButton, QStringLiteral("media-seek-backward")},
        {stage.seekForwardButton, QStringLiteral("media-seek-forward")},
        {stage.nextPerformanceButton, QStringLiteral("media-skip-forward")}};
    appearance_ =
        std::make_unique<OperatorAppearance>(*this, std::move(buttons), *settings_, *colorScheme_);

    PreferencesPanelDeps panel;
    panel.panel = &ui.operatorPanel->ui();
    panel.settings = settings_.get();
    panel.appearance = appearance_.get();
    panel.status = this;
    panel.timings = &timings_;
    panel.rebuildCommonCache = [this] { library_->scheduleCommonSearchCacheBuild(true); };
    panel.refreshDiagnosticsReport = [this] { refreshDiagnosticsReport(); };
    panel.applyMusicVolume = [this](double volume) {
        session_.model().setMusicVolume(volume);
        ui_->stagePanel->ui().volumeSlider->setValue(
            volumeSliderValue(session_.model().musicVolume()));
    };
    panel.applyRemoteServer = [this](const ApplicationSettings& file) {
        RemoteQueueController& remote = remoteQueue();
        // Restarting drops the phones' requests in flight: only a new switch
        // or port is worth it.
        const bool changed =
            remote.enabled() != file.remoteServerEnabled || remote.port() != file.remotePort;
        remote.loadSettings(file);
        remote.refreshStatusPanel();
        if (!remote.enabled()) {
            remote.stop();
        } else if (changed) {
            remote.start();
        }
    };
    panel.reloadAudienceSettings = [this] {
        loadAudienceSettings();
        populateAudienceSettingsControls();
    };
    panel.mediaFolder = [this] { return session_.mediaFolder(); };
    panel.mediaFolderBusy = [this] {
        return session_.folderChangeRunning() || session_.editsLocked() ||
               !session_.model().songs().empty();
    };
    panel.loadMediaFolder = [this] { library_->loadPreferredFolderAfterStartup(); };
    preferencesPanel_ = std::make_unique<PreferencesPanel>(std::move(panel));
    preferencesPanel_->attach();
    connect(settings_.get(), &SettingsController::fileChangedOutside, preferencesPanel_.get(),
            &PreferencesPanel::applyChangedSettingsFile);
}

void MainWindow::attachThemeHandlers() {
    connect(colorScheme_.get(), &SystemColorScheme::changed, appearance_.get(),
            &OperatorAppearance::applyThemeResources);
}

void MainWindow::applyOperatorThemeMode() { appearance_->applyThemeResources(); }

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
