/*
 * Opens and closes the window's overlays and sizes the operator panel to the window. attach ties
 * the opener and close buttons to handlers. Every opener hides the other overlays and refreshes
 * what its overlay shows; reveal then brings the overlays in, shows the overlay, updates command
 * availability and moves focus into it. Every close goes through hide, which updates the commands
 * and returns focus to the opener. The panel's size is measured from the root on each opening, so
 * it follows a resized window.
 */
#include "platform/qt/appearance/OverlayController.h"

#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/qt/appearance/DiagnosticsPanel.h"
#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/StatusSink.h"
#include "ui_DiagnosticsPanel.h"

namespace jexo::desktop {
namespace {

constexpr int kMinPanelWidth = 960;
constexpr int kMinPanelHeight = 540;
constexpr int kPanelChromeHeight = 92;
constexpr int kMinSectionsHeight = 430;

// 95 % of the extent, rounded, and never below the minimum; an extent of zero or less, as before
// the content is laid out, gives the minimum. Example: 1920 gives lround(1824.0) = 1824; 800 gives
// 760, which is raised to 960 for a width.
int share(int extent, int minimum) {
    if (extent <= 0) return minimum;
    return std::max(minimum, static_cast<int>(std::lround(extent * 0.95)));
}

void focus(QWidget* widget) { widget->setFocus(Qt::OtherFocusReason); }

}  // namespace

// Example: a 1920 x 1080 root gives 1824 x 1026, with 934 for the sections; a 0 x 0 root gives 960
// x 540, with max(430, 448) = 448.
OperatorPanelSize operatorPanelSize(int rootWidth, int rootHeight) {
    OperatorPanelSize size;
    size.width = share(rootWidth, kMinPanelWidth);
    size.height = share(rootHeight, kMinPanelHeight);
    size.sectionsHeight = std::max(kMinSectionsHeight, size.height - kPanelChromeHeight);
    return size;
}

// Example: -1 becomes 0 and 7 becomes 4, so the result can index sectionFocus.
int clampOperatorPanelSection(int section) {
    return std::clamp(section, 0, kOperatorPanelSections - 1);
}

OverlayController::OverlayController(OverlayWidgets widgets, OverlayActions actions,
                                     StatusSink& status, const Timings& timings)
    : w_(widgets), actions_(std::move(actions)), status_(status), timings_(timings) {}

void OverlayController::attach(QObject* context) {
    // Each connection has `context` as its receiver, so it is dropped when `context` is destroyed.
    const auto on = [this, context](QPushButton* button, auto action) {
        QObject::connect(button, &QPushButton::clicked, context, [this, action] { action(this); });
    };
    on(w_.openLibraryButton, [](auto* self) { self->openLibraryOverlay(); });
    on(w_.openSecondaryOverlayButton, [](auto* self) { self->openSecondaryOverlay(); });
    on(w_.openDiagnosticsButton, [](auto* self) { self->openDiagnosticsOverlay(); });
    on(w_.openPanelButton, [](auto* self) { self->onOpenPanelClicked(); });
    on(w_.mediaFolderUnavailableAction,
       [](auto* self) { self->openOperatorPanel(kMediaPanelSection); });
    on(w_.closePanelButton, [](auto* self) { self->onClosePanelClicked(); });
    on(w_.closeLibraryOverlayButton, [](auto* self) { self->onCloseLibraryOverlayClicked(); });
    on(w_.closeOperatorPanelButton, [](auto* self) { self->onCloseOperatorPanelClicked(); });
    // The diagnostics close button exists only once the overlay is built, so it is connected from
    // the built signal.
    QObject::connect(w_.diagnosticsOverlay, &DiagnosticsPanel::built, context, [this, on] {
        on(w_.diagnosticsOverlay->ui().closeDiagnosticsOverlayButton,
           [](auto* self) { self->onCloseDiagnosticsOverlayClicked(); });
    });
}

void OverlayController::hideOthers(const QWidget* overlay) {
    // The cast gives the braced list the single element type QWidget*, which it would not deduce
    // with a DiagnosticsPanel* among the others.
    for (QWidget* other : {w_.operatorPanel, w_.libraryOverlay, w_.secondaryOverlay,
                           static_cast<QWidget*>(w_.diagnosticsOverlay)}) {
        if (other != overlay) other->hide();
    }
}

// bringOverlaysIn is called only when it is set. Focus moves last, after show, because a hidden
// widget does not take focus.
void OverlayController::reveal(QWidget* overlay, QWidget* focusTarget) {
    if (actions_.bringOverlaysIn) actions_.bringOverlaysIn();
    overlay->show();
    actions_.updateCommandAvailability();
    focus(focusTarget);
}

void OverlayController::hide(QWidget* overlay, QWidget* opener) {
    overlay->hide();
    actions_.updateCommandAvailability();
    focus(opener);
}

void OverlayController::openLibraryOverlay() {
    hideOthers(w_.libraryOverlay);
    reveal(w_.libraryOverlay, w_.searchTextBox);
}

void OverlayController::openSecondaryOverlay() {
    hideOthers(w_.secondaryOverlay);
    reveal(w_.secondaryOverlay, w_.closePanelButton);
}

void OverlayController::openDiagnosticsOverlay() {
    // With diagnostics off the overlay stays hidden; the operator panel opens on section 0
    // instead, with the reason on the status line.
    if (!timings_.enabled()) {
        openOperatorPanel(0);
        status_.setStatus(
            QStringLiteral("Enable diagnostics in Settings before opening diagnostics."));
        return;
    }
    hideOthers(w_.diagnosticsOverlay);
    Ui::DiagnosticsPanel& panel = w_.diagnosticsOverlay->ui();
    // The report is refreshed and the first tab selected on every opening, before the overlay is
    // shown.
    actions_.refreshDiagnosticsReport();
    panel.diagnosticsTabView->setCurrentIndex(0);
    reveal(w_.diagnosticsOverlay, panel.closeDiagnosticsOverlayButton);
}

void OverlayController::openOperatorPanel(int section) {
    hideOthers(w_.operatorPanel);
    actions_.refreshDiagnosticsReport();
    actions_.populateAudienceSettingsControls();
    actions_.refreshMediaFolderSummary();

    // The section is clamped before it indexes sectionFocus. The size is recomputed from the root
    // on every opening.
    section = clampOperatorPanelSection(section);
    const OperatorPanelSize size = operatorPanelSize(w_.root->width(), w_.root->height());
    w_.operatorPanelBox->setFixedSize(size.width, size.height);
    w_.operatorPanelSections->setFixedHeight(size.sectionsHeight);

    w_.operatorPanelSections->setCurrentIndex(section);
    reveal(w_.operatorPanel, w_.sectionFocus[section]);
}

bool OverlayController::closeOpenOverlay() noexcept {
    // This order decides which overlay closes when several are shown; each call hides only one.
    const struct {
        QWidget* overlay;
        QWidget* opener;
    } order[] = {{w_.secondaryOverlay, w_.openSecondaryOverlayButton},
                 {w_.diagnosticsOverlay, w_.openDiagnosticsButton},
                 {w_.operatorPanel, w_.openPanelButton},
                 {w_.libraryOverlay, w_.openLibraryButton}};
    for (const auto& shown : order) {
        if (shown.overlay->isHidden()) continue;
        hide(shown.overlay, shown.opener);
        return true;
    }
    return false;
}

void OverlayController::onClosePanelClicked() {
    if (!closeOpenOverlay()) status_.setStatus(QStringLiteral("No operator panel is open."));
}

void OverlayController::onOpenPanelClicked() {
    // currentIndex is -1 for a tab widget without tabs, so an index out of range falls back to
    // section 0. The media section takes precedence while the folder is unavailable.
    int section = 0;
    if (actions_.isMediaFolderUnavailable()) {
        section = kMediaPanelSection;
    } else if (const int shown = w_.operatorPanelSections->currentIndex();
               shown >= 0 && shown < kOperatorPanelSections) {
        section = shown;
    }
    openOperatorPanel(section);
}

void OverlayController::onCloseLibraryOverlayClicked() {
    hide(w_.libraryOverlay, w_.openLibraryButton);
}

void OverlayController::onCloseOperatorPanelClicked() {
    hide(w_.operatorPanel, w_.openPanelButton);
}

void OverlayController::onCloseDiagnosticsOverlayClicked() {
    hide(w_.diagnosticsOverlay, w_.openDiagnosticsButton);
}

}  // namespace jexo::desktop
