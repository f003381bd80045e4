// Start-up probe: launches Jexo as main does (launch steps, data folder,
// lock, recovery load, operator window) and ends the process as soon as the
// operator window has painted for the first time. compare-window-startup.sh times
// whole runs of it against BareWindowStartupProbe.
//   jexo_startup_probe --prepare FOLDER   writes the recovered event into FOLDER
//   LOCALAPPDATA=FOLDER jexo_startup_probe
// The settings file is taken from LOCALAPPDATA, never from the checkout.

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/FirstPaintQuit.h"
#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/diagnostics/StartupDiagnostics.h"
#include "platform/qt/operator/App.h"
#include "platform/qt/playback/MpvMediaPlayer.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/tools/SampleEvent.h"

int main(int argc, char** argv) {
    using namespace JexoWindows;
    const char* local = std::getenv("LOCALAPPDATA");
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) {
        setenv("LOCALAPPDATA", argv[2], 1);
        overrideSettingsFilePath(std::string(argv[2]) + "/jexo.json");
        return writeSampleEvent(std::string(argv[2]) + "/media", SampleEventSize{25, 40, 150}) ? 0
                                                                                               : 1;
    }
    if (local == nullptr || *local == '\0') {
        std::fprintf(stderr, "set LOCALAPPDATA to a prepared folder\n");
        return 2;
    }
    overrideSettingsFilePath(std::string(local) + "/jexo.json");

    std::unique_ptr<QApplication> application;
    std::unique_ptr<UiDispatcher> dispatcher;
    std::unique_ptr<QtDisplayProvider> displays;
    QtMessageBoxService messageBoxes;
    FirstPaintQuit firstPaint;

    AppDeps deps;
    deps.commandLine = commandLineText();
    deps.messageBoxes = &messageBoxes;
    deps.startGui = [&] {
        application = std::make_unique<QApplication>(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        QApplication::setQuitOnLastWindowClosed(false);
        dispatcher = std::make_unique<UiDispatcher>();
    };
    deps.makeWindow = [&] {
        MainWindowDeps windowDeps;
        windowDeps.messageBoxes = &messageBoxes;
        windowDeps.dispatcher = dispatcher.get();
        displays = std::make_unique<QtDisplayProvider>();
        windowDeps.displays = displays.get();
        windowDeps.makeMediaPlayer = [] { return std::make_unique<MpvMediaPlayer>(); };
        auto window = std::make_unique<MainWindow>(std::move(windowDeps));
        window->installEventFilter(&firstPaint);
        return window;
    };

    App app(std::move(deps));
    if (app.OnLaunched() == LaunchResult::Exit) return 1;
    return application->exec();
}
