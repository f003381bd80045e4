// The library in the operator window on 500000 synthetic songs, each figure
// side by side with its reference in the same run (medians and p95 of
// several runs, in milliseconds):
//  - keystroke to rows shown: from the search box's text change until the
//    rows are on screen, less the 75 ms debounce, for a common word the word
//    cache answers, a rare substring and a query that matches nothing; beside
//    it the search's own share (the background search alone);
//  - refreshLibrarySnapshot on the UI thread against a plain copy of the same
//    song vector;
//  - the start-up load from a valid media index cache until the library is
//    installed, against the core's cache load alone.
// Runs offscreen over a temporary data folder; takes no arguments (the ones
// bench/run passes to every benchmark program are ignored).

#include <QApplication>
#include <QLineEdit>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchWindowDeps.h"
#include "bench/SyntheticLibrary.h"
#include "core/media/MediaIndex.h"
#include "core/search/SongSearch.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/UiDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using jexo::core::Song;
using namespace jexo::desktop;

constexpr std::size_t kSongs = 500000;
constexpr double kDebounceMs = 75.0;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// Runs the event loop until `done` holds; false after a minute.
bool pumpUntil(const std::function<bool()>& done) {
    const auto start = Clock::now();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (msSince(start) > 60000) return false;
    }
    return true;
}

