#include "platform/qt/lists/QueueDurationPrefetch.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/media/DurationReader.h"
#include "platform/qt/system/BackgroundPool.h"
#include "platform/qt/system/DispatcherQueueAwaiter.h"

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

void QueueDurationPrefetch::forgetDurations() {
    cache.clear();
    followed_ = {};
    queuedEntries_ = jexo::core::IdHashMap<std::uint32_t>();
    missing_.clear();
}

void QueueDurationPrefetch::scheduleQueueDurationPrefetch() {
    if (held_) return;
    try {
        followQueue();
    } catch (...) {
        // Memory ran out half way: nothing is counted now, and the next
        // request counts afresh.
        return;
    }
    startBatch();
}

void QueueDurationPrefetch::followQueue() {
    const jexo::core::SharedVector<jexo::core::QueueEntry>& queue =
        lists_.deps_.session->model().queue();
    // A change that throws half counted leaves nothing counted or cached, for
    // the next request to start afresh.
    try {
        followQueueChanges(queue);
    } catch (...) {
        forgetDurations();
        throw;
    }
    followed_ = queue;
}

void QueueDurationPrefetch::followQueueChanges(
    const jexo::core::SharedVector<jexo::core::QueueEntry>& queue) {
    // What came is counted before what went, so a song that stayed in a
    // changed chunk keeps its duration.
    queue.forEachChunkChangedSince(
        followed_,
        [this](std::span<const jexo::core::QueueEntry> came) {
            for (const jexo::core::QueueEntry& entry : came) {
                const std::uint32_t* count = queuedEntries_.find(entry.song.id);
                queuedEntries_.set(entry.song.id, count != nullptr ? *count + 1 : 1);
                if (!cachedSeconds(entry.song.id, entry.song.path)) {
                    missing_.push_back(DurationRequest{entry.song.id, entry.song.path});
                }
            }
        },
        [this](std::span<const jexo::core::QueueEntry> gone) {
            for (const jexo::core::QueueEntry& entry : gone) {
                const std::uint32_t* count = queuedEntries_.find(entry.song.id);
                if (count == nullptr) continue;
                if (*count > 1) {
                    queuedEntries_.set(entry.song.id, *count - 1);
                } else {
                    queuedEntries_.erase(entry.song.id);
                    cache.erase(entry.song.id);
                }
            }
        });
}

void QueueDurationPrefetch::startBatch() {
    if (held_ || durationPrefetchInFlight) return;
    std::vector<DurationRequest> requests;
    while (!missing_.empty() && requests.size() < kDurationPrefetchBatch) {
        DurationRequest request = std::move(missing_.front());
        missing_.pop_front();
        const bool wanted = queuedEntries_.contains(request.songId) &&
                            !cachedSeconds(request.songId, request.path) &&
                            std::ranges::none_of(requests, [&](const DurationRequest& taken) {
                                return taken.songId == request.songId;
                            });
        if (wanted) requests.push_back(std::move(request));
    }
    if (!requests.empty()) prefetchQueueDurationsAsync(std::move(requests));
}

FireAndForget QueueDurationPrefetch::prefetchQueueDurationsAsync(
    std::vector<DurationRequest> requests) {
    durationPrefetchInFlight = true;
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
        applyPrefetchedDurations(std::move(results));
    } catch (...) {
        // Nothing may escape the coroutine. The window is closing or the
        // batch could not start: nothing waits for these durations any more.
    }
}

void QueueDurationPrefetch::applyPrefetchedDurations(std::vector<DurationResult> results) {
    durationPrefetchInFlight = false;
    // A song that left the queue meanwhile is not kept: nothing would prune
    // it. One that left and came back is noted as missing again.
    for (DurationResult& result : results) {
        if (queuedEntries_.contains(result.songId)) {
            cache[result.songId] = QueueDurationEntry{std::move(result.path), result.seconds};
        }
    }
    // Most batches of a long queue belong to other singers: only a batch
    // that reaches the shown rows refreshes them, which asks for the next
    // batch; the others ask for it at once.
    if (reachesShownRows(results)) {
        lists_.refreshQueueList();
    } else {
        startBatch();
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
