#include "platform/qt/lists/QueueDurationPrefetch.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/media/DurationReader.h"
#include "platform/qt/system/BackgroundPool.h"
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
    // Runs after every change of the queue list and after every batch, so
    // at a queue of 100000 songs the pass marks what it finds in place
    // rather than collecting the queued songs anew.
    const std::uint64_t request = nextGeneration(durationPrefetchGeneration);
    std::vector<DurationRequest> requests;
    for (const jexo::core::QueueEntry& entry : lists_.deps_.session->model().queue()) {
        const auto cached = cache.find(entry.song.id);
        if (cached != cache.end()) {
            cached->second.seenByRequest = request;
            if (cached->second.path == entry.song.path) continue;
        }
        if (requests.size() < kDurationPrefetchBatch) {
            requests.push_back(DurationRequest{entry.song.id, entry.song.path});
        }
    }
    std::erase_if(cache,
                  [request](const auto& cached) { return cached.second.seenByRequest != request; });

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
        co_await resumeBackground(backgroundPool());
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
            cache[result.songId] =
                QueueDurationEntry{std::move(result.path), result.seconds, generation};
        }
        // Most batches of a long queue belong to other singers: only a batch
        // that reaches the shown rows refreshes them; the others just ask
        // for the next batch.
        if (reachesShownRows(results)) {
            lists_.refreshQueueList();
        } else {
            scheduleQueueDurationPrefetch();
        }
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

bool QueueDurationPrefetch::reachesShownRows(const std::vector<DurationResult>& results) const {
    const std::uint32_t singerId = lists_.selectedSingerId();
    if (singerId == 0) return false;
    std::vector<std::uint32_t> read;
    read.reserve(results.size());
    for (const DurationResult& result : results) read.push_back(result.songId);
    std::sort(read.begin(), read.end());
    for (const jexo::core::QueueEntry& entry : lists_.deps_.session->model().queue()) {
        if (entry.singerId == singerId &&
            std::binary_search(read.begin(), read.end(), entry.song.id)) {
            return true;
        }
    }
    return false;
}

std::optional<std::int64_t> QueueDurationPrefetch::cachedSeconds(std::uint32_t songId,
                                                                 const std::string& path) const {
    const auto cached = cache.find(songId);
    if (cached == cache.end() || cached->second.path != path) return std::nullopt;
    return cached->second.seconds;
}

}  // namespace jexo::desktop
