#pragma once

// The playing times the queue list shows. Reading one means opening the file,
// far too slow for the UI thread, so the durations of the queued songs are
// kept in `cache` and the missing ones are read on the thread pool in
// batches of at most kDurationPrefetchBatch songs, one batch at a time. Every refresh of the queue
// list asks for what it lacks; a batch's answer is kept only when no newer request was made
// meanwhile, and the queue list is refreshed again when the batch holds one of its rows. Finding
// what the queue lacks walks the queue in slices of kDurationWalkSlice entries, one slice per turn
// of the event loop, so that no turn after a queue change pays for the whole queue. UI thread
// only, except the reads themselves.

#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/lists/ListRowTexts.h"
#include "platform/qt/system/Coroutines.h"

namespace jexo::desktop {

class Lists;

inline constexpr std::size_t kDurationPrefetchBatch = 256;
inline constexpr std::size_t kDurationWalkSlice = 4096;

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

    // Asks for the durations the queue lacks: walks the queue anew (its first
    // slice at once, the rest on later turns of the event loop), and at the
    // walk's end prunes the cache to the queued songs, then starts a batch of
    // the missing ones, or, while a batch runs, keeps them as the request to
    // serve when it ends. Called at the end of every refresh of the queue list.
    // Never throws.
    void scheduleQueueDurationPrefetch();
    // While held, no batch starts: start-up holds the reads until the window has painted, as
    // the first one loads libavformat and its many libraries. resume() ends a hold and asks for
    // what the queue lacks.
    void hold() { held_ = true; }
    // The songs of the queue list's rows, told by every refresh of the list:
    // a batch that reaches one of them refreshes the list.
    void showSongs(std::vector<std::uint32_t> songIds);
    void resume();
    // Reads the requested durations on the thread pool and hands them to
    // applyPrefetchedDurations while the feature still exists.
    FireAndForget prefetchQueueDurationsAsync(std::uint64_t generation,
                                              std::vector<DurationRequest> requests);
    // Keeps the results when `generation` is still the newest request, then
    // refreshes the queue list when they reach its rows, else asks for what
    // the queue still lacks; then starts the request kept meanwhile.
    void applyPrefetchedDurations(std::uint64_t generation, std::vector<DurationResult> results);

    // The cached seconds of the song at `path` (0 = unknown), or nothing
    // while the duration has not been read.
    std::optional<std::int64_t> cachedSeconds(std::uint32_t songId, const std::string& path) const;

    // Durations read from the queued songs' files, by song id.
    QueueDurationCache cache;
    std::uint64_t durationPrefetchGeneration = 0;
    bool durationPrefetchInFlight = false;
    bool durationPrefetchRerun = false;
    std::vector<DurationRequest> deferredDurationRequests;

  private:
    // Walks the next slice of the queue; ends the walk at the queue's end, else
    // posts the next slice unless one is posted already.
    void continueWalk();
    // Prunes what the walk did not find and serves what it found missing.
    void finishWalk();
    // True when one of `results` is a song of the queue list's rows.
    bool reachesShownRows(const std::vector<DurationResult>& results) const;

    Lists& lists_;
    bool held_ = false;
    // The walk in progress: where it goes on, what it found missing, how many
    // cached songs it found queued.
    bool walking_ = false;
    bool slicePosted_ = false;
    std::size_t walkPosition_ = 0;
    std::size_t walkMarked_ = 0;
    std::vector<DurationRequest> walkRequests_;
    // Sorted.
    std::vector<std::uint32_t> shownSongIds_;
};

}  // namespace jexo::desktop
