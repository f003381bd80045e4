// How long the operator window holds its UI thread during a night:
//   jexo_stall_probe SIZE TREE
// SIZE is "typical" (50 singers, 500 queued, 300 history), "limits" (the
// model's limits less room for the night's own additions: 9900 singers,
// 99800 queued, 100000 history) or "health" (500 singers, 10000 queued, 300
// history, only the /health figures). TREE is a media tree made by
// make-media-tree.sh (100000 songs for typical and health, 500000 for the
// limits): it is the event's media folder and its songs are the library.
//
// The window is the real one, shown with its audience window (under Xvfb:
// the audience window draws with OpenGL), with a scripted performance player
// that opens at once, dialogs answered with their primary button and its
// remote server on 127.0.0.1. A 1 ms precise timer on the UI thread notes
// the gap between its runs. Each action of a scripted night runs in the
// event loop through the window's own controls (found by object name) or
// its HTTP routes, from a client thread; its worst gap lasts from the action
// until the library's background work is done and 300 ms more have passed.
// The reference is the idle loop's worst gap over a span of the same form,
// measured at the start of each round, and an action's excess is its gap less
// the idle gap of its own round. The font size is changed as a host changes
// it, in the open Settings panel, one step up to a size the window has not
// had before in each round; a part hidden meanwhile takes the size when it is
// next shown, so the panel's closing and the Library's next opening are
// actions of their own. Before the first round the setup is left to settle:
// its background work runs to its end and two idle spans are thrown away (the
// first takes what the setup left queued: delayed layouts, posted results).
// Before each span, what the last action left behind runs to its end
// unmeasured. Three rounds of the night; each figure is the round with the
// largest excess, with the worst gap of any round beside it and the goal for
// the excess (16.7 ms, one frame, at the typical size; 50 ms at the limits):
//   stall-SIZE-ACTION-worst-ui-gap-vs-idle: ours=... ref=... ratio=... over=...
//       worst=... goal=...
// Then two round trips from a client thread (one request every 10 ms), in
// alternating one-second blocks idle and while a tool sends a state-changing
// operation (add_singer) every 200 ms, 1200 of each: /health, answered on
// the connection's thread, and /api/operations, which the UI thread answers,
// so that it shows how long a request waits for it (goal: at most 2x idle).
// They run at the font size the night started with and at the queue length
// the event has then, which the name gives: for "typical" after the night,
// the 499 songs left when the first of its 500 went on stage and what the
// three rounds queued less what they played (555 with every action);
// "health" runs no night (9999).
//   stall-SIZE-QUEUED-queued-health-p99-under-operations-vs-idle: ours=... ref=...
//       ratio=... goal=...
//   stall-SIZE-QUEUED-queued-ui-route-p99-under-operations-vs-idle: ours=... ref=...
//       ratio=... goal=...

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchEvents.h"
#include "bench/BenchFigures.h"
#include "bench/BenchWindowDeps.h"
#include "core/base/ThreadSlice.h"
#include "core/media/MediaIndex.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/BackgroundPool.h"
#include "platform/qt/system/DialogPresenter.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/tests/ScriptedMediaPlayer.h"

