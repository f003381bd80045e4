// A media folder change in the operator window, from the folder chosen to the
// library installed, on a large folder whose media index cache is warm:
//   jexo_folder_change_probe TREE
// TREE is a media tree made by make-media-tree.sh. The window is the real one,
// shown (compare-media-folder-change.sh runs it under Xvfb), with the libmpv
// player and the real core; the folder comes through its folder picker seam,
// answered at once. Each round alternately times the change and the core's
// cache load alone on the same folder (the reference), on the library's
// reader thread where the window reads too, so that both meet memory in the
// same state; the same load on the UI thread, whose memory stays warm, is
// printed beside it for comparison. The change ends with the event the UI
// thread handles when the window has installed the library. Meanwhile a 1 ms
// timer on the UI thread records the longest gap between its runs, up to that
// end: the longest the UI thread was held. The window starts each round with
// a library of the same size from another folder and an event of singers and
// history, so that the change numbers a new library against an old one, as it
// does for a host who moves to another drive. Then each step of the
// installation on the UI thread is timed alone, to show where that share goes.

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchEvents.h"
#include "bench/BenchFigures.h"
#include "bench/BenchWindowDeps.h"
#include "core/media/MediaIndex.h"
#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/media/MpvMediaPlayer.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/FilePicker.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/UiDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using jexo::bench::check;
using jexo::bench::millisecondsSince;
using jexo::core::Song;
using namespace jexo::desktop;

constexpr int kRounds = 7;
constexpr double kFrameMs = 1000.0 / 60.0;

// Answers every folder pick at once with `folder`, noting when it did.
class ChosenFolderPicker : public FilePicker {
  public:
    void pickFolder(QWidget*, std::function<void(std::optional<QString>)> finished) override {
        chosenAt = Clock::now();
        finished(folder);
    }
    void pickFiles(QWidget*, const QString&,
                   std::function<void(std::optional<QStringList>)> finished) override {
        finished(std::nullopt);
    }
    void pickFile(QWidget*, const QStringList&,
                  std::function<void(std::optional<QString>)> finished) override {
        finished(std::nullopt);
    }

    QString folder;
    Clock::time_point chosenAt;
};

// Calls `afterEvent`, when set, after each event the UI thread's loop hands
// out, so that the end of a change is seen as soon as the event that ended
// it returns rather than at the probe timer's next run.
class ProbeApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (depth_ == 0 && afterEvent) afterEvent();
        return result;
    }

    std::function<void()> afterEvent;

  private:
    int depth_ = 0;
};

// The window's state before each change: `oldSongs` from `oldFolder` as the
// library, shown in the lists.
void installOldLibrary(MainWindow& window, const std::vector<Song>& oldSongs,
                       const std::string& oldFolder) {
    window.session().model().replaceLibrary(oldSongs);
    window.session().setMediaFolder(oldFolder);
    window.library().refreshSnapshot();
    window.library().requestSearch(true);
    window.lists().refreshRotationList(0);
    window.lists().refreshHistoryList();
    jexo::bench::settleLibraryWork();
}

struct ChangeTiming {
    double ms = 0;
    double longestGapMs = 0;
};

