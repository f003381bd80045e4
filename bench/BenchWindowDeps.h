#pragma once

// What every benchmark's operator window is built with: message boxes, the
// real displays, a libmpv player with no sound or picture (nothing is heard
// or seen in a measurement) and no listening port, since other programs on
// the machine may hold it. Call once the QApplication runs.

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <memory>

#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/media/MpvMediaPlayer.h"
#include "platform/qt/operator/MainWindowDeps.h"
#include "platform/qt/system/BackgroundPool.h"
#include "platform/qt/system/MessageBoxService.h"

namespace jexo::bench {

inline jexo::desktop::MainWindowDeps benchWindowDeps(jexo::desktop::UiDispatcher* dispatcher) {
    static jexo::desktop::QtMessageBoxService boxes;
    // Kept to the end of the process: windows of several benchmarks share it.
    static auto* displays = new jexo::desktop::QtDisplayProvider;
    jexo::desktop::MainWindowDeps deps;
    deps.messageBoxes = &boxes;
    deps.dispatcher = dispatcher;
    deps.displays = displays;
    deps.makeMediaPlayer = [] {
        return std::make_unique<jexo::desktop::MpvMediaPlayer>(
            jexo::desktop::MpvOutputs{false, false});
    };
    deps.remoteListen.startAtConstruction = false;
    return deps;
}

// Lets the library's background work and the program's background pool's finish and hands
// their results to the window, so that no measurement pays for the one
// before.
inline void settleLibraryWork() {
    for (int round = 0; round < 3; ++round) {
        jexo::desktop::libraryReaderPool()->waitForDone();
        jexo::desktop::libraryBackgroundPool()->waitForDone();
        jexo::desktop::backgroundPool()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace jexo::bench
