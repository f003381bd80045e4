#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "platform/qt/appearance/OverlayController.h"
#include "platform/qt/tests/WindowFixture.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

TEST(OperatorPanelSizeTest, ClampsToTheMinimum) {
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
    EXPECT_EQ(clampOperatorPanelSection(7), 4);
    EXPECT_EQ(clampOperatorPanelSection(-3), 0);
}

class OverlayTest : public testing::WindowTest {
  protected:
    void SetUp() override {
        makeWindow().show();
        QApplication::setActiveWindow(&window());
    }
    Ui::MainWindow& ui() { return window().ui(); }
    QString status() { return control<QLabel>("statusText")->text(); }
    QWidget* focused() { return QApplication::focusWidget(); }
    // The overlays shown, in the order secondary, diagnostics, panel, library.
    std::string shown() {
        std::string text;
        for (QWidget* overlay : {ui().secondaryOverlay, ui().diagnosticsOverlay, ui().operatorPanel,
                                 ui().libraryOverlay}) {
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
    EXPECT_EQ(focused(), ui().searchTextBox);
    window().openSecondaryOverlay();
    EXPECT_EQ(shown(), "s---");
    EXPECT_EQ(focused(), ui().closePanelButton);
    window().timings().setEnabled(true);
    ui().diagnosticsTabView->setCurrentIndex(1);
    window().openDiagnosticsOverlay();
    EXPECT_EQ(shown(), "-d--");
    EXPECT_EQ(ui().diagnosticsTabView->currentIndex(), 0);
    EXPECT_EQ(focused(), ui().closeDiagnosticsOverlayButton);
    window().openOperatorPanel(3);
    EXPECT_EQ(shown(), "--o-");
    EXPECT_EQ(focused(), ui().audienceBrandText);

    EXPECT_TRUE(window().closeOpenOverlay());
    EXPECT_EQ(shown(), "----");
    EXPECT_EQ(focused(), ui().openPanelButton);
    EXPECT_FALSE(window().closeOpenOverlay());
    EXPECT_EQ(status(), QString()) << "the shortcut's close says nothing";
    ui().closePanelButton->click();
    EXPECT_EQ(status(), QStringLiteral("No operator panel is open."));

    // Both somehow shown: the secondary overlay goes first.
    ui().secondaryOverlay->show();
    ui().libraryOverlay->show();
    EXPECT_TRUE(window().closeOpenOverlay());
    EXPECT_EQ(shown(), "---l");
    EXPECT_EQ(focused(), ui().openSecondaryOverlayButton);
    ui().closeLibraryOverlayButton->click();
    EXPECT_EQ(shown(), "----");
    EXPECT_EQ(focused(), ui().openLibraryButton);
}

TEST_F(OverlayTest, PanelSectionsAndDiagnosticsRedirect) {
    // Without a media folder the opener goes to the media section.
    ui().operatorPanelSections->setCurrentIndex(2);
    ui().openPanelButton->click();
    EXPECT_EQ(ui().operatorPanelSections->currentIndex(), 1);
    EXPECT_EQ(focused(), ui().chooseMediaFolderButton);
    ui().closeOperatorPanelButton->click();
    EXPECT_EQ(focused(), ui().openPanelButton);

    // With a usable folder it reopens where the operator left it.
    window().session().setMediaFolder(folder_.path());
    ui().operatorPanelSections->setCurrentIndex(2);
    ui().openPanelButton->click();
    EXPECT_EQ(ui().operatorPanelSections->currentIndex(), 2);
    EXPECT_EQ(focused(), ui().startStopSafetySwitch);

    window().openOperatorPanel(7);
    EXPECT_EQ(ui().operatorPanelSections->currentIndex(), 4);
    EXPECT_EQ(focused(), ui().closeOperatorPanelButton);
    window().openOperatorPanel(-3);
    EXPECT_EQ(ui().operatorPanelSections->currentIndex(), 0);
    EXPECT_EQ(focused(), ui().fontSizeBox);
    const OperatorPanelSize size =
        operatorPanelSize(ui().rootElement->width(), ui().rootElement->height());
    EXPECT_EQ(ui().operatorPanelBox->size(), QSize(size.width, size.height));
    EXPECT_EQ(ui().operatorPanelSections->height(), size.sectionsHeight);

    window().timings().setEnabled(false);
    window().openLibraryOverlay();
    ui().openDiagnosticsButton->click();
    EXPECT_EQ(shown(), "--o-");
    EXPECT_EQ(ui().operatorPanelSections->currentIndex(), 0);
    EXPECT_EQ(status(),
              QStringLiteral("Enable diagnostics in Settings before opening diagnostics."));
}

}  // namespace
}  // namespace jexo::desktop