namespace {

using Clock = std::chrono::steady_clock;
using jexo::bench::check;
using namespace jexo::desktop;

constexpr int kRounds = 3;
constexpr int kQuietMs = 300;
constexpr int kSettleIdleSpans = 2;
constexpr double kRouteP99GoalRatio = 2.0;
constexpr int kPhoneClients = 4;
constexpr int kRequestsPerPhone = 5;

struct EventSize {
    const char* name;
    int singers;
    int queued;
    int history;
    bool nightActions;
    // The most an action's worst UI gap may exceed the idle one (no night:
    // no goal).
    double goalOverIdleMs;
};

// Answers every question with its primary button, at once.
class AcceptingDialogs : public DialogPresenter {
  public:
    void open(const ContentDialogRequest&,
              std::function<void(ContentDialogResult)> finished) override {
        finished(ContentDialogResult::Primary);
    }
};

class DefaultAnswerBoxes : public MessageBoxService {
  public:
    MessageBoxAnswer show(const MessageBoxRequest& request) override {
        std::fprintf(stderr, "message box: %s\n", request.text.toUtf8().constData());
        return request.defaultAnswer;
    }
};

// The longest time between two runs of a 1 ms precise timer on the UI thread
// since the last reset.
class GapRecorder {
  public:
    GapRecorder() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
        timer_.start();
    }
    // Stops the timer: the UI thread then sleeps until it has work, as the
    // program's own does.
    void stop() { timer_.stop(); }
    void reset() {
        worst_ = 0;
        last_ = Clock::now();
    }
    double worst() {
        note();
        return worst_;
    }

  private:
    void note() {
        const Clock::time_point now = Clock::now();
        worst_ = std::max(worst_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }

    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    double worst_ = 0;
};

bool libraryIdle() {
    return libraryReaderPool()->activeThreadCount() == 0 &&
           libraryBackgroundPool()->activeThreadCount() == 0 &&
           backgroundPool()->activeThreadCount() == 0;
}

// Runs `action` in the event loop and waits until `done` holds, the
// library's background work has finished and kQuietMs more have passed;
// returns the worst UI gap meanwhile.
double timeAction(GapRecorder& gaps, const std::function<void()>& action,
                  const std::function<bool()>& done) {
    QEventLoop loop;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    Clock::time_point doneAt{};
    bool started = false;
    QTimer::singleShot(0, [&] {
        gaps.reset();
        started = true;
        action();
    });
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!started) return;
        const Clock::time_point now = Clock::now();
        if (doneAt == Clock::time_point{} && done() && libraryIdle()) doneAt = now;
        if ((doneAt != Clock::time_point{} && now - doneAt > std::chrono::milliseconds(kQuietMs)) ||
            now > deadline) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    if (doneAt == Clock::time_point{}) std::fprintf(stderr, "the action did not finish\n");
    return gaps.worst();
}

// One HTTP/1.1 request with Connection: close to 127.0.0.1:port; the status
// code, or 0 when the exchange failed.
int httpRequest(std::uint16_t port, const std::string& method, const std::string& path,
                const std::string& body = {}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string request = method + " " + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n";
        if (method == "POST") {
            request +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        }
        request += "\r\n" + body;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                reply.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(fd);
    if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
}

