// The recovery save of a typical event (25 singers, 40 queued, 150 history
// entries) and of a large one (1000 singers, 10000 queued, 20000 history),
// each against a raw write + fsync + rename + folder fsync of the same bytes
// in the same folder. Both are timed in turns within one run; the counters
// give the mean of each and their ratio. The media folder is a tree of small
// generated files in a temporary folder, removed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/event/EventModel.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/system/StorePaths.h"

namespace {

using jexo::core::EventModel;
using jexo::core::Song;
using JexoWindows::RecoverySaveHost;
using JexoWindows::SingerStateMap;

// A temporary folder that holds the data folder and the media folder; every
// store path of this program points into it.
class BenchFolder {
  public:
    BenchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "jexo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        setenv("LOCALAPPDATA", path_.c_str(), 1);
    }
    ~BenchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

BenchFolder& benchFolder() {
    static BenchFolder folder;
    return folder;
}

class EventHost : public RecoverySaveHost {
  public:
    EventModel model;
    std::string mediaFolder;
    SingerStateMap states;

    const EventModel& eventModel() const override { return model; }
    std::string currentMediaFolder() const override { return mediaFolder; }
    const SingerStateMap& singerStates() const override { return states; }
    std::uint64_t rememberedPlaybackPositionMs() const override { return 123456; }
};

// An event whose songs are files of a media tree "Artist N/Artist N - Song M.mp3".
EventHost makeEvent(const std::string& name, int singers, int queued, int history, int songs) {
    EventHost host;
    host.mediaFolder = benchFolder().path() + "/media-" + name;
    std::vector<std::uint32_t> songIds;
    for (int i = 0; i < songs; ++i) {
        const std::string artist = "Artist " + std::to_string(i / 10);
        const std::string title = "Song " + std::to_string(i);
        const std::string folder = host.mediaFolder + "/" + artist;
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/" + artist + " - " + title + ".mp3";
        std::ofstream(path) << path;
        songIds.push_back(host.model.insertSong(
            Song{0, path, title, artist, "mp3", path.substr(0, path.size() - 3) + "cdg"}));
    }
    std::vector<std::uint32_t> singerIds;
    for (int i = 0; i < singers; ++i) {
        singerIds.push_back(host.model.addSinger("Singer " + std::to_string(i)));
        if (i % 7 == 3) host.states[singerIds.back()] = "Away";
    }
    for (int i = 0; i < history; ++i) {
        host.model.restoreHistoryEntry(songIds[(i * 7) % songs],
                                       static_cast<std::int32_t>(singerIds[i % singers]), "",
                                       1700000000.0 + i * 240.5);
    }
    for (int i = 0; i < queued; ++i) {
        host.model.enqueueForSinger(songIds[(i * 13) % songs], singerIds[i % singers]);
    }
    host.model.advance();
    host.model.setPlaybackStatus(jexo::core::PlaybackStatus::Playing);
    return host;
}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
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

double secondsOf(const std::chrono::steady_clock::duration& span) {
    return std::chrono::duration<double>(span).count();
}

void saveAgainstRawWrite(benchmark::State& state, const EventHost& host) {
    check(static_cast<bool>(JexoWindows::saveEventRecovery(host)), "first save");
    const std::string primary = JexoWindows::eventRecoveryPath();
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
        check(static_cast<bool>(JexoWindows::saveEventRecovery(host)), "save");
        const auto saved = std::chrono::steady_clock::now();
        rawWrite(folder, bytes);
        const auto written = std::chrono::steady_clock::now();
        ours += secondsOf(saved - start);
        ref += secondsOf(written - saved);
        state.SetIterationTime(secondsOf(saved - start));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters["ref_ms"] = ref / n * 1000;
    state.counters["ratio"] = ref > 0 ? ours / ref : 0;
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

const EventHost& typicalEvent() {
    static const EventHost host = makeEvent("typical", 25, 40, 150, 400);
    return host;
}

const EventHost& largeEvent() {
    static const EventHost host = makeEvent("large", 1000, 10000, 20000, 5000);
    return host;
}

void BM_RecoverySaveTypical(benchmark::State& state) { saveAgainstRawWrite(state, typicalEvent()); }
BENCHMARK(BM_RecoverySaveTypical)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RecoverySaveLarge(benchmark::State& state) { saveAgainstRawWrite(state, largeEvent()); }
BENCHMARK(BM_RecoverySaveLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The document alone (checks, stamps, relative paths and JSON text), without
// any file written: the part of a save that is not the disk's.
void documentOnly(benchmark::State& state, const EventHost& host) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(JexoWindows::recoveryDocumentText(
            host.model, host.mediaFolder, host.rememberedPlaybackPositionMs(), &host.states));
    }
}

void BM_RecoveryDocumentTypical(benchmark::State& state) { documentOnly(state, typicalEvent()); }
BENCHMARK(BM_RecoveryDocumentTypical)->Unit(benchmark::kMillisecond);

void BM_RecoveryDocumentLarge(benchmark::State& state) { documentOnly(state, largeEvent()); }
BENCHMARK(BM_RecoveryDocumentLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
