// Replacing a library of 500000 songs in an event with 100 singers, 10000
// queue entries, a playing current performance and 10000 history entries:
//  - changedList: the media folder after a tenth of its files were renamed,
//    so a tenth of the paths take new ids and the queue entries and history
//    entries of the old paths are dropped or unlinked;
//  - sameList: the same list again, every id kept.
//  - copyList, the reference run beside them: one copy of the renamed list,
//    the least any replacement that takes its songs by copy would cost.
// And the UI thread's share of a media folder rebuild at the event's limits
// (9900 singers, 99800 queue entries, 100000 history entries): the list is
// numbered and indexed beforehand, as the library's thread does, and only
// installPreparedLibrary is timed (installChanged, installSame).
// Goal: under 1 s each, and a peak heap under 2.5 times one library copy.
// peakPerLibrary is the whole process's peak live heap during the call (the
// event with its old library and the list handed in included) divided by the
// heap bytes of one copy of the list (libraryMiB).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/event/EventModel.h"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void noteAllocated(void* block) {
    const std::size_t live =
        liveBytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
        malloc_usable_size(block);
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
}

void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    noteAllocated(block);
    return block;
}

void release(void* block) noexcept {
    if (block != nullptr) {
        liveBytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
        std::free(block);
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace {

using jexo::core::EventModel;
using jexo::core::PlaybackStatus;
using jexo::core::Song;

constexpr std::size_t kSongs = 500000;
constexpr std::size_t kSingers = 100;
constexpr std::size_t kEntries = 10000;

double mebibytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The number with leading zeros to `digits` digits, so that numeric order is
// byte order.
std::string padded(std::size_t number, std::size_t digits) {
    std::string text = std::to_string(number);
    return std::string(digits - std::min(digits, text.size()), '0') + text;
}

// The media folder as the media index lists it, in path order: mp3 files with
// lyrics, every tenth a video. With `renamed`, every tenth file has another
// name.
std::vector<Song> mediaFolder(bool renamed) {
    std::vector<Song> songs;
    songs.reserve(kSongs);
    for (std::size_t i = 0; i < kSongs; ++i) {
        const std::string artist = "Artist " + padded(i / 20, 5);
        const std::string title = "Song title " + padded(i, 6);
        const std::string stem = "/home/host/Karaoke/" + artist + "/" + artist + " - " + title +
                                 (renamed && i % 10 == 3 ? " (remastered)" : "");
        const bool video = i % 10 == 9;
        songs.push_back(Song{static_cast<std::uint32_t>(i + 1), stem + (video ? ".mp4" : ".mp3"),
                             title, artist, video ? "mp4" : "mp3", video ? "" : stem + ".cdg"});
    }
    return songs;
}

// An event on the unrenamed folder; its queue, current performance and
// history spread over the library, a tenth of them on files renamed later.
EventModel eventOnMediaFolder(std::size_t singers = kSingers, std::size_t queued = kEntries,
                              std::size_t history = kEntries) {
    EventModel model;
    model.replaceLibrary(mediaFolder(false));
    for (std::size_t i = 0; i < singers; ++i) {
        model.addSinger("Singer " + std::to_string(i));
    }
    const auto songId = [](std::size_t i) { return static_cast<std::uint32_t>(i % kSongs + 1); };
    const auto singerId = [singers](std::size_t i) {
        return static_cast<std::uint32_t>(i % singers + 1);
    };
    for (std::size_t i = 0; i < std::max(queued, history); ++i) {
        if (i < queued) {
            model.enqueueForSinger(songId(i * 37), singerId(i));
        }
        if (i < history) {
            model.restoreHistoryEntry(songId(i * 53 + 7), static_cast<std::int32_t>(singerId(i)),
                                      "", 1.7e9 + static_cast<double>(i));
        }
    }
    model.restoreCurrent(songId(3), 1);
    model.setPlaybackStatus(PlaybackStatus::Playing);
    if (model.queue().size() != queued || model.history().size() != history) {
        std::abort();
    }
    return model;
}

// Times replaceLibrary with the renamed folder, handed over whole, into the
// event; `again` installs it once beforehand.
void replaceRenamedFolder(benchmark::State& state, bool again) {
    double libraryMiB = 0;
    double peakMiB = 0;
    std::size_t queued = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EventModel model = eventOnMediaFolder();
        if (again) {
            model.replaceLibrary(mediaFolder(true));
        }
        const std::size_t before = liveBytes.load();
        std::vector<Song> list = mediaFolder(true);
        libraryMiB = mebibytes(liveBytes.load() - before);
        peakBytes.store(liveBytes.load());
        state.ResumeTiming();

        model.replaceLibrary(std::move(list));

        state.PauseTiming();
        peakMiB = std::max(peakMiB, mebibytes(peakBytes.load()));
        queued = model.queue().size();
        model = EventModel();
        state.ResumeTiming();
    }
    state.counters["libraryMiB"] = libraryMiB;
    state.counters["peakMiB"] = peakMiB;
    state.counters["peakPerLibrary"] = peakMiB / libraryMiB;
    state.counters["queueAfter"] = static_cast<double>(queued);
}

void copyList(benchmark::State& state) {
    const std::vector<Song> list = mediaFolder(true);
    for (auto _ : state) {
        std::vector<Song> copy = list;
        benchmark::DoNotOptimize(copy.data());
        state.PauseTiming();
        copy = {};
        state.ResumeTiming();
    }
}

void changedList(benchmark::State& state) { replaceRenamedFolder(state, false); }
void sameList(benchmark::State& state) { replaceRenamedFolder(state, true); }

// Times installPreparedLibrary of the renamed folder, numbered and indexed
// beforehand against the event's library; `again` installs it once first.
void installRenamedFolder(benchmark::State& state, bool again) {
    std::size_t queued = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EventModel model = eventOnMediaFolder(9900, 99800, 100000);
        if (again) {
            model.replaceLibrary(mediaFolder(true));
        }
        jexo::core::SongStorage library = model.sharedSongs();
        jexo::core::PreparedLibrary prepared = EventModel::prepareLibrary(
            mediaFolder(true),
            jexo::core::LibraryBasis(*library, model.nextSongId(), model.libraryRevision()));
        state.ResumeTiming();

        model.installPreparedLibrary(prepared);

        state.PauseTiming();
        queued = model.queue().size();
        library.reset();
        prepared = {};
        model = EventModel();
        state.ResumeTiming();
    }
    state.counters["queueAfter"] = static_cast<double>(queued);
}

void installChanged(benchmark::State& state) { installRenamedFolder(state, false); }
void installSame(benchmark::State& state) { installRenamedFolder(state, true); }

BENCHMARK(changedList)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(sameList)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(copyList)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(installChanged)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(installSame)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