// Runs the event loop until `finished` holds.
void pumpUntil(const std::function<bool()>& finished) {
    while (!finished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Lets what the last action left behind (posted results, background work)
// run for `ms` and finish, outside any measurement.
void quiesce(int ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    pumpUntil([&] { return Clock::now() > end; });
    jexo::bench::settleLibraryWork();
}

// The 99th percentiles of round trips to `route`, idle and while a tool sends
// add_singer every 200 ms. One request every 10 ms from a client thread, over
// kRouteBlockPairs pairs of blocks of kRouteBlockMs, idle then under
// operations: alternating blocks share whatever else the machine runs, where
// two long runs one after the other would each see a different share. An
// idle block starts once the tool's last operation is answered (its save
// written) and kRouteSettleMs more have passed. The client's thread asks for
// a short time slice, as the server's threads do: a phone's own CPU is not
// the host's, so its wake-up for the reply should not weigh in the figure.
struct RouteP99 {
    double idle;
    double loaded;
};

constexpr int kRouteBlockPairs = 12;
constexpr int kRouteBlockMs = 1000;
constexpr int kRouteSettleMs = 100;
constexpr int kRouteWarmUpRequests = 20;

RouteP99 routeP99(std::uint16_t port, const char* route) {
    std::vector<double> idleTrips;
    std::vector<double> loadedTrips;
    std::atomic<bool> running = true;
    std::atomic<bool> operating = false;
    std::atomic<bool> operationUnderWay = false;
    std::atomic<int> failures = 0;
    QEventLoop loop;
    const auto request = [&] {
        const Clock::time_point start = Clock::now();
        const int status = httpRequest(port, "GET", route);
        if (status != 200) {
            std::fprintf(stderr, "%s answered %d\n", route, status);
            ++failures;
        }
        return jexo::bench::millisecondsSince(start);
    };
    std::thread client([&] {
        jexo::core::askShortTimeSlice();
        for (int i = 0; i < kRouteWarmUpRequests; ++i) request();
        for (int block = 0; block < 2 * kRouteBlockPairs; ++block) {
            const bool loaded = block % 2 == 1;
            if (!loaded) {
                while (operationUnderWay) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(kRouteSettleMs));
            }
            operating = loaded;
            const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kRouteBlockMs);
            for (Clock::time_point next = Clock::now(); next < end;
                 next += std::chrono::milliseconds(10)) {
                std::this_thread::sleep_until(next);
                (loaded ? loadedTrips : idleTrips).push_back(request());
            }
            operating = false;
        }
        running = false;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    std::thread tool([&] {
        int count = 0;
        while (running) {
            // Between loaded blocks the tool looks in only now and then, so
            // that the idle blocks have no more wake-ups than the loaded ones.
            if (!operating) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            for (Clock::time_point next = Clock::now(); operating;
                 next += std::chrono::milliseconds(200)) {
                std::this_thread::sleep_until(next);
                // Marked under way before the block's end is looked at, so
                // that the idle block after it always waits for its answer.
                operationUnderWay = true;
                if (!operating) {
                    operationUnderWay = false;
                    break;
                }
                const std::string body =
                    R"({"operation":"add_singer","parameters":{"name":"Tool )" +
                    std::to_string(++count) + R"("}})";
                const int status = httpRequest(port, "POST", "/api/operation", body);
                operationUnderWay = false;
                if (status != 200) {
                    std::fprintf(stderr, "add_singer answered %d\n", status);
                    ++failures;
                }
            }
        }
    });
    // The UI thread serves both clients until they are done, waiting for
    // work in its event loop as the program's does: a loop that polls would
    // keep it running, and no request would wait for it to wake.
    loop.exec();
    client.join();
    tool.join();
    check(failures == 0, "a request failed");
    return {jexo::bench::percentile99(idleTrips), jexo::bench::percentile99(loadedTrips)};
}

template <typename T>
T* control(MainWindow& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    check(found != nullptr, name);
    return found;
}

void fillEvent(MainWindow& window, const EventSize& size) {
    jexo::core::EventModel& model = window.session().model();
    const auto& songs = model.songs();
    std::vector<std::uint32_t> singerIds;
    for (int i = 0; i < size.singers; ++i) {
        singerIds.push_back(model.addSinger("Singer " + std::to_string(i + 1)));
        check(singerIds.back() != 0, "add a singer");
        if (i % 7 == 3) model.setSingerState(singerIds.back(), jexo::core::SingerState::Away);
    }
    for (int i = 0; i < size.history; ++i) {
        check(model.restoreHistoryEntry(songs[(i * 7919u) % songs.size()].id,
                                        static_cast<std::int32_t>(singerIds[i % size.singers]), "",
                                        1700000000.0 + i * 240.5),
              "record a performance");
    }
    for (int i = 0; i < size.queued; ++i) {
        check(model.enqueueForSinger(songs[(i * 13u) % songs.size()].id,
                                     singerIds[i % size.singers]) != 0,
              "queue a song");
    }
    model.advance();
    window.session().resetHistory();
    window.lists().refreshAll();
    window.lists().refreshHistoryList();
}

// A measured action of the night; `prepare`, when set, runs before it unmeasured and returns
// once what it started is over; `finish`, when set, runs after it unmeasured.
struct NightAction {
    const char* name;
    std::function<void()> run;
    std::function<bool()> done;
    std::function<void()> prepare = {};
    std::function<void()> finish = {};
};

}  // namespace

