/*
 * Exercises the overlays of the main window. A pure part checks the operator panel's size and
 * section clamping. The fixture then shows a window, makes it active, and reads state through
 * controls found by object name, with shown() folding the four overlays' visibility into a
 * four-character string. The cases open and close overlays through window methods and buttons.
 * They check that one overlay at a time is shown, where focus lands and returns to, that
 * diagnostics is built on first opening, which panel section opens, and what the status line says
 * on a refusal.
 */
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include "platform/qt/appearance/OverlayController.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

TEST(OperatorPanelSizeTest, ClampsToTheMinimum) {
    // In every row the sections height is 92 below the panel height. 1280 by 800 gives 1216 by 760
    // and 2000 by 1200 gives 1900 by 1140, ninety-five percent of the root, while 800 by 500 and
    // the impossible 0 by -4 both fall back to the same 960 by 540 floor.
    const struct {
        int rootWidth, rootHeight;
        int width, height, sections;
    } cases[] = {{800, 500, 960, 540, 448},
                 {2000, 1200, 1900, 1140, 1048},
                 {0, -4, 960, 540, 448},
                 {1280, 800, 1216, 760, 668}};
    for (const auto& c : cases) {
        const OperatorPanelSize size = operatorPanelSize(c.rootWidth, c.rootHeight);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(size.sectionsHeight, c.sections);
    }
    // Section indexes are held to 0 through 4: 7 becomes 4 and -3 becomes 0.
    EXPECT_EQ(clampOperatorPanelSection(7), 4);
    EXPECT_EQ(clampOperatorPanelSection(-3), 0);
}

class OverlayTest : public testing::WindowTest {
  protected:
    void SetUp() override {
        makeWindow().show();
        // The focus checks below read QApplication::focusWidget, so this window has to be the
        // active one.
        QApplication::setActiveWindow(&window());
    }
    QString status() { return control<QLabel>("statusText")->text(); }
    QWidget* focused() { return QApplication::focusWidget(); }
    // The overlays shown, in the order secondary, diagnostics, panel, library.
    std::string shown() {
        std::string text;
        for (QWidget* overlay :
             {control<QFrame>("secondaryOverlay"), control<QFrame>("diagnosticsOverlay"),
              control<QFrame>("operatorPanel"), control<QFrame>("libraryOverlay")}) {
            // Each overlay gives the first letter of its object name when shown and '-' when
            // hidden, so "---l" means only the library overlay is up.
            text += overlay->isHidden() ? '-' : overlay->objectName().front().toLatin1();
        }
        return text;
    }
};

// Each opener hides the others and takes the focus to its panel; closing
// returns it to the opener.
TEST_F(OverlayTest, OneAtATimeWithFocusHandOver) {
    window().openLibraryOverlay();
    EXPECT_EQ(shown(), "---l");
    EXPECT_EQ(focused(), control<QLineEdit>("searchTextBox"));
    window().openSecondaryOverlay();
    EXPECT_EQ(shown(), "s---");
    EXPECT_EQ(focused(), control<QPushButton>("closePanelButton"));
    // Diagnostics opens only with timings enabled; the last case shows the refusal otherwise.
    window().timings().setEnabled(true);
    window().openDiagnosticsOverlay();
    control<QTabWidget>("diagnosticsTabView")->setCurrentIndex(1);
    window().openSecondaryOverlay();
    window().openDiagnosticsOverlay();
    EXPECT_EQ(shown(), "-d--");
    // Reopening diagnostics after moving to tab 1 starts it again at tab 0.
    EXPECT_EQ(control<QTabWidget>("diagnosticsTabView")->currentIndex(), 0);
    EXPECT_EQ(focused(), control<QPushButton>("closeDiagnosticsOverlayButton"));
    window().openOperatorPanel(3);
    EXPECT_EQ(shown(), "--o-");
    EXPECT_EQ(focused(), control<QLineEdit>("audienceBrandText"));

    // closeOpenOverlay reports whether it closed anything. With nothing open it returns false and
    // leaves the status empty, while the panel's close button says so on the status line.
    EXPECT_TRUE(window().closeOpenOverlay());
    EXPECT_EQ(shown(), "----");
    EXPECT_EQ(focused(), control<QPushButton>("openPanelButton"));
    EXPECT_FALSE(window().closeOpenOverlay());
    EXPECT_EQ(status(), QString()) << "the shortcut's close says nothing";
    control<QPushButton>("closePanelButton")->click();
    EXPECT_EQ(status(), QStringLiteral("No operator panel is open."));

    // Both somehow shown: the secondary overlay goes first.
    control<QFrame>("secondaryOverlay")->show();
    control<QFrame>("libraryOverlay")->show();
    // With two overlays up, one close takes away only the secondary one and hands focus to that
    // overlay's opener button.
    EXPECT_TRUE(window().closeOpenOverlay());
    EXPECT_EQ(shown(), "---l");
    EXPECT_EQ(focused(), control<QPushButton>("openSecondaryOverlayButton"));
    control<QPushButton>("closeLibraryOverlayButton")->click();
    EXPECT_EQ(shown(), "----");
    EXPECT_EQ(focused(), control<QPushButton>("openLibraryButton"));
}

