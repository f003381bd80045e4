// Jexo's executable: fills the operator window's dependencies with the
// production services and runs the launch.

#include <QApplication>
#include <clocale>
#include <memory>

#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/diagnostics/StartupDiagnostics.h"
#include "platform/qt/operator/App.h"
#include "platform/qt/playback/MpvMediaPlayer.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/UiDispatcher.h"

int main(int argc, char** argv) {
    using namespace JexoWindows;

    // Declared before the App, so that the window goes before the GUI it
    // lives in.
    std::unique_ptr<QApplication> application;
    std::unique_ptr<UiDispatcher> dispatcher;
    std::unique_ptr<QtDisplayProvider> displays;
    QtMessageBoxService messageBoxes;

    AppDeps deps;
    deps.commandLine = commandLineText();
    deps.messageBoxes = &messageBoxes;
    deps.startGui = [&] {
        application = std::make_unique<QApplication>(argc, argv);
        // QApplication switches the C locale to the user's; numbers are read
        // and written in the C form (libmpv needs it too).
        std::setlocale(LC_NUMERIC, "C");
        // Closing the operator window ends the program even while the
        // audience window is open; the window says when.
        QApplication::setQuitOnLastWindowClosed(false);
        dispatcher = std::make_unique<UiDispatcher>();
    };
    deps.makeWindow = [&] {
        MainWindowDeps windowDeps;
        windowDeps.messageBoxes = &messageBoxes;
        windowDeps.dispatcher = dispatcher.get();
        // The screens are known once the GUI runs.
        displays = std::make_unique<QtDisplayProvider>();
        windowDeps.displays = displays.get();
        windowDeps.makeMediaPlayer = [] { return std::make_unique<MpvMediaPlayer>(); };
        windowDeps.quitApplication = [] { QCoreApplication::exit(0); };
        return std::make_unique<MainWindow>(std::move(windowDeps));
    };

    App app(std::move(deps));
    if (app.OnLaunched() == LaunchResult::Exit) return 0;
    return application->exec();
}