// One change to `picker.folder`, from the click on "Choose media folder"
// until the window has installed `songCount` songs from it.
ChangeTiming changeFolder(ProbeApplication& application, MainWindow& window,
                          ChosenFolderPicker& picker, std::size_t songCount) {
    const std::string chosen = picker.folder.toStdString();
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    ChangeTiming timing;
    Clock::time_point lastRun = Clock::now();
    bool ended = false;
    bool installed = false;
    const Clock::time_point deadline = lastRun + std::chrono::seconds(30);
    const auto noteGapUntil = [&](Clock::time_point now) {
        timing.longestGapMs = std::max(
            timing.longestGapMs, std::chrono::duration<double, std::milli>(now - lastRun).count());
        lastRun = now;
    };
    application.afterEvent = [&] {
        if (ended || window.session().folderChangeRunning() ||
            window.session().mediaFolder() != chosen)
            return;
        ended = true;
        timing.ms = millisecondsSince(picker.chosenAt);
        noteGapUntil(Clock::now());
        installed = window.session().model().songs().size() == songCount;
        loop.quit();
    };
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        noteGapUntil(now);
        if (now > deadline) loop.quit();
    });
    // The click runs inside the loop, so that its own share of the UI thread
    // counts as a gap too.
    QTimer::singleShot(0, &window, [&] {
        lastRun = Clock::now();
        probe.start();
        window.findChild<QPushButton*>(QStringLiteral("chooseMediaFolderButton"))->click();
    });
    loop.exec();
    application.afterEvent = nullptr;
    if (!installed) {
        std::fprintf(
            stderr, "running=%d folder=%s songs=%zu status: %s\n",
            static_cast<int>(window.session().folderChangeRunning()),
            window.session().mediaFolder().c_str(), window.session().model().songs().size(),
            window.findChild<QLabel*>(QStringLiteral("statusText"))->text().toUtf8().constData());
    }
    check(installed, "the folder change did not install the library");
    return timing;
}

