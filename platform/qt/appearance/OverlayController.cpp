#include "platform/qt/appearance/OverlayController.h"

#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

constexpr int kMinPanelWidth = 960;
constexpr int kMinPanelHeight = 540;
constexpr int kPanelChromeHeight = 92;
constexpr int kMinSectionsHeight = 430;

int share(int extent, int minimum) {
    if (extent <= 0) return minimum;
    return std::max(minimum, static_cast<int>(std::lround(extent * 0.95)));
}

void focus(QWidget* widget) { widget->setFocus(Qt::OtherFocusReason); }

}  // namespace

OperatorPanelSize operatorPanelSize(int rootWidth, int rootHeight) {
    OperatorPanelSize size;
    size.width = share(rootWidth, kMinPanelWidth);
    size.height = share(rootHeight, kMinPanelHeight);
    size.sectionsHeight = std::max(kMinSectionsHeight, size.height - kPanelChromeHeight);
    return size;
}

int clampOperatorPanelSection(int section) {
    return std::clamp(section, 0, kOperatorPanelSections - 1);
}

void OverlayController::attach() {
    Ui::MainWindow& ui = window_->ui();
    const auto on = [this](QPushButton* button, auto action) {
        QObject::connect(button, &QPushButton::clicked, window_, [this, action] { action(this); });
    };
    on(ui.openLibraryButton, [](auto* self) { self->openLibraryOverlay(); });
    on(ui.openSecondaryOverlayButton, [](auto* self) { self->openSecondaryOverlay(); });
    on(ui.openDiagnosticsButton, [](auto* self) { self->openDiagnosticsOverlay(); });
    on(ui.openPanelButton, [](auto* self) { self->onOpenPanelClicked(); });
    on(ui.mediaFolderUnavailableAction,
       [](auto* self) { self->openOperatorPanel(kMediaPanelSection); });
    on(ui.closePanelButton, [](auto* self) { self->onClosePanelClicked(); });
    on(ui.closeLibraryOverlayButton, [](auto* self) { self->onCloseLibraryOverlayClicked(); });
    on(ui.closeOperatorPanelButton, [](auto* self) { self->onCloseOperatorPanelClicked(); });
    on(ui.closeDiagnosticsOverlayButton,
       [](auto* self) { self->onCloseDiagnosticsOverlayClicked(); });
}

void OverlayController::openLibraryOverlay() {
    Ui::MainWindow& ui = window_->ui();
    ui.operatorPanel->hide();
    ui.secondaryOverlay->hide();
    ui.diagnosticsOverlay->hide();
    ui.libraryOverlay->show();
    window_->updateCommandAvailability();
    focus(ui.searchTextBox);
}

void OverlayController::openSecondaryOverlay() {
    Ui::MainWindow& ui = window_->ui();
    ui.operatorPanel->hide();
    ui.libraryOverlay->hide();
    ui.diagnosticsOverlay->hide();
    ui.secondaryOverlay->show();
    window_->updateCommandAvailability();
    focus(ui.closePanelButton);
}

void OverlayController::openDiagnosticsOverlay() {
    if (!window_->timings().enabled()) {
        openOperatorPanel(0);
        window_->setStatus(
            QStringLiteral("Enable diagnostics in Settings before opening diagnostics."));
        return;
    }
    Ui::MainWindow& ui = window_->ui();
    ui.libraryOverlay->hide();
    ui.secondaryOverlay->hide();
    ui.operatorPanel->hide();
    window_->refreshDiagnosticsReport();
    ui.diagnosticsTabView->setCurrentIndex(0);
    ui.diagnosticsOverlay->show();
    window_->updateCommandAvailability();
    focus(ui.closeDiagnosticsOverlayButton);
}

void OverlayController::openOperatorPanel(int section) {
    Ui::MainWindow& ui = window_->ui();
    ui.libraryOverlay->hide();
    ui.secondaryOverlay->hide();
    ui.diagnosticsOverlay->hide();
    window_->refreshDiagnosticsReport();
    window_->populateAudienceSettingsControls();
    window_->refreshMediaFolderSummary();

    section = clampOperatorPanelSection(section);
    const OperatorPanelSize size =
        operatorPanelSize(ui.rootElement->width(), ui.rootElement->height());
    ui.operatorPanelBox->setFixedSize(size.width, size.height);
    ui.operatorPanelSections->setFixedHeight(size.sectionsHeight);

    ui.operatorPanelSections->setCurrentIndex(section);
    ui.operatorPanel->show();
    window_->updateCommandAvailability();
    QWidget* const sectionFocus[kOperatorPanelSections] = {
        ui.fontSizeBox, ui.chooseMediaFolderButton, ui.startStopSafetySwitch, ui.audienceBrandText,
        ui.closeOperatorPanelButton};
    focus(sectionFocus[section]);
}

bool OverlayController::closeOpenOverlay() noexcept {
    try {
        Ui::MainWindow& ui = window_->ui();
        const struct {
            QWidget* overlay;
            QWidget* opener;
        } order[] = {{ui.secondaryOverlay, ui.openSecondaryOverlayButton},
                     {ui.diagnosticsOverlay, ui.openDiagnosticsButton},
                     {ui.operatorPanel, ui.openPanelButton},
                     {ui.libraryOverlay, ui.openLibraryButton}};
        for (const auto& shown : order) {
            if (shown.overlay->isHidden()) continue;
            shown.overlay->hide();
            window_->updateCommandAvailability();
            focus(shown.opener);
            return true;
        }
    } catch (...) {
        // Reported as nothing closed.
    }
    return false;
}

void OverlayController::onClosePanelClicked() {
    if (!closeOpenOverlay()) window_->setStatus(QStringLiteral("No operator panel is open."));
}

void OverlayController::onOpenPanelClicked() {
    int section = 0;
    if (window_->isMediaFolderUnavailable()) {
        section = kMediaPanelSection;
    } else if (const int shown = window_->ui().operatorPanelSections->currentIndex();
               shown >= 0 && shown < kOperatorPanelSections) {
        section = shown;
    }
    openOperatorPanel(section);
}

void OverlayController::onCloseLibraryOverlayClicked() {
    window_->ui().libraryOverlay->hide();
    window_->updateCommandAvailability();
    focus(window_->ui().openLibraryButton);
}

void OverlayController::onCloseOperatorPanelClicked() {
    window_->ui().operatorPanel->hide();
    window_->updateCommandAvailability();
    focus(window_->ui().openPanelButton);
}

void OverlayController::onCloseDiagnosticsOverlayClicked() {
    window_->ui().diagnosticsOverlay->hide();
    window_->updateCommandAvailability();
    focus(window_->ui().openDiagnosticsButton);
}

}  // namespace jexo::desktop
