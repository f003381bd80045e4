#pragma once

// The operator window's four overlay panels laid over its content: the
// library, the secondary (remote queue) overlay, the operator panel with its
// five sections and the diagnostics overlay. At most one is shown at a time;
// opening one hides the others, and the keyboard focus goes to a control of
// the panel on opening and back to its opener on closing. UI thread only.

#include <functional>

class QObject;
class QPushButton;
class QTabWidget;
class QWidget;

namespace jexo::desktop {

class DiagnosticsPanel;
class StatusSink;
class Timings;

inline constexpr int kOperatorPanelSections = 5;
inline constexpr int kMediaPanelSection = 1;

// The operator panel's size for a window content of `rootWidth` x
// `rootHeight`: 95 % of each, at least 960 x 540 (also when the content has
// no size yet); the section tabs get the height less 92, at least 430.
struct OperatorPanelSize {
    int width = 0;
    int height = 0;
    int sectionsHeight = 0;
};
OperatorPanelSize operatorPanelSize(int rootWidth, int rootHeight);

// A section index taken into 0..4.
int clampOperatorPanelSection(int section);

// The window's widgets the overlays show, hide, size and focus; all must be
// set and outlive the controller. The diagnostics overlay's own controls are
// reached once its first opening has built them.
struct OverlayWidgets {
    // The area the overlays are laid over; the operator panel's size is
    // measured from it.
    QWidget* root = nullptr;
    QWidget* libraryOverlay = nullptr;
    QWidget* secondaryOverlay = nullptr;
    DiagnosticsPanel* diagnosticsOverlay = nullptr;
    QWidget* operatorPanel = nullptr;
    QWidget* operatorPanelBox = nullptr;
    QTabWidget* operatorPanelSections = nullptr;
    QPushButton* openLibraryButton = nullptr;
    QPushButton* openSecondaryOverlayButton = nullptr;
    QPushButton* openDiagnosticsButton = nullptr;
    QPushButton* openPanelButton = nullptr;
    QPushButton* mediaFolderUnavailableAction = nullptr;
    QPushButton* closePanelButton = nullptr;
    QPushButton* closeLibraryOverlayButton = nullptr;
    QPushButton* closeOperatorPanelButton = nullptr;
    // What each opener focuses: the library's search box, then the first
    // control of each operator panel section in order.
    QWidget* searchTextBox = nullptr;
    QWidget* sectionFocus[kOperatorPanelSections] = {};
};

// What opening a panel brings up to date elsewhere in the window; every
// member must be set.
struct OverlayActions {
    // The commands' availability, after every overlay shown or hidden.
    std::function<void()> updateCommandAvailability;
    std::function<void()> refreshDiagnosticsReport;
    std::function<void()> populateAudienceSettingsControls;
    std::function<void()> refreshMediaFolderSummary;
    std::function<bool()> isMediaFolderUnavailable;
    // Puts every overlay in the window, before one is shown.
    std::function<void()> bringOverlaysIn;
};

class OverlayController {
  public:
    OverlayController(OverlayWidgets widgets, OverlayActions actions, StatusSink& status,
                      const Timings& timings);

    // Once: the opener and close buttons (the diagnostics overlay's once it
    // is built); their handlers run in `context`'s lifetime.
    void attach(QObject* context);

    void openLibraryOverlay();
    void openSecondaryOverlay();
    // Builds the overlay on its first opening. With diagnostics off, opens
    // the operator panel on its first section and says why instead.
    void openDiagnosticsOverlay();
    void openOperatorPanel(int section);
    // Hides the first shown overlay (secondary, diagnostics, operator panel,
    // library) and focuses its opener; false when none was shown. Never
    // throws.
    bool closeOpenOverlay() noexcept;

    // The general close button: closes the open overlay or says none is.
    void onClosePanelClicked();
    // The panel's opener: the media section while the media folder is
    // unavailable, else the section shown last.
    void onOpenPanelClicked();
    void onCloseLibraryOverlayClicked();
    void onCloseOperatorPanelClicked();
    void onCloseDiagnosticsOverlayClicked();

  private:
    void hideOthers(const QWidget* overlay);
    // Shows `overlay`, brings the commands up to date and focuses `focus`.
    void reveal(QWidget* overlay, QWidget* focus);
    // Hides `overlay`, brings the commands up to date and focuses `opener`.
    void hide(QWidget* overlay, QWidget* opener);

    OverlayWidgets w_;
    OverlayActions actions_;
    StatusSink& status_;
    const Timings& timings_;
};

}  // namespace jexo::desktop
