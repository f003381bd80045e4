#include "core/media/WorkerPool.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

namespace jexo::core {

namespace {

constexpr std::size_t kSongBuildChunk = 256;

std::uint32_t clampWorkers(std::uint64_t count) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(count, 1, kMaxWorkerThreads));
}

// Workers for a job of `items` items, `perWorker` each, at most `configured`.
std::uint32_t workersFor(std::size_t items, std::size_t perWorker, std::uint32_t configured) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(items / perWorker, 1), configured));
}

// Workers for a job split into ranges of songs: one below 1024 songs (the
// variable is then not read), else one per 512 songs up to the variable's count.
std::uint32_t songRangeWorkers(std::size_t songs, const char* variable) {
    if (songs < 1024) return 1;
    return workersFor(songs, 512, configuredWorkerCount(variable));
}

}  // namespace

std::uint32_t workerCountFromValue(const char* value, unsigned hardwareThreads) {
    const std::string_view text = value == nullptr ? std::string_view() : std::string_view(value);
    const bool digitsOnly = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    std::uint32_t count = 0;
    if (digitsOnly) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error != std::errc() || end != text.data() + text.size()) count = 0;
    }
    return clampWorkers(count != 0 ? count : std::max(hardwareThreads, 1u));
}

std::uint32_t configuredWorkerCount(const char* variable) {
    return workerCountFromValue(std::getenv(variable), std::thread::hardware_concurrency());
}

std::uint32_t preflightWorkerCount(std::size_t songs) {
    return songs == 0 ? 0 : songRangeWorkers(songs, "JEXO_PREFLIGHT_WORKERS");
}

std::uint32_t commonCacheWorkerCount(std::size_t songs) {
    return songRangeWorkers(songs, "JEXO_COMMON_CACHE_WORKERS");
}

std::uint32_t songBuildWorkerCount(std::size_t files, std::uint32_t configured) {
    const std::uint32_t workers = workersFor(files, kSongBuildChunk, configured);
    return workers < 2 || files < 2 * kSongBuildChunk ? 1 : workers;
}

WorkerRange workerRange(std::uint32_t worker, std::uint32_t workers, std::size_t items) {
    const auto bound = [&](std::uint64_t i) {
        return static_cast<std::size_t>(i * items / workers);
    };
    return {bound(worker), bound(static_cast<std::uint64_t>(worker) + 1)};
}

void runWorkerThreads(std::uint32_t count, std::atomic<bool>& stop,
                      const std::function<void(std::uint32_t)>& body) {
    std::mutex failureMutex;
    std::exception_ptr failure;
    std::vector<std::thread> threads;
    threads.reserve(count);
    const auto joinAll = [&] {
        for (std::thread& thread : threads) thread.join();
    };
    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                try {
                    body(i);
                } catch (...) {
                    stop.store(true);
                    const std::lock_guard<std::mutex> lock(failureMutex);
                    if (!failure) failure = std::current_exception();
                }
            });
        }
    } catch (...) {
        stop.store(true);
        joinAll();
        throw;
    }
    joinAll();
    if (failure) std::rethrow_exception(failure);
}

std::vector<Song> buildSongsParallel(const std::string& root,
                                     const std::vector<MediaFileCandidate>& candidates,
                                     bool assumeCdgPartners, const MediaIndexProgress& progress) {
    const std::size_t n = candidates.size();
    std::vector<Song> songs(n);
    if (n == 0) return songs;
    IndexedSongBuilder builder(root, assumeCdgPartners);
    const std::uint32_t workers =
        songBuildWorkerCount(n, configuredWorkerCount("JEXO_MEDIA_INDEX_WORKERS"));
    if (workers < 2) {
        IndexedSongBuilder::FolderMemo memo;
        for (std::size_t i = 0; i < n; ++i) {
            songs[i] = builder.build(candidates[i], memo);
            const std::size_t built = i + 1;
            if (progress && (built % kSongBuildChunk == 0 || built == n)) progress(built, n);
        }
        return songs;
    }

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    runWorkerThreads(workers, stop, [&](std::uint32_t) {
        IndexedSongBuilder::FolderMemo memo;
        // Chunks are claimed as workers come free: the time per file varies with
        // disk lookups.
        while (!stop.load()) {
            const std::size_t start = next.fetch_add(kSongBuildChunk);
            if (start >= n) return;
            const std::size_t end = std::min(start + kSongBuildChunk, n);
            for (std::size_t i = start; i < end; ++i) {
                if (stop.load()) return;
                songs[i] = builder.build(candidates[i], memo);
            }
        }
    });
    if (progress) progress(n, n);
    return songs;
}

}  // namespace jexo::core
