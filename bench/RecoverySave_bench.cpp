// The recovery save of a typical event (25 singers, 40 queued, 150 history
// entries), of a busy one (100 singers, 500 queued, 1000 history) and of a
// large one (1000 singers, 10000 queued, 20000 history),
// each against a raw write + fsync + rename + folder fsync of the same bytes
// in the same folder. Both are timed in turns within one run; the counters
// give the mean of each and their ratio. The media folder is a tree of small
// generated files in a temporary folder, removed at the end.
//
// The recovery load of a crowded event (10000 singers, 59000 queued, 999
// history entries) is timed against the save of the same event, and any file
// named by JEXO_RECOVERY_LOAD_FILE is loaded once with the process's peak
// memory growth reported beside the file's size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/BenchEvents.h"
#include "core/event/EventModel.h"
#include "platform/qt/store/recovery/RecoveryRead.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/system/StorePaths.h"

namespace {

using jexo::bench::BenchFolder;
using jexo::bench::check;
using jexo::bench::fillBenchEvent;
using jexo::bench::secondsOf;
using jexo::core::EventModel;
using jexo::desktop::RecoverySaveHost;

BenchFolder& benchFolder() {
    static BenchFolder folder("jexo-bench-XXXXXX", BenchFolder::Settings::Untouched);
    return folder;
}

class EventHost : public RecoverySaveHost {
  public:
    EventModel model;
    std::string mediaFolder;

    const EventModel& eventModel() const override { return model; }
    std::string currentMediaFolder() const override { return mediaFolder; }
    std::uint64_t rememberedPlaybackPositionMs() const override { return 123456; }
};

// An event whose songs are files of a media tree "Artist N/Artist N - Song M.mp3".
EventHost makeEvent(const std::string& name, int singers, int queued, int history, int songs) {
    EventHost host;
    host.mediaFolder = benchFolder().path() + "/media-" + name;
    fillBenchEvent(host.model, host.mediaFolder, singers, queued, history, songs);
    return host;
}

// The reference: the same bytes written to a sibling, flushed, renamed over a
// target in the same folder, and the folder flushed.
void rawWrite(const std::string& folder, const std::string& bytes) {
    const std::string temporary = folder + "/raw.tmp";
    const std::string target = folder + "/raw.json";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "open");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        check(n > 0, "write");
        done += static_cast<std::size_t>(n);
    }
    check(fsync(fd) == 0 && close(fd) == 0, "fsync");
    check(rename(temporary.c_str(), target.c_str()) == 0, "rename");
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(dir >= 0 && fsync(dir) == 0 && close(dir) == 0, "folder fsync");
}

// The counters that the compare script reads: each side's mean in
// milliseconds, from totals in seconds, and their ratio.
void setOursAgainstRef(benchmark::State& state, double ours, double ref) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters["ref_ms"] = ref / n * 1000;
    state.counters["ratio"] = ref > 0 ? ours / ref : 0;
}

