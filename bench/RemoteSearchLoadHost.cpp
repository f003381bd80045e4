// The phone page's library search under load, as compare-remote-search.sh
// drives it: the operator window (offscreen) over a synthetic library of
// 100000 songs with its word cache built, its remote server listening on
// 127.0.0.1 at a port the system picks, and beside them a 33 ms precise timer
// on the same UI thread that serves the server's requests, standing for the
// window's playback tick. Prints "port N" once all of it is ready. Commands
// on standard input, one a line:
//   start   forget the recorded ticks and record from now on
//   stop    stop recording and print "tick n=N p50=MS p99=MS max=MS", the
//           lateness of each tick: how much longer than 33 ms it came after
//           the one before
// Ends when its input ends.

#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/BenchEvents.h"
#include "bench/BenchWindowDeps.h"
#include "bench/SyntheticLibrary.h"
#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/media/MpvMediaPlayer.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/UiDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace jexo::desktop;

constexpr std::size_t kSongs = 100000;
constexpr int kTickMs = 33;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// Records how late each tick of a 33 ms timer comes while asked to.
class TickRecorder {
  public:
    TickRecorder() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }

    void start() {
        lateness_.clear();
        recording_ = true;
    }

    void stop() {
        recording_ = false;
        std::printf("tick n=%zu p50=%.3f p99=%.3f max=%.3f\n", lateness_.size(),
                    percentile(lateness_, 0.5), percentile(lateness_, 0.99),
                    percentile(lateness_, 1.0));
        std::fflush(stdout);
    }

  private:
    void tick() {
        const Clock::time_point now = Clock::now();
        if (recording_ && last_ != Clock::time_point{}) {
            const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
            lateness_.push_back(std::max(0.0, gap - kTickMs));
        }
        last_ = now;
    }

    QTimer timer_;
    Clock::time_point last_{};
    bool recording_ = false;
    std::vector<double> lateness_;
};

// Lets the library's background work (the word cache build) finish and
// hands its results to the window.
void settle() {
    for (int round = 0; round < 3; ++round) {
        libraryReaderPool()->waitForDone();
        libraryBackgroundPool()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace

int main(int argc, char** argv) {
    jexo::bench::BenchFolder folder("jexo-remote-search-XXXXXX",
                                    jexo::bench::BenchFolder::Settings::InFolder);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    UiDispatcher dispatcher;
    MainWindowDeps deps = jexo::bench::benchWindowDeps(&dispatcher);
    deps.quitApplication = [] {};
    deps.remoteListen.bindAddress = "127.0.0.1";
    deps.remoteListen.systemChosenPort = true;
    // wrk's connections all come from one address.
    deps.remoteListen.connectionsPerAddress = jexo::core::kMaxRemoteConnections;
    auto window = std::make_unique<MainWindow>(std::move(deps));
    window->settings().setQuitProtectionEnabled(false);
    // Qt's offscreen platform cannot draw a shown window that holds an OpenGL widget.
    window->audienceWindow()->hide();
    // The posted start-up load finds no folder and ends.
    QCoreApplication::processEvents();

    window->session().model().replaceLibrary(jexo::bench::makeSyntheticLibrary(kSongs));
    window->library().refreshSnapshot();
    settle();
    const CommonCacheRef cache = window->library().commonCacheFor(window->library().snapshot());
    std::span<const std::uint32_t> loveSongs;
    if (!cache || !cache->lookup("love", loveSongs)) {
        std::fprintf(stderr, "the word cache does not hold \"love\"\n");
        return 1;
    }

    window->remoteQueue().start();
    if (!window->remoteQueue().running()) {
        std::fprintf(stderr, "the remote server did not start\n");
        return 1;
    }
    TickRecorder ticks;
    std::printf("port %u\n", static_cast<unsigned>(window->remoteQueue().boundPort()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "start") ticks.start();
            if (command == "stop") ticks.stop();
        }
    });
    const int result = application.exec();
    window->remoteQueue().stop();
    return result;
}
