// Renders the operator window over a sample event to PNG files, so that a
// reviewer can look at it without running Jexo by hand:
//   jexo_screenshot OUTPUT_FOLDER
// writes operator-window.png, one with the other tabs of the window and one
// per overlay panel and settings section. Runs on Qt's
// offscreen platform unless QT_QPA_PLATFORM says otherwise, in a throw-away
// data folder, so it never touches the user's event.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/playback/MpvMediaPlayer.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/tools/SampleEvent.h"
#include "platform/qt/tools/WidgetPicture.h"
#include "ui_MainWindow.h"

using namespace JexoWindows;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QString output = QString::fromLocal8Bit(argv[1]);

    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    const std::string root = scratch.path().toStdString();
    setenv("LOCALAPPDATA", root.c_str(), 1);
    overrideSettingsFilePath(root + "/jexo.json");
    if (!writeSampleEvent(root + "/media", SampleEventSize{})) {
        std::fprintf(stderr, "Could not write the sample event\n");
        return 1;
    }

    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QDir().mkpath(output);
    UiDispatcher dispatcher;
    QtMessageBoxService messageBoxes;
    MainWindowDeps deps;
    deps.messageBoxes = &messageBoxes;
    deps.dispatcher = &dispatcher;
    QtDisplayProvider displays;
    deps.displays = &displays;
    // Nothing is played: the player needs no sound or picture output.
    deps.makeMediaPlayer = [] {
        return std::make_unique<MpvMediaPlayer>(MpvOutputs{false, false});
    };
    MainWindow window(std::move(deps));
    // The audience window has pictures of its own (jexo_audience_screenshot); Qt's offscreen
    // platform cannot draw a shown window that holds an OpenGL widget.
    window.audienceWindow->hide();
    window.show();

    Ui::MainWindow& ui = window.ui();
    bool ok = saveWidgetPicture(window, output, QStringLiteral("operator-window.png"));
    ui.singerTabView->setCurrentIndex(1);
    ui.stageTabView->setCurrentIndex(1);
    ok = saveWidgetPicture(window, output, QStringLiteral("history-and-filler-tabs.png")) && ok;
    ui.singerTabView->setCurrentIndex(0);
    ui.stageTabView->setCurrentIndex(0);
    // Overlays open as the operator opens them, so the command buttons follow
    // what each one shows.
    const struct {
        void (*open)(MainWindow&);
        const char* name;
    } overlays[] = {{[](MainWindow& w) { w.openLibraryOverlay(); }, "library-overlay.png"},
                    {[](MainWindow& w) { w.openOperatorPanel(0); }, "operator-panel.png"},
                    {[](MainWindow& w) { w.openSecondaryOverlay(); }, "remote-overlay.png"},
                    {[](MainWindow& w) { w.openDiagnosticsOverlay(); }, "diagnostics-overlay.png"}};
    for (const auto& shown : overlays) {
        shown.open(window);
        ok = saveWidgetPicture(window, output, QString::fromLatin1(shown.name)) && ok;
        window.closeOpenOverlay();
    }
    for (int section = 1; section < ui.operatorPanelSections->count(); ++section) {
        ui.operatorPanel->setVisible(true);
        ui.operatorPanelSections->setCurrentIndex(section);
        ok = saveWidgetPicture(window, output,
                               QStringLiteral("operator-panel-%1.png").arg(section)) &&
             ok;
    }
    ui.operatorPanel->setVisible(false);
    // Without a closing question: the sample event is thrown away.
    window.quitProtectionEnabled = false;
    window.editsLocked = true;
    return ok ? 0 : 1;
}
