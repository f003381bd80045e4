#pragma once

// The playing times the queue list shows. Reading one means opening the file,
// far too slow for the UI thread, so the durations of the queued songs are
// kept in `cache` and the missing ones are read on the thread pool in
// batches of at most kDurationPrefetchBatch songs, one batch at a time. Every refresh of the queue
// list asks for what it lacks. The prefetch counts the queued entries of each song and follows the
// queue by what changed since the last refresh (the queue's changed chunks), so that a change
// costs what it changed, not the whole queue: a song that arrives without a cached duration for
// its path is noted as missing, and a song whose last entry left leaves the cache. A batch's answer
// is kept for the songs still queued, and the queue list is refreshed again when the batch holds
// one of its rows. UI thread only, except the reads themselves.

#include <QPointer>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/base/SharedVector.h"
#include "core/event/IdHashMap.h"
#include "platform/qt/lists/ListRowTexts.h"
#include "platform/qt/system/Coroutines.h"

namespace jexo::desktop {

class Lists;

inline constexpr std::size_t kDurationPrefetchBatch = 256;

struct DurationRequest {
    std::uint32_t songId = 0;
    std::string path;
};

struct DurationResult {
    std::uint32_t songId = 0;
    std::string path;
    std::int64_t seconds = 0;
};

class QueueDurationPrefetch {
  public:
    explicit QueueDurationPrefetch(Lists& lists) : lists_(lists) {}

    // Asks for the durations the queue lacks: follows the queue's changes
    // since the last call (pruning the cache of songs that left it, noting
    // those that came without a duration), then starts a batch of the missing
    // ones unless one runs. Called at the end of every refresh of the queue
    // list. Never throws.
    void scheduleQueueDurationPrefetch();
    // While held, no batch starts: start-up holds the reads until the window has painted, as
    // the first one loads libavformat and its many libraries. resume() ends a hold and asks for
    // what the queue lacks.
    void hold() { held_ = true; }
    // The songs of the queue list's rows, told by every refresh of the list:
    // a batch that reaches one of them refreshes the list.
    void showSongs(std::vector<std::uint32_t> songIds);
    void resume();
    // Forgets every duration read, so that the next request reads every
    // queued song again.
    void forgetDurations();
    // Reads the requested durations on the thread pool and hands them to
    // applyPrefetchedDurations while the feature still exists.
    FireAndForget prefetchQueueDurationsAsync(std::vector<DurationRequest> requests);
    // Keeps the results of the songs still queued, then refreshes the queue
    // list when they reach its rows, else starts the next batch.
    void applyPrefetchedDurations(std::vector<DurationResult> results);

    // The cached seconds of the song at `path` (0 = unknown), or nothing
    // while the duration has not been read.
    std::optional<std::int64_t> cachedSeconds(std::uint32_t songId, const std::string& path) const;

    // Durations read from the queued songs' files, by song id: only songs
    // the queue held at the last request.
    QueueDurationCache cache;
    bool durationPrefetchInFlight = false;

  private:
    // Brings the counts up to the model's queue.
    void followQueue();
    // Counts what `queue` changed since `followed_`.
    void followQueueChanges(const jexo::core::SharedVector<jexo::core::QueueEntry>& queue);
    // Starts a batch of the missing songs still queued and still lacking a
    // duration, unless a batch runs or the reads are held.
    void startBatch();
    // True when one of `results` is a song of the queue list's rows.
    bool reachesShownRows(const std::vector<DurationResult>& results) const;

    Lists& lists_;
    bool held_ = false;
    // The queue as the counts last saw it; holding it keeps its chunks
    // unchanged, so the next queue tells what changed since.
    jexo::core::SharedVector<jexo::core::QueueEntry> followed_;
    // The queued entries of each song of `followed_`.
    jexo::core::IdHashMap<std::uint32_t> queuedEntries_;
    // Songs found queued without a duration for their path, oldest first;
    // some may have left the queue or been read since.
    std::deque<DurationRequest> missing_;
    // Sorted.
    std::vector<std::uint32_t> shownSongIds_;
};

}  // namespace jexo::desktop