void saveAgainstRawWrite(benchmark::State& state, const EventHost& host) {
    check(static_cast<bool>(jexo::desktop::saveEventRecovery(host)), "first save");
    const std::string primary = jexo::desktop::eventRecoveryPath();
    const std::string folder = std::filesystem::path(primary).parent_path().string();
    std::string bytes;
    {
        std::ifstream in(primary, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    double ours = 0;
    double ref = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        check(static_cast<bool>(jexo::desktop::saveEventRecovery(host)), "save");
        const auto saved = std::chrono::steady_clock::now();
        rawWrite(folder, bytes);
        const auto written = std::chrono::steady_clock::now();
        ours += secondsOf(saved - start);
        ref += secondsOf(written - saved);
        state.SetIterationTime(secondsOf(saved - start));
    }
    setOursAgainstRef(state, ours, ref);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

const EventHost& typicalEvent() {
    static const EventHost host = makeEvent("typical", 25, 40, 150, 400);
    return host;
}

const EventHost& busyEvent() {
    static const EventHost host = makeEvent("busy", 100, 500, 1000, 2000);
    return host;
}

const EventHost& largeEvent() {
    static const EventHost host = makeEvent("large", 1000, 10000, 20000, 5000);
    return host;
}

void BM_RecoverySaveTypical(benchmark::State& state) { saveAgainstRawWrite(state, typicalEvent()); }
BENCHMARK(BM_RecoverySaveTypical)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RecoverySaveBusy(benchmark::State& state) { saveAgainstRawWrite(state, busyEvent()); }
BENCHMARK(BM_RecoverySaveBusy)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RecoverySaveLarge(benchmark::State& state) { saveAgainstRawWrite(state, largeEvent()); }
BENCHMARK(BM_RecoverySaveLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The document alone (checks, stamps, relative paths and JSON text), without
// any file written: the part of a save that is not the disk's. The song
// files' stamps and relative paths kept between saves are in use, and so is
// the memory of the last document, as in the saves of a night.
void documentOnly(benchmark::State& state, const EventHost& host) {
    std::string text;
    for (auto _ : state) {
        text = jexo::desktop::recoveryDocumentText(host.model, host.mediaFolder,
                                                   host.rememberedPlaybackPositionMs(),
                                                   std::nullopt, std::move(text));
        benchmark::DoNotOptimize(text);
    }
}

void BM_RecoveryDocumentTypical(benchmark::State& state) { documentOnly(state, typicalEvent()); }
BENCHMARK(BM_RecoveryDocumentTypical)->Unit(benchmark::kMillisecond);

void BM_RecoveryDocumentBusy(benchmark::State& state) { documentOnly(state, busyEvent()); }
BENCHMARK(BM_RecoveryDocumentBusy)->Unit(benchmark::kMillisecond);

void BM_RecoveryDocumentLarge(benchmark::State& state) { documentOnly(state, largeEvent()); }
BENCHMARK(BM_RecoveryDocumentLarge)->Unit(benchmark::kMillisecond);

// The event's records that the UI thread hands to the writer: the share of a
// save that the window waits for.
void snapshotOnly(benchmark::State& state, const EventHost& host) {
    for (auto _ : state) benchmark::DoNotOptimize(host.model.shareRecords());
}

void BM_RecoverySnapshotBusy(benchmark::State& state) { snapshotOnly(state, busyEvent()); }
BENCHMARK(BM_RecoverySnapshotBusy)->Unit(benchmark::kMillisecond);

void BM_RecoverySnapshotLarge(benchmark::State& state) { snapshotOnly(state, largeEvent()); }
BENCHMARK(BM_RecoverySnapshotLarge)->Unit(benchmark::kMillisecond);

const EventHost& crowdedEvent() {
    static const EventHost host = makeEvent("crowded", 10000, 59000, 999, 5000);
    return host;
}

// Load and save of the same event in turns: "ours" is the load, "ref" the
// save, so the ratio tells how many saves one load costs.
void BM_RecoveryLoadVsSave(benchmark::State& state) {
    const EventHost& host = crowdedEvent();
    check(static_cast<bool>(jexo::desktop::saveEventRecovery(host)), "first save");
    const std::string primary = jexo::desktop::eventRecoveryPath();
    double load = 0;
    double save = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        EventModel model;
        std::string folder;
        std::uint64_t position = 0;
        check(jexo::desktop::readEventRecoveryFile(primary, model, folder, position, "") ==
                  jexo::desktop::RecoveryLoadResult::Loaded,
              "load");
        const auto loaded = std::chrono::steady_clock::now();
        check(model.queue().size() == host.model.queue().size(), "queue recovered");
        const auto saveStart = std::chrono::steady_clock::now();
        check(static_cast<bool>(jexo::desktop::saveEventRecovery(host)), "save");
        const auto saved = std::chrono::steady_clock::now();
        load += secondsOf(loaded - start);
        save += secondsOf(saved - saveStart);
        state.SetIterationTime(secondsOf(loaded - start));
    }
    setOursAgainstRef(state, load, save);
}
BENCHMARK(BM_RecoveryLoadVsSave)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The process's peak resident memory so far, in bytes (VmHWM).
double peakResidentBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib * 1024;
}

// One load of the file named by JEXO_RECOVERY_LOAD_FILE; meant to run alone
// in its process, so that the peak growth is the load's own.
void BM_RecoveryLoadFile(benchmark::State& state, const std::string& path) {
    const double before = peakResidentBytes();
    int result = 0;
    for (auto _ : state) {
        EventModel model;
        std::string folder;
        std::uint64_t position = 0;
        result = static_cast<int>(
            jexo::desktop::readEventRecoveryFile(path, model, folder, position, ""));
    }
    state.counters["peak_growth_mib"] = (peakResidentBytes() - before) / (1 << 20);
    state.counters["file_mib"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["result"] = result;
}
// Registered only when a file is named, so that a plain run leaves it out.
const bool kLoadFileRegistered = [] {
    const char* path = std::getenv("JEXO_RECOVERY_LOAD_FILE");
    if (path == nullptr) return false;
    benchmark::RegisterBenchmark("BM_RecoveryLoadFile", BM_RecoveryLoadFile, std::string(path))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
