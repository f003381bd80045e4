// The queued songs' durations in the operator window: 256 MP3 files queued,
// read by the window's batch on the thread pool through the libavformat
// reader, from the request until the durations are in the window's cache and
// the queue list shows them, per file:
//   jexo_queue_durations_probe FOLDER
// FOLDER holds the 256 MP3 files (compare-queue-durations.sh makes them).
// The reference, timed alternately in the same run, is one ffmpeg process
// that opens and probes the same files as its inputs:
//   ffmpeg -hide_banner -nostdin -i FILE1 ... -i FILE256
// which prints each input's duration and ends for want of an output. Its
// start-up is taken out: the same command with FILE1 alone is timed too, and
// the reference per file is the difference over the other 255 files. The
// reader alone, on this thread, is printed beside them.

#include <QApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchEvents.h"
#include "bench/BenchFigures.h"
#include "bench/BenchWindowDeps.h"
#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/media/DurationReader.h"
#include "platform/qt/media/MpvMediaPlayer.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/UiDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using jexo::bench::check;
using jexo::bench::millisecondsSince;
using namespace jexo::desktop;

constexpr std::size_t kFiles = kDurationPrefetchBatch;
constexpr int kRounds = 9;
constexpr int kSingers = 16;

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// The durations of every queued song, from the request until the window has
// kept them all; milliseconds.
double windowReadsDurations(MainWindow& window) {
    window.lists().queueDurations().forgetDurations();
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(1);
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!window.lists().queueDurations().durationPrefetchInFlight &&
            window.lists().queueDurations().cache.size() == kFiles) {
            elapsed = millisecondsSince(start);
            loop.quit();
        } else if (millisecondsSince(start) > 120000) {
            loop.quit();
        }
    });
    check.start();
    window.lists().queueDurations().scheduleQueueDurationPrefetch();
    loop.exec();
    jexo::bench::check(window.lists().queueDurations().cache.size() == kFiles,
                       "the window did not read every duration");
    for (const auto& [songId, cached] : window.lists().queueDurations().cache) {
        jexo::bench::check(cached.seconds > 0, "a duration was not read");
    }
    return elapsed;
}

// One ffmpeg process probing `files` files; milliseconds. `output` receives
// what it printed, which must name a duration for each file.
double ffmpegProbesFiles(const std::string& command, const std::string& output, std::size_t files) {
    const Clock::time_point start = Clock::now();
    // ffmpeg ends with a failure, having no output file: that is expected.
    [[maybe_unused]] const int status = std::system(command.c_str());
    const double elapsed = millisecondsSince(start);
    std::ifstream printed(output);
    std::size_t durations = 0;
    for (std::string line; std::getline(printed, line);) {
        if (line.find("Duration: ") != std::string::npos &&
            line.find("Duration: N/A") == std::string::npos) {
            ++durations;
        }
    }
    check(durations == files, "ffmpeg did not probe every file");
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER_OF_MP3_FILES\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() == ".mp3") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    if (files.size() != kFiles) {
        std::fprintf(stderr, "expected %zu MP3 files in %s\n", kFiles, argv[1]);
        return 2;
    }

    jexo::bench::BenchFolder data("jexo-durations-XXXXXX",
                                  jexo::bench::BenchFolder::Settings::InFolder);
    const std::string ffmpegOutput = data.path() + "/ffmpeg-output.txt";
    const std::string redirect = " 2> " + shellQuoted(ffmpegOutput);
    std::string ffmpeg = "ffmpeg -hide_banner -nostdin";
    const std::string ffmpegFirst = ffmpeg + " -i " + shellQuoted(files[0]) + redirect;
    for (const std::string& file : files) ffmpeg += " -i " + shellQuoted(file);
    ffmpeg += redirect;

    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    UiDispatcher dispatcher;
    MainWindowDeps deps = jexo::bench::benchWindowDeps(&dispatcher);
    auto window = std::make_unique<MainWindow>(std::move(deps));
    window->settings().setQuitProtectionEnabled(false);
    window->resize(1280, 800);
    window->show();
    QCoreApplication::processEvents();

    jexo::core::EventModel& model = window->session().model();
    std::vector<std::uint32_t> singers;
    for (int i = 0; i < kSingers; ++i) {
        singers.push_back(model.addSinger("Singer " + std::to_string(i + 1)));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string stem = std::filesystem::path(files[i]).stem().string();
        const std::uint32_t songId =
            model.insertSong(jexo::core::Song{0, files[i], stem, "", "mp3", ""});
        check(songId != 0 && model.enqueueForSinger(songId, singers[i % kSingers]) != 0,
              "queue a song");
    }
    window->lists().refreshQueueList();
    // The first batch, started by that refresh, also brings the files into
    // the page cache; ffmpeg's first run gets the same chance.
    windowReadsDurations(*window);
    ffmpegProbesFiles(ffmpeg, ffmpegOutput, kFiles);

    std::vector<double> ours;
    std::vector<double> ref;
    std::vector<double> readerAlone;
    AvFormatDurationReader reader;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(windowReadsDurations(*window) / kFiles);
        const double all = ffmpegProbesFiles(ffmpeg, ffmpegOutput, kFiles);
        const double first = ffmpegProbesFiles(ffmpegFirst, ffmpegOutput, 1);
        ref.push_back((all - first) / (kFiles - 1));
        const Clock::time_point start = Clock::now();
        for (const std::string& file : files) {
            check(reader.readDurationTicks(file).has_value(), "the reader read no duration");
        }
        readerAlone.push_back(millisecondsSince(start) / kFiles);
    }
    jexo::bench::printFigure("queue-durations-256-mp3-per-file-vs-ffmpeg-probe",
                             jexo::bench::median(ours), jexo::bench::median(ref));
    std::printf("queue-durations-256-mp3-per-file of which the reader alone: median=%.4fms\n",
                jexo::bench::median(readerAlone));

    window.reset();
    return 0;
}
