#include "platform/qt/operator/ProductionLaunch.h"

#include <QApplication>
#include <QPointer>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/diagnostics/StartupDiagnostics.h"
#include "platform/qt/media/MpvMediaPlayer.h"
#include "platform/qt/operator/App.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/operator/RecoveryReadAhead.h"
#include "platform/qt/operator/TerminationSignals.h"
#include "platform/qt/system/FontConfigurationRead.h"
#include "platform/qt/system/ImageFormatsLoad.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {

int runProductionLaunch(int argc, char** argv, int launchEndedCode,
                        const std::function<void(MainWindow&)>& onWindowMade) {
    // Declared before the App, so that the window goes before the GUI it
    // lives in.
    std::unique_ptr<QApplication> application;
    std::unique_ptr<ImageFormatsLoad> imageFormats;
    std::unique_ptr<TerminationSignalWatch> terminationWatch;
    std::unique_ptr<UiDispatcher> dispatcher;
    std::unique_ptr<QtDisplayProvider> displays;
    QtMessageBoxService messageBoxes;
    QPointer<MainWindow> madeWindow;
    // The recovery file is read and parsed while Qt connects to the display
    // and loads its plugins; the window takes the result.
    RecoveryReadAhead recoveryRead;

    AppDeps deps;
    deps.commandLine = commandLineText();
    deps.messageBoxes = &messageBoxes;
    deps.printLine = [](const QString& line) {
        std::fputs(line.toLocal8Bit().append('\n').constData(), stdout);
        std::fflush(stdout);
    };
    deps.readAhead = [&recoveryRead] { recoveryRead.start(); };
    deps.startGui = [&] {
        // Read while Qt starts, ready for the window's first text.
        startFontConfigurationRead();
        application = std::make_unique<QApplication>(argc, argv);
        // Loaded while the window is made, ready for its first icon.
        imageFormats = std::make_unique<ImageFormatsLoad>();
        // QApplication switches the C locale to the user's; numbers are read
        // and written in the C form (libmpv needs it too).
        std::setlocale(LC_NUMERIC, "C");
        // Closing the operator window ends the program even while the
        // audience window is open; the window says when.
        QApplication::setQuitOnLastWindowClosed(false);
        // A logout or shutdown closes Jexo as closing its window does; before
        // the window exists only a start-up box can be open, and it ends.
        terminationWatch = std::make_unique<TerminationSignalWatch>([&madeWindow] {
            if (madeWindow) {
                madeWindow->closeForSignal();
            } else {
                QCoreApplication::exit(0);
            }
        });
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
        windowDeps.makeFillerPlayer = [] {
            return std::make_unique<MpvMediaPlayer>(MpvOutputs{false, true});
        };
        windowDeps.quitApplication = [] { QCoreApplication::exit(0); };
        windowDeps.startOutputsAfterFirstPaint = true;
        windowDeps.takeRecoveredEvent = [&recoveryRead] { return recoveryRead.take(); };
        auto window = std::make_unique<MainWindow>(std::move(windowDeps));
        madeWindow = window.get();
        if (onWindowMade) onWindowMade(*window);
        return window;
    };

    App app(std::move(deps));
    if (app.OnLaunched() == LaunchResult::Exit) return launchEndedCode;
    const int code = application->exec();
    // Every save handed to the file writer ends before the process, unless
    // the disk stopped answering: then the process ends without it, as a
    // power cut would end it, and says which write it left.
    const OrderedWriter::Running left =
        fileWriter().drainUntil(std::chrono::steady_clock::now() + kWriteWaitLimit)
            ? OrderedWriter::Running{}
            : fileWriter().running();
    if (!left.path.empty()) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - left.since);
        std::fprintf(stderr,
                     "Jexo: quitting while the write of %s is still pending after %lld s (its "
                     "disk does not answer); the changes it holds may not be saved.\n",
                     left.path.c_str(), static_cast<long long>(seconds.count()));
    }
    return code;
}

}  // namespace jexo::desktop