// Lets the library's background work (word-cache builds, releases) finish and
// hands its results to the window, so that no figure pays for an earlier one.
void settle() {
    for (int round = 0; round < 3; ++round) {
        libraryReaderPool()->waitForDone();
        libraryBackgroundPool()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The saves and loads of the recovery file timed so far.
std::uint64_t recoverySaves(MainWindow& window) {
    return window.timings().point(QStringLiteral("Recovery.Action")).count;
}

void line(const char* name, double ours, double ref) {
    std::printf("%s: ours=%.3fms ref=%.3fms ratio=%.3f\n", name, ours, ref, ours / ref);
}

// The synthetic library moved under `root`, its folders made on disk, and a
// media index cache for it at `cachePath`.
std::vector<Song> prepareMediaFolder(const std::string& root, const std::string& cachePath) {
    std::vector<Song> songs = jexo::bench::makeSyntheticLibrary(kSongs);
    const std::string oldRoot = "/srv/karaoke/";
    std::set<std::string> folders{"."};
    for (Song& song : songs) {
        if (song.path.rfind(oldRoot, 0) == 0) song.path = song.path.substr(oldRoot.size());
        if (!song.cdgPath.empty() && song.cdgPath.rfind(oldRoot, 0) == 0) {
            song.cdgPath = root + "/" + song.cdgPath.substr(oldRoot.size());
        }
        std::string folder = std::filesystem::path(song.path).parent_path().string();
        while (!folder.empty() && folders.insert(folder).second) {
            folder = std::filesystem::path(folder).parent_path().string();
        }
        song.path = root + "/" + song.path;
    }
    jexo::core::MediaIndex index;
    for (const std::string& folder : folders) {
        std::filesystem::create_directories(root + "/" + folder);
        jexo::core::MediaIndexDirectory directory;
        directory.relativePath = folder;
        index.directories.push_back(directory);
    }
    std::sort(songs.begin(), songs.end(),
              [](const Song& a, const Song& b) { return a.path < b.path; });
    for (std::size_t i = 0; i < songs.size(); ++i) songs[i].id = static_cast<std::uint32_t>(i + 1);
    index.songs = songs;
    jexo::core::writeMediaIndexCache(cachePath, root, index);
    return songs;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("jexo-library-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(work / "Orvelle" / "Jexo");
    setenv("LOCALAPPDATA", work.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    overrideSettingsFilePath((work / "Orvelle" / "Jexo" / "jexo.json").string());

    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    UiDispatcher dispatcher;
    MainWindowDeps deps = jexo::bench::benchWindowDeps(&dispatcher);
    auto window = std::make_unique<MainWindow>(std::move(deps));
    window->settings().setQuitProtectionEnabled(false);
    window->timings().setEnabled(true);
    // Qt's offscreen platform cannot draw a shown window that holds an OpenGL widget.
    window->audienceWindow()->hide();
    // The posted start-up load finds no folder and ends.
    QCoreApplication::processEvents();

    const std::string root = (work / "media").string();
    const std::string cachePath = mediaIndexCachePath();
    const std::vector<Song> songs = prepareMediaFolder(root, cachePath);
    Library& search = window->library();

    // ---- Start-up load from the cache, against the core's load alone. ----
    {
        std::ofstream(work / "Orvelle" / "Jexo" / "jexo.json")
            << R"({"version":1,"media":{"folder":")" << root << R"("}})";
        std::vector<double> ours;
        std::vector<double> ref;
        for (int run = 0; run < 7; ++run) {
            settle();
            auto start = Clock::now();
            const auto loaded = jexo::core::loadOrScanMediaIndex(
                root, cachePath, jexo::core::kMediaIndexTrustCache, {});
            ref.push_back(msSince(start));
            if (loaded.scanned || loaded.songs.size() != songs.size()) {
                std::fprintf(stderr, "the cache was not used\n");
                return 1;
            }

            window->session().model().replaceLibrary({});
            search.refreshSnapshot();
            std::filesystem::remove(eventRecoveryPath());
            const std::uint64_t savesBefore = recoverySaves(*window);
            settle();
            start = Clock::now();
            window->library().loadPreferredFolderAfterStartup();
            if (!pumpUntil([&] {
                    return !window->session().folderChangeRunning() &&
                           !window->session().model().songs().empty();
                })) {
                return 1;
            }
            ours.push_back(msSince(start));
            // The install asks for a recovery save; its answer is timed until it is taken on the
            // UI thread, so it is let in before the next run holds the thread.
            if (!pumpUntil([&] { return recoverySaves(*window) > savesBefore; })) return 1;
        }
        line("startup-load-from-cache-vs-core-cache-load", percentile(ours, 0.5),
             percentile(ref, 0.5));

        // Where the difference goes: installing the songs in the event model.
        std::vector<double> install;
        for (int run = 0; run < 5; ++run) {
            settle();
            std::vector<Song> loaded = songs;
            window->session().model().replaceLibrary({});
            const auto start = Clock::now();
            window->session().model().replaceLibrary(std::move(loaded));
            install.push_back(msSince(start));
        }
        std::printf("startup-load of which EventModel::replaceLibrary: median=%.3fms\n",
                    percentile(install, 0.5));
        const TimingStats save = window->timings().point(QStringLiteral("Recovery.Action"));
        // Off the UI thread: the snapshot is taken on it, the document is written on the file
        // writer's thread, and the answer comes back to it.
        std::printf(
            "startup-load then its recovery save, asked to answered: mean=%.3fms max=%llums\n",
            save.count == 0 ? 0.0 : static_cast<double>(save.totalMs) / save.count,
            static_cast<unsigned long long>(save.maxMs));
    }

    // ---- refreshLibrarySnapshot against a plain copy of the songs. ----
    {
        std::vector<double> ours;
        std::vector<double> ref;
        for (int run = 0; run < 9; ++run) {
            settle();
            auto start = Clock::now();
            {
                std::vector<Song> copy(window->session().model().songs().begin(),
                                       window->session().model().songs().end());
                ref.push_back(msSince(start));
            }
            settle();
            start = Clock::now();
            search.refreshSnapshot();
            ours.push_back(msSince(start));
        }
        line("refresh-library-snapshot-vs-vector-copy", percentile(ours, 0.5),
             percentile(ref, 0.5));
        std::printf("refresh-library-snapshot UI thread blocked: median=%.3fms max=%.3fms\n",
                    percentile(ours, 0.5), percentile(ours, 1.0));
    }

    // ---- Keystroke to rows shown. ----
    if (!pumpUntil([&] { return search.commonCacheReady(); })) {
        std::fprintf(stderr, "the word cache was not built\n");
        return 1;
    }
    QLineEdit* box = window->findChild<QLineEdit*>(QStringLiteral("searchTextBox"));
    struct Query {
        const char* name;
        const char* text;
    };
    const Query queries[] = {
        {"cached_common_word", "love"}, {"rare_substring", "ylop"}, {"no_match", "qqzx"}};
    for (const Query& query : queries) {
        std::vector<double> beyond;
        std::vector<double> own;
        for (int run = 0; run < 25; ++run) {
            // Start from another text so that every keystroke is a new query,
            // and forget cached results so that each one really searches.
            box->blockSignals(true);
            box->setText(QString());
            box->blockSignals(false);
            search.forgetSearchResults();
            const auto start = Clock::now();
            box->setText(QString::fromLatin1(query.text));
            if (!pumpUntil([&] { return search.searchSettled(); })) {
                return 1;
            }
            beyond.push_back(msSince(start) - kDebounceMs);

            const auto searchStart = Clock::now();
            const auto cache = search.commonCacheFor(search.snapshot());
            const auto rows = searchLibrarySnapshot(search.snapshot(), query.text, kFieldFileName,
                                                    kEveryToken, cache);
            own.push_back(msSince(searchStart));
        }
        std::printf(
            "keystroke-%s: beyond-debounce p50=%.3fms p95=%.3fms; search share p50=%.3fms "
            "p95=%.3fms; rows=%zu\n",
            query.name, percentile(beyond, 0.5), percentile(beyond, 0.95), percentile(own, 0.5),
            percentile(own, 0.95), window->library().visibleSongIds().size());
    }

    window.reset();
    std::filesystem::remove_all(work);
    return 0;
}