// The diagnostics overlay is built on its first opening, not with the
// window, and then carries the look and the wiring the panels built with the
// window have.
TEST_F(OverlayTest, DiagnosticsOverlayBuiltOnFirstOpening) {
    // No tab view exists yet, so the overlay is not built with the window.
    EXPECT_EQ(window().findChild<QTabWidget*>(QStringLiteral("diagnosticsTabView")), nullptr);
    window().timings().setEnabled(true);
    window().openDiagnosticsOverlay();
    EXPECT_EQ(shown(), "-d--");
    // The lazily built overlay must match the panels built with the window in background colour,
    // tab bar style sheet and font size, and its report already holds the singers section.
    EXPECT_EQ(control<QFrame>("diagnosticsOverlay")->palette().color(QPalette::Window),
              control<QFrame>("libraryOverlay")->palette().color(QPalette::Window));
    EXPECT_EQ(control<QTabWidget>("diagnosticsTabView")->tabBar()->styleSheet(),
              control<QTabWidget>("singerTabView")->tabBar()->styleSheet());
    EXPECT_EQ(control<QPushButton>("closeDiagnosticsOverlayButton")->font().pixelSize(),
              window().preferences().applicationFontSize);
    EXPECT_TRUE(control<QPlainTextEdit>("diagnosticsReportText")
                    ->toPlainText()
                    .contains(QStringLiteral("Singers")));
    control<QPushButton>("closeDiagnosticsOverlayButton")->click();
    EXPECT_EQ(shown(), "----");
    EXPECT_EQ(focused(), control<QPushButton>("openDiagnosticsButton"));
}

TEST_F(OverlayTest, PanelSectionsAndDiagnosticsRedirect) {
    // Without a media folder the opener goes to the media section.
    control<QTabWidget>("operatorPanelSections")->setCurrentIndex(2);
    // Section 2 was chosen beforehand, yet without a media folder the opener moves to section 1
    // and focuses the folder chooser.
    control<QPushButton>("openPanelButton")->click();
    EXPECT_EQ(control<QTabWidget>("operatorPanelSections")->currentIndex(), 1);
    EXPECT_EQ(focused(), control<QPushButton>("chooseMediaFolderButton"));
    control<QPushButton>("closeOperatorPanelButton")->click();
    EXPECT_EQ(focused(), control<QPushButton>("openPanelButton"));

    // With a usable folder it reopens where the operator left it.
    window().session().setMediaFolder(folder_.path());
    // Once a folder is set, the earlier choice of section 2 is kept.
    control<QTabWidget>("operatorPanelSections")->setCurrentIndex(2);
    control<QPushButton>("openPanelButton")->click();
    EXPECT_EQ(control<QTabWidget>("operatorPanelSections")->currentIndex(), 2);
    EXPECT_EQ(focused(), control<QCheckBox>("startStopSafetySwitch"));

    // Out-of-range section numbers clamp like clampOperatorPanelSection: 7 opens section 4 and -3
    // opens section 0, each with its own first focus.
    window().openOperatorPanel(7);
    EXPECT_EQ(control<QTabWidget>("operatorPanelSections")->currentIndex(), 4);
    EXPECT_EQ(focused(), control<QPushButton>("closeOperatorPanelButton"));
    window().openOperatorPanel(-3);
    EXPECT_EQ(control<QTabWidget>("operatorPanelSections")->currentIndex(), 0);
    EXPECT_EQ(focused(), control<QSpinBox>("fontSizeBox"));
    // Sized from the area the overlays cover, above the status line.
    const QWidget& covered = *control<QWidget>("mainContentScroll");
    // The expected size comes from the same function as the first test, fed the size of the scroll
    // area the overlays cover.
    const OperatorPanelSize size = operatorPanelSize(covered.width(), covered.height());
    EXPECT_EQ(control<QFrame>("operatorPanelBox")->size(), QSize(size.width, size.height));
    EXPECT_EQ(control<QTabWidget>("operatorPanelSections")->height(), size.sectionsHeight);

    window().timings().setEnabled(false);
    // With timings off, the diagnostics button opens the panel at section 0 instead and explains
    // why on the status line.
    window().openLibraryOverlay();
    control<QPushButton>("openDiagnosticsButton")->click();
    EXPECT_EQ(shown(), "--o-");
    EXPECT_EQ(control<QTabWidget>("operatorPanelSections")->currentIndex(), 0);
    EXPECT_EQ(status(),
              QStringLiteral("Enable diagnostics in Settings before opening diagnostics."));
}

}  // namespace
}  // namespace jexo::desktop
