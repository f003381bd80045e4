#include "platform/qt/lists/QueueDurationPrefetch.h"

#include <QThreadPool>
#include <memory>
#include <unordered_set>
#include <utility>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/media/DurationReader.h"
#include "platform/qt/system/DispatcherQueueAwaiter.h"
#include "platform/qt/system/Generation.h"

namespace jexo::desktop {

void QueueDurationPrefetch::resume() {
    if (!held_) return;
    held_ = false;
    scheduleQueueDurationPrefetch();
}

void QueueDurationPrefetch::scheduleQueueDurationPrefetch() {
    if (held_) return;
    nextGeneration(durationPrefetchGeneration);
    std::vector<DurationRequest> requests;
    std::unordered_set<std::uint32_t> queued;
    for (const jexo::core::QueueEntry& entry : lists_.deps_.session->model().queue()) {
        queued.insert(entry.song.id);
        const auto cached = cache.find(entry.song.id);
        if (cached != cache.end() && cached->second.path == entry.song.path) {
            continue;
        }
        if (requests.size() < kDurationPrefetchBatch) {
            requests.push_back(DurationRequest{entry.song.id, entry.song.path});
        }
    }
    std::erase_if(cache, [&queued](const auto& cached) { return !queued.contains(cached.first); });

    if (requests.empty()) {
        deferredDurationRequests.clear();
        durationPrefetchRerun = false;
    } else if (durationPrefetchInFlight) {
        deferredDurationRequests = std::move(requests);
        durationPrefetchRerun = true;
    } else {
        prefetchQueueDurationsAsync(durationPrefetchGeneration, std::move(requests));
    }
}

FireAndForget QueueDurationPrefetch::prefetchQueueDurationsAsync(
    std::uint64_t generation, std::vector<DurationRequest> requests) {
    durationPrefetchInFlight = true;
    durationPrefetchRerun = false;
    deferredDurationRequests.clear();
    const QPointer<Lists> alive(&lists_);
    // Not owned: the dispatcher outlives every window and every job.
    const std::shared_ptr<UiDispatcher> queue(lists_.deps_.dispatcher, [](UiDispatcher*) {});
    // Shared, so that a batch outliving its window reads through a live reader.
    const std::shared_ptr<DurationReader> reader =
        lists_.deps_.durationReader ? lists_.deps_.durationReader() : nullptr;

    try {
        co_await resumeBackground(QThreadPool::globalInstance());
        std::vector<DurationResult> results;
        results.reserve(requests.size());
        for (DurationRequest& request : requests) {
            std::int64_t seconds = 0;
            if (reader) {
                if (const std::optional<std::int64_t> ticks =
                        reader->readDurationTicks(request.path)) {
                    seconds = durationSecondsFromTicks(*ticks);
                }
            }
            results.push_back(DurationResult{request.songId, std::move(request.path), seconds});
        }
        co_await DispatcherQueueAwaiter(queue);
        if (!alive) co_return;
        applyPrefetchedDurations(generation, std::move(results));
    } catch (...) {
        // Nothing may escape the coroutine. The window is closing or the
        // batch could not start: nothing waits for these durations any more.
    }
}

void QueueDurationPrefetch::applyPrefetchedDurations(std::uint64_t generation,
                                                     std::vector<DurationResult> results) {
    durationPrefetchInFlight = false;
    if (generation == durationPrefetchGeneration) {
        for (DurationResult& result : results) {
            cache[result.songId] = QueueDurationEntry{std::move(result.path), result.seconds};
        }
        lists_.refreshQueueList();
    }
    if (durationPrefetchRerun) {
        std::vector<DurationRequest> deferred = std::move(deferredDurationRequests);
        deferredDurationRequests.clear();
        durationPrefetchRerun = false;
        if (!deferred.empty()) {
            prefetchQueueDurationsAsync(durationPrefetchGeneration, std::move(deferred));
        }
    }
}

std::optional<std::int64_t> QueueDurationPrefetch::cachedSeconds(std::uint32_t songId,
                                                                 const std::string& path) const {
    const auto cached = cache.find(songId);
    if (cached == cache.end() || cached->second.path != path) return std::nullopt;
    return cached->second.seconds;
}

}  // namespace jexo::desktop
