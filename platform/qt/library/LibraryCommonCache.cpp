// The common filename word cache's scheduling: at most one build at a time,
// installed only while its snapshot and word limit are still current,
// retired caches freed off the UI thread, and automatic rebuilds paused for
// 30 seconds after a failure.

#include <QLabel>
#include <cmath>
#include <exception>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/library/Library.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/system/Generation.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
namespace {

// The 30-second failure pause is kept in steady-clock nanoseconds: 30 × 1,000,000,000 =
// 30,000,000,000, far inside the int64 range.
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

// Shown both when the build's start cannot be posted and when a build returns no cache.
const QString kUnavailable = QStringLiteral("Unavailable; normal search remains active");

// Matches by pointer identity with the object the snapshot holds; an expired weak pointer never
// matches, not even a null snapshot.
bool sameSnapshot(const std::weak_ptr<const LibrarySongs>& weak, const LibrarySnapshot& snapshot) {
    return !weak.expired() && weak.lock() == snapshot;
}

}  // namespace

// Keeps the text the settings panel reads and the label in step; the label pointer must be set.
void Library::setCommonCacheStatus(const QString& text) {
    commonCacheStatusText_ = text;
    ui_.commonCacheStatus->setText(text);
}

// Null also for a cache built from another snapshot, so a search of one snapshot never uses the
// word cache of a different one.
CommonCacheRef Library::commonCacheFor(const LibrarySnapshot& snapshot) const {
    if (!commonCache_ || !snapshot || !sameSnapshot(commonCacheSnapshot_, snapshot)) return nullptr;
    return commonCache_;
}

// A forced call clears the failure pause. An unforced call made inside it returns at once: a
// failure at time t blocks unforced calls until t + 30 s.
void Library::scheduleCommonSearchCacheBuild(bool force) {
    const std::int64_t now = steadyNowNanoseconds();
    if (force) {
        commonCacheRetryNotBefore_ = 0;
    } else if (now < commonCacheRetryNotBefore_) {
        return;
    }
    const LibrarySnapshot snapshot = librarySnapshot_;
    const std::uint64_t wordLimit = deps_.wordLimit();
    // With no songs there is nothing to build: the generation bump makes a build still running
    // come back stale, and its cache is released instead of installed.
    if (!snapshot || snapshot->songs().empty()) {
        nextGeneration(commonCacheGeneration_);
        retireCommonSearchCache();
        commonCacheSnapshot_.reset();
        scheduledBuildSnapshot_.reset();
        commonCacheReady_ = false;
        commonCacheBuildScheduled_ = false;
        commonCacheStats_ = {};
        commonCacheRetryNotBefore_ = 0;
        setCommonCacheStatus(snapshot ? QStringLiteral("No songs to cache")
                                      : QStringLiteral("Waiting for a search snapshot"));
        emit diagnosticsChanged();
        return;
    }
    // scheduledBuildSnapshot_ stays set after a successful install, so this check also skips a
    // pair that is already built.
    if (!force) {
        if (sameSnapshot(scheduledBuildSnapshot_, snapshot) &&
            scheduledBuildWordLimit_ == wordLimit) {
            return;
        }
        // A pair that failed again after its pause stays on the plain search
        // until the library or the limit changes.
        if (sameSnapshot(failedBuildSnapshot_, snapshot) && failedBuildWordLimit_ == wordLimit &&
            failedBuildAttempts_ >= 2) {
            return;
        }
    }
    // The new generation turns any build in flight stale. Its result is then dropped in
    // applyCommonSearchCacheResult even if it finishes later.
    nextGeneration(commonCacheGeneration_);
    retireCommonSearchCache();
    commonCacheSnapshot_.reset();
    scheduledBuildSnapshot_ = snapshot;
    scheduledBuildWordLimit_ = wordLimit;
    commonCacheReady_ = false;
    commonCacheStats_ = {};
    commonCacheStats_.songs = snapshot->songs().size();
    commonCacheBuildScheduled_ = true;
    setCommonCacheStatus(QStringLiteral("Build scheduled"));
    emit diagnosticsChanged();

    // The start is posted, not called, so it runs after the current UI work. The QPointer drops it
    // once the feature is gone. When nothing can be posted, the cache is marked unavailable and
    // the 30 s pause starts.
    UiDispatcher* dispatcher = deps_.dispatcher;
    const bool posted =
        dispatcher != nullptr && dispatcher->tryEnqueue([library = QPointer<Library>(this)] {
            startCommonSearchCacheBuild(library);
        });
    if (!posted) {
        markCommonSearchCacheUnavailable();
        emit diagnosticsChanged();
    }
}

void Library::markCommonSearchCacheUnavailable() {
    commonCacheBuildScheduled_ = false;
    scheduledBuildSnapshot_.reset();
    setCommonCacheStatus(kUnavailable);
    commonCacheRetryNotBefore_ =
        steadyNowNanoseconds() + kCommonCacheRetrySeconds * kNanosecondsPerSecond;
}

// Static, so the posted callback holds only the guarded pointer and never a raw this.
void Library::startCommonSearchCacheBuild(QPointer<Library> library) {
    if (library) library->runCommonSearchCacheBuild();
}