// The core's cache load alone of `tree`, in milliseconds: on `pool`'s thread
// when given (the window reads the media folder on the library's reader
// thread, whose memory comes and goes as the UI thread's does not), else on
// this thread. The songs are freed on this thread afterwards, as the
// window's are.
double timeCacheLoad(const std::string& tree, const std::string& cachePath, std::size_t songCount,
                     QThreadPool* pool) {
    double ms = 0;
    jexo::core::MediaIndexLoadResult loaded;
    const auto load = [&] {
        const auto start = Clock::now();
        try {
            loaded = jexo::core::loadOrScanMediaIndex(tree, cachePath,
                                                      jexo::core::kMediaIndexTrustCache, {});
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the cache load failed: %s\n", error.what());
        }
        ms = millisecondsSince(start);
    };
    if (pool != nullptr) {
        pool->start(load);
        pool->waitForDone();
    } else {
        load();
    }
    check(!loaded.scanned && loaded.songs.size() == songCount, "the cache was not used");
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MEDIA_TREE\n", argv[0]);
        return 2;
    }
    const std::string tree = std::filesystem::canonical(argv[1]).string();
    jexo::bench::BenchFolder data("jexo-folder-change-XXXXXX",
                                  jexo::bench::BenchFolder::Settings::InFolder);
    const std::string cachePath = jexo::bench::mediaIndexCacheInDataFolder();

    // Warms the cache: the first load scans and writes it, the second must
    // come from it.
    jexo::core::loadOrScanMediaIndex(tree, cachePath, jexo::core::kMediaIndexTrustCache, {});
    jexo::core::MediaIndexLoadResult warm =
        jexo::core::loadOrScanMediaIndex(tree, cachePath, jexo::core::kMediaIndexTrustCache, {});
    check(!warm.scanned, "the media index cache was not used");
    const std::size_t songCount = warm.songs.size();
    // The same songs on another drive.
    const std::string oldFolder = tree + "-old-drive";
    std::vector<Song> oldSongs = std::move(warm.songs);
    for (Song& song : oldSongs) {
        check(song.path.starts_with(tree + "/"), "a song outside the media tree");
        song.path = oldFolder + song.path.substr(tree.size());
        if (!song.cdgPath.empty()) song.cdgPath = oldFolder + song.cdgPath.substr(tree.size());
    }

    ProbeApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    UiDispatcher dispatcher;
    ChosenFolderPicker picker;
    picker.folder = QString::fromStdString(tree);
    MainWindowDeps deps = jexo::bench::benchWindowDeps(&dispatcher);
    deps.filePicker = &picker;
    auto window = std::make_unique<MainWindow>(std::move(deps));
    window->settings().setQuitProtectionEnabled(false);
    window->resize(1280, 800);
    window->show();
    // The posted start-up load finds no folder and ends. The windows settle
    // on the screen (mapped, exposed, painted) before anything is timed, so
    // that no round pays for their first showing.
    const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < settled) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // An evening under way: singers and their history, nothing queued, so
    // that the change asks no question.
    installOldLibrary(*window, oldSongs, oldFolder);
    std::vector<std::uint32_t> singers;
    for (int i = 0; i < 25; ++i) {
        singers.push_back(window->session().model().addSinger("Singer " + std::to_string(i + 1)));
    }
    jexo::core::EventModel& model = window->session().model();
    for (std::size_t i = 0; i < 150; ++i) {
        check(model.restoreHistoryEntry(model.songs()[(i * 613) % songCount].id,
                                        static_cast<std::int32_t>(singers[i % 25]), "",
                                        1700000000.0 + static_cast<double>(i) * 240.5),
              "record a performance");
    }

    std::vector<double> ours;
    std::vector<double> ref;
    std::vector<double> refOnUiThread;
    std::vector<double> gaps;
    for (int round = 0; round < kRounds; ++round) {
        installOldLibrary(*window, oldSongs, oldFolder);
        ref.push_back(timeCacheLoad(tree, cachePath, songCount, libraryReaderPool()));
        refOnUiThread.push_back(timeCacheLoad(tree, cachePath, songCount, nullptr));

        const ChangeTiming timing = changeFolder(application, *window, picker, songCount);
        ours.push_back(timing.ms);
        gaps.push_back(timing.longestGapMs);
    }

    const std::string size = std::to_string(songCount);
    jexo::bench::printFigure(
        ("media-folder-change-" + size + "-songs-warm-cache-vs-core-cache-load").c_str(),
        jexo::bench::median(ours), jexo::bench::median(ref));
    jexo::bench::printFigure(
        ("media-folder-change-" + size + "-songs-warm-cache-vs-core-cache-load-on-ui-thread")
            .c_str(),
        jexo::bench::median(ours), jexo::bench::median(refOnUiThread));
    jexo::bench::printFigure(
        ("media-folder-change-" + size + "-songs-longest-ui-gap-median-vs-frame").c_str(),
        jexo::bench::median(gaps), kFrameMs);
    jexo::bench::printFigure(
        ("media-folder-change-" + size + "-songs-longest-ui-gap-worst-vs-frame").c_str(),
        *std::max_element(gaps.begin(), gaps.end()), kFrameMs);

    // Where the UI thread's share goes: the steps of the installation, each
    // timed alone on the same window and data.
    std::vector<double> install;
    std::vector<double> snapshot;
    std::vector<double> recovery;
    std::vector<double> settings;
    for (int round = 0; round < kRounds; ++round) {
        installOldLibrary(*window, oldSongs, oldFolder);
        std::vector<Song> songs =
            jexo::core::loadOrScanMediaIndex(tree, cachePath, jexo::core::kMediaIndexTrustCache, {})
                .songs;
        auto start = Clock::now();
        window->session().model().replaceLibrary(std::move(songs));
        install.push_back(millisecondsSince(start));
        start = Clock::now();
        window->library().refreshSnapshot();
        snapshot.push_back(millisecondsSince(start));
        window->session().setMediaFolder(tree);
        start = Clock::now();
        window->session().recovery().saveAfterAction();
        recovery.push_back(millisecondsSince(start));
        start = Clock::now();
        window->settings().saveSettings();
        settings.push_back(millisecondsSince(start));
    }
    std::printf(
        "media-folder-change-%s-songs of which on the UI thread (medians): "
        "EventModel::replaceLibrary=%.1fms refreshLibrarySnapshot=%.1fms "
        "recovery-save=%.1fms settings-save=%.1fms\n",
        size.c_str(), jexo::bench::median(install), jexo::bench::median(snapshot),
        jexo::bench::median(recovery), jexo::bench::median(settings));

    window.reset();
    return 0;
}