int main(int argc, char** argv) {
    static const EventSize kSizes[] = {{"typical", 50, 500, 300, true, 16.7},
                                       {"limits", 9900, 99800, 100000, true, 50.0},
                                       {"health", 500, 10000, 300, false, 0.0}};
    const EventSize* size = nullptr;
    for (const EventSize& candidate : kSizes) {
        if (argc == 3 && std::string(argv[1]) == candidate.name) size = &candidate;
    }
    if (size == nullptr) {
        std::fprintf(stderr, "usage: %s typical|limits|health MEDIA_TREE\n", argv[0]);
        return 2;
    }
    const std::string tree = std::filesystem::canonical(argv[2]).string();
    jexo::bench::BenchFolder data("jexo-stall-XXXXXX",
                                  jexo::bench::BenchFolder::Settings::InFolder);
    const std::string cachePath = jexo::bench::mediaIndexCacheInDataFolder();
    std::vector<jexo::core::Song> songs =
        jexo::core::loadOrScanMediaIndex(tree, cachePath, jexo::core::kMediaIndexTrustCache, {})
            .songs;

    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    UiDispatcher dispatcher;
    AcceptingDialogs dialogs;
    DefaultAnswerBoxes boxes;
    testing::ScriptedMediaPlayer* player = nullptr;
    MainWindowDeps deps = jexo::bench::benchWindowDeps(&dispatcher);
    deps.messageBoxes = &boxes;
    deps.dialogs = &dialogs;
    deps.makeMediaPlayer = [&player] {
        auto made = std::make_unique<testing::ScriptedMediaPlayer>();
        made->setOpensAtOnce(true);
        made->setNaturalDuration(2400000000);
        player = made.get();
        return made;
    };
    deps.makeFillerPlayer = [] { return std::make_unique<testing::ScriptedMediaPlayer>(); };
    deps.openMediaFile = [](std::string, std::function<void(std::string)> done) {
        QTimer::singleShot(0, [done = std::move(done)] { done({}); });
    };
    deps.quitApplication = [] {};
    deps.remoteListen.bindAddress = "127.0.0.1";
    deps.remoteListen.systemChosenPort = true;
    auto window = std::make_unique<MainWindow>(std::move(deps));
    MainWindow& w = *window;
    w.settings().setQuitProtectionEnabled(false);
    w.show();
    jexo::bench::settleLibraryWork();

    w.session().model().replaceLibrary(std::move(songs));
    w.session().setMediaFolder(tree);
    w.library().refreshSnapshot();
    w.library().requestSearch(true);
    fillEvent(w, *size);
    jexo::bench::settleLibraryWork();
    w.remoteQueue().start();
    check(w.remoteQueue().running(), "the remote server did not start");
    const std::uint16_t port = w.remoteQueue().boundPort();
    GapRecorder gaps;
    const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(500);
    pumpUntil([&] { return Clock::now() > settled; });

    const std::string prefix = std::string("stall-") + size->name + "-";
    if (size->nightActions) {
        jexo::core::EventModel& model = w.session().model();
        const auto always = [] { return true; };
        int serial = 0;
        std::atomic<int> phoneReplies = 0;
        std::vector<std::thread> phones;
        const auto queueSize = [&] { return model.queue().size(); };
        std::size_t before = 0;
        const auto addSinger = [&] {
            control<QLineEdit>(w, "singerNameTextBox")
                ->setText(QStringLiteral("Night Singer %1").arg(++serial));
            control<QPushButton>(w, "addSingerButton")->click();
        };
        // START and STOP ask for a second activation while their safety switch is on.
        const auto pressStartStop = [&] {
            control<QPushButton>(w, "startStopButton")->click();
            control<QPushButton>(w, "startStopButton")->click();
        };
        // Presses START or STOP until playback is `active`.
        const auto startStopUntil = [&](bool active) {
            if (w.playback().isActive() == active) return;
            pressStartStop();
            pumpUntil([&] { return w.playback().isActive() == active; });
        };
        const std::vector<NightAction> night = {
            {"add-singer", addSinger, always},
            {"queue-song",
             [&] {
                 before = queueSize();
                 w.lists().selectSinger(model.singers()[1].id);
                 w.openLibraryOverlay();
                 QTableView& results = *control<QTableView>(w, "libraryResultsList");
                 const int rows = results.model()->rowCount();
                 check(rows > 0, "no library results");
                 results.setCurrentIndex(results.model()->index((17 + serial * 31) % rows, 0));
                 control<QPushButton>(w, "queueSongButton")->click();
             },
             [&] { return queueSize() == before + 1; }},
            {"move-queued-song-up",
             [&] {
                 w.closeOpenOverlay();
                 const std::uint32_t singer = model.singers()[1].id;
                 std::uint32_t last = 0;
                 for (const auto& entry : model.queue()) {
                     if (entry.singerId == singer) last = entry.id;
                 }
                 w.lists().selectSinger(singer);
                 w.lists().selectQueueEntry(last);
                 control<QPushButton>(w, "moveQueuedSongUpButton")->click();
             },
             always},
            {"undo", [&] { control<QPushButton>(w, "undoButton")->click(); }, always},
            {"redo", [&] { control<QPushButton>(w, "redoButton")->click(); }, always},
            {"settings-pro-mode", [&] { control<QAbstractButton>(w, "proModeSwitch")->click(); },
             always},
            // One step up in the Settings panel's font-size box, the panel open on its section:
            // each round's size is one the window has not had before, whose fonts are made now.
            {"settings-font-size", [&] { control<QSpinBox>(w, "fontSizeBox")->stepUp(); }, always,
             [&] { w.openOperatorPanel(0); }},
            // The panel closed: the window under it shows the new size.
            {"close-settings-after-font-size",
             [&] { control<QPushButton>(w, "closeOperatorPanelButton")->click(); }, always},
            // The first opening of the Library since the change: hidden meanwhile, it takes the
            // new size as it is shown.
            {"open-library-after-font-size",
             [&] { control<QPushButton>(w, "openLibraryButton")->click(); },
             always,
             {},
             [&] { w.closeOpenOverlay(); }},
            {"phone-request-burst",
             [&] {
                 before = queueSize();
                 phoneReplies = 0;
                 const std::size_t songCount = model.songs().size();
                 for (int phone = 0; phone < kPhoneClients; ++phone) {
                     std::vector<std::uint32_t> ids;
                     for (int i = 0; i < kRequestsPerPhone; ++i) {
                         ids.push_back(
                             model.songs()[(7 + (serial * 41 + phone * 5 + i) * 101) % songCount]
                                 .id);
                     }
                     phones.emplace_back([&, phone, ids] {
                         for (const std::uint32_t id : ids) {
                             const std::string body = R"({"singer":"Phone )" +
                                                      std::to_string(phone) + R"(","songId":)" +
                                                      std::to_string(id) + "}";
                             if (httpRequest(port, "POST", "/api/queue", body) != 0) ++phoneReplies;
                         }
                     });
                 }
             },
             [&] {
                 if (phoneReplies < kPhoneClients * kRequestsPerPhone) return false;
                 for (std::thread& phone : phones) phone.join();
                 phones.clear();
                 return true;
             }},
            {"media-folder-rebuild",
             [&] { control<QPushButton>(w, "rebuildIndexButton")->click(); },
             [&] { return !w.session().folderChangeRunning(); }},
            {"start", pressStartStop, [&] { return w.playback().isActive(); },
             [&] { startStopUntil(false); }},
            {"song-end", [&] { player->raiseMediaEnded(); }, always},
            {"stop", pressStartStop, [&] { return !w.playback().isActive(); },
             [&] { startStopUntil(true); }},
            // The action right after STOP: STOP moved the singer to the bottom of the rotation
            // and the performance into the history.
            {"add-singer-after-stop", addSinger, always, [&] { startStopUntil(false); }},
        };
        // STALL_ACTIONS, when set, names the actions to run, separated by
        // spaces; the others are left out of every round.
        const char* only = std::getenv("STALL_ACTIONS");
        const auto wanted = [only](const NightAction& action) {
            if (only == nullptr) return true;
            std::istringstream names{std::string(only)};
            for (std::string name; names >> name;) {
                if (name == action.name) return true;
            }
            return false;
        };
        // Per action: the largest excess over its round's idle gap, that
        // round's gap and idle gap, and the worst gap of any round.
        struct Worst {
            double over = -std::numeric_limits<double>::infinity();
            double gap = 0;
            double idle = 0;
            double gapAnyRound = 0;
        };
        std::vector<Worst> worst(night.size());
        quiesce(1000);
        for (int span = 0; span < kSettleIdleSpans; ++span) {
            std::fprintf(stderr, "settling, idle: %.1f ms\n",
                         timeAction(
                             gaps, [] {}, always));
        }
        // The font-size action steps the size up each round; the routes below
        // are measured at the size the night started with.
        QSpinBox& fontSizeBox = *control<QSpinBox>(w, "fontSizeBox");
        const int startingFontSize = fontSizeBox.value();
        for (int round = 0; round < kRounds; ++round) {
            quiesce(1000);
            const double idle = timeAction(
                gaps, [] {}, always);
            std::fprintf(stderr, "idle: %.1f ms\n", idle);
            for (std::size_t i = 0; i < night.size(); ++i) {
                if (!wanted(night[i])) continue;
                if (night[i].prepare) night[i].prepare();
                quiesce(200);
                const double gap = timeAction(gaps, night[i].run, night[i].done);
                if (night[i].finish) night[i].finish();
                Worst& mark = worst[i];
                if (gap - idle > mark.over) mark = {gap - idle, gap, idle, mark.gapAnyRound};
                mark.gapAnyRound = std::max(mark.gapAnyRound, gap);
                std::fprintf(stderr, "%s: %.1f ms: %s\n", night[i].name, gap,
                             control<QLabel>(w, "statusText")->text().toUtf8().constData());
            }
        }
        fontSizeBox.setValue(startingFontSize);
        quiesce(1000);
        for (std::size_t i = 0; i < night.size(); ++i) {
            if (!wanted(night[i])) continue;
            const Worst& mark = worst[i];
            std::printf(
                "%s%s-worst-ui-gap-vs-idle: ours=%.1fms ref=%.1fms ratio=%.2f over=%.1fms "
                "worst=%.1fms goal=over<=%.1fms\n",
                prefix.c_str(), night[i].name, mark.gap, mark.idle, mark.gap / mark.idle, mark.over,
                mark.gapAnyRound, size->goalOverIdleMs);
        }
        std::fflush(stdout);
    }

    if (size->queued <= 10000) {
        gaps.stop();
        const std::string queued = std::to_string(w.session().model().queue().size());
        for (const auto& [route, name] : {std::pair{"/health", "-queued-health"},
                                          std::pair{"/api/operations", "-queued-ui-route"}}) {
            const RouteP99 p99 = routeP99(port, route);
            std::printf(
                "%s%s%s-p99-under-operations-vs-idle: ours=%.4fms ref=%.4fms ratio=%.3f "
                "goal=ratio<=%.1f\n",
                prefix.c_str(), queued.c_str(), name, p99.loaded, p99.idle, p99.loaded / p99.idle,
                kRouteP99GoalRatio);
        }
    }

    w.remoteQueue().stop();
    w.session().setEditsLocked(true);  // no save at teardown
    window.reset();
    return 0;
}