FireAndForget Library::runCommonSearchCacheBuild() {
    // A build scheduled while another runs waits here. The running build's result handler starts
    // it, and duplicate posts return without effect.
    if (commonCacheBuildRunning_ || !commonCacheBuildScheduled_) co_return;
    QPointer<Library> library(this);
    UiDispatcher* dispatcher = deps_.dispatcher;
    std::function<void(LibraryJob)> hold = deps_.beforeLibraryJob;
    // Only a weak reference was kept, so the snapshot may already have been replaced and freed
    // between the post and this run.
    LibrarySnapshot snapshot = scheduledBuildSnapshot_.lock();
    commonCacheBuildScheduled_ = false;
    if (!snapshot) {
        setCommonCacheStatus(QStringLiteral("Waiting for a search snapshot"));
        emit diagnosticsChanged();
        co_return;
    }
    commonCacheBuildRunning_ = true;
    setCommonCacheStatus(QStringLiteral("Building in background"));
    emit diagnosticsChanged();
    // Captured before leaving the UI thread. After the co_await only these locals are used, since
    // the feature may be destroyed meanwhile.
    const std::uint64_t generation = commonCacheGeneration_;
    const std::uint64_t wordLimit = scheduledBuildWordLimit_;

    co_await resumeBackground(libraryBackgroundPool());

    CommonCacheRef cache;
    try {
        if (hold) hold(LibraryJob::CommonCacheBuild);
        // Searches of this snapshot need its folded names too; build them here,
        // off the UI thread, before the first search asks.
        snapshot->fileNameText();
        cache = jexo::core::buildCommonFilenameWordCache(snapshot->songs(), wordLimit);
    } catch (const std::exception&) {
        // Treated as a build that gave no cache: searches go on scanning.
        cache.reset();
    }
    // The snapshot travels back with the cache so the UI side can compare it with the published
    // one. When the post fails, the cache is freed on the pool.
    const bool posted =
        dispatcher != nullptr &&
        dispatcher->tryEnqueue([library, generation, snapshot, wordLimit, cache]() mutable {
            if (!library) return;
            library->applyCommonSearchCacheResult(generation, std::move(snapshot), wordLimit,
                                                  std::move(cache));
        });
    if (!posted) releaseInBackground(std::move(cache));
}

void Library::applyCommonSearchCacheResult(std::uint64_t generation, LibrarySnapshot snapshot,
                                           std::uint64_t wordLimit, CommonCacheRef cache) {
    // Cleared before anything else, so the check at the end can start a build that was scheduled
    // meanwhile.
    commonCacheBuildRunning_ = false;
    // Example: a build of generation 5 that returns after a refresh raised the generation to 6 is
    // released, even if it succeeded.
    if (generation != commonCacheGeneration_ || snapshot != librarySnapshot_ ||
        wordLimit != deps_.wordLimit()) {
        releaseInBackground(std::move(cache));
    } else if (cache) {
        commonCache_ = std::move(cache);
        commonCacheSnapshot_ = snapshot;
        commonCacheReady_ = true;
        commonCacheStats_.words = commonCache_->wordCount;
        commonCacheStats_.songs = commonCache_->songCount;
        commonCacheStats_.storageBytes = commonCache_->storageBytes;
        commonCacheStats_.refs = commonCache_->postingCount;
        commonCacheStats_.buildMilliseconds =
            static_cast<std::uint64_t>(std::llround(commonCache_->buildMilliseconds));
        setCommonCacheStatus(QStringLiteral("Ready"));
        commonCacheRetryNotBefore_ = 0;
        failedBuildSnapshot_.reset();
        failedBuildAttempts_ = 0;
        emit diagnosticsChanged();
    } else {
        // The first failure of a pair counts 1, and its retry after the pause counts 2. From then
        // on unforced scheduling leaves the pair alone.
        if (sameSnapshot(failedBuildSnapshot_, snapshot) && failedBuildWordLimit_ == wordLimit) {
            ++failedBuildAttempts_;
        } else {
            failedBuildSnapshot_ = snapshot;
            failedBuildWordLimit_ = wordLimit;
            failedBuildAttempts_ = 1;
        }
        scheduledBuildSnapshot_.reset();
        commonCacheReady_ = false;
        setCommonCacheStatus(kUnavailable);
        commonCacheRetryNotBefore_ =
            steadyNowNanoseconds() + kCommonCacheRetrySeconds * kNanosecondsPerSecond;
        emit diagnosticsChanged();
    }
    // A build scheduled while this one ran starts now, on the UI thread.
    if (commonCacheBuildScheduled_) runCommonSearchCacheBuild();
}

void Library::retireCommonSearchCache() {
    if (!commonCache_) return;
    // Hits and misses are read from the cache's atomic counters. saturatingAdd stops at the
    // maximum instead of wrapping.
    retiredCommonCacheHits_ = saturatingAdd(retiredCommonCacheHits_, commonCache_->hits.load());
    retiredCommonCacheMisses_ =
        saturatingAdd(retiredCommonCacheMisses_, commonCache_->misses.load());
    releaseInBackground(std::move(commonCache_));
    commonCache_.reset();
}

}  // namespace jexo::desktop
