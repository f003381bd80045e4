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

void QueueDurationPrefetch::showSongs(std::vector<std::uint32_t> songIds) {
    std::ranges::sort(songIds);
    shownSongIds_ = std::move(songIds);
}

void QueueDurationPrefetch::scheduleQueueDurationPrefetch() {
    if (held_) return;
    nextGeneration(durationPrefetchGeneration);
    walking_ = true;
    walkPosition_ = 0;
    walkMarked_ = 0;
    walkRequests_.clear();
    continueWalk();
}

void QueueDurationPrefetch::continueWalk() {
    if (!walking_) return;
    // At a queue of 100000 songs the walk marks what it finds in place rather
    // than collecting the queued songs anew. The queue may change between two
    // slices; every change asks for a new walk, so a slice only has to stay
    // within the queue.
    const std::uint64_t request = durationPrefetchGeneration;
    const auto& queue = lists_.deps_.session->model().queue();
    const std::size_t end = std::min(queue.size(), walkPosition_ + kDurationWalkSlice);
    for (; walkPosition_ < end; ++walkPosition_) {
        const jexo::core::QueueEntry& entry = queue[walkPosition_];
        const auto cached = cache.find(entry.song.id);
        if (cached != cache.end()) {
            if (cached->second.seenByRequest != request) {
                cached->second.seenByRequest = request;
                ++walkMarked_;
            }
            if (cached->second.path == entry.song.path) continue;
        }
        if (walkRequests_.size() < kDurationPrefetchBatch) {
            walkRequests_.push_back(DurationRequest{entry.song.id, entry.song.path});
        }
    }
    if (walkPosition_ >= queue.size()) {
        finishWalk();
        return;
    }
    if (slicePosted_) return;
    const QPointer<Lists> alive(&lists_);
    slicePosted_ = lists_.deps_.dispatcher->tryEnqueue([this, alive] {
        try {
            if (!alive) return;
            slicePosted_ = false;
            continueWalk();
        } catch (...) {
            // Nothing may escape into the event loop; the next queue change
            // walks again.
        }
    });
}

void QueueDurationPrefetch::finishWalk() {
    walking_ = false;
    // Only a song that left the queue is left unmarked: without one, the
    // cache is not walked.
    if (walkMarked_ != cache.size()) {
        const std::uint64_t request = durationPrefetchGeneration;
        std::erase_if(cache, [request](const auto& cached) {
            return cached.second.seenByRequest != request;
        });
    }
    std::vector<DurationRequest> requests = std::move(walkRequests_);
    walkRequests_.clear();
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
    return std::ranges::any_of(results, [this](const DurationResult& result) {
        return std::ranges::binary_search(shownSongIds_, result.songId);
    });
}

std::optional<std::int64_t> QueueDurationPrefetch::cachedSeconds(std::uint32_t songId,
                                                                 const std::string& path) const {
    const auto cached = cache.find(songId);
    if (cached == cache.end() || cached->second.path != path) return std::nullopt;
    return cached->second.seconds;
}

}  // namespace jexo::desktop
