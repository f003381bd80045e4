// The common filename word cache's scheduling: at most one build at a time,
// installed only while its snapshot and word limit are still current,
// retired caches freed off the UI thread, and automatic rebuilds paused for
// 30 seconds after a failure.

#include <QLabel>
#include <cmath>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/library/Library.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/system/Generation.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

const QString kUnavailable = QStringLiteral("Unavailable; normal search remains active");

bool sameSnapshot(const std::weak_ptr<const LibrarySongs>& weak, const LibrarySnapshot& snapshot) {
    return !weak.expired() && weak.lock() == snapshot;
}

}  // namespace

void Library::setCommonCacheStatus(const QString& text) {
    commonCacheStatusText_ = text;
    ui_.commonCacheStatus->setText(text);
}

CommonCacheRef Library::commonCacheFor(const LibrarySnapshot& snapshot) const {
    if (!commonCache || !snapshot || !sameSnapshot(commonCacheSnapshot, snapshot)) return nullptr;
    return commonCache;
}

void Library::scheduleCommonSearchCacheBuild(bool force) {
    const std::int64_t now = steadyNowNanoseconds();
    if (force) {
        commonCacheRetryNotBefore = 0;
    } else if (now < commonCacheRetryNotBefore) {
        return;
    }
    const LibrarySnapshot snapshot = librarySnapshot_;
    const std::uint64_t wordLimit = deps_.wordLimit();
    if (!snapshot || snapshot->songs().empty()) {
        nextGeneration(commonCacheGeneration);
        retireCommonSearchCache();
        commonCacheSnapshot.reset();
        scheduledBuildSnapshot.reset();
        commonCacheReady = false;
        commonCacheBuildScheduled = false;
        commonCacheStats = {};
        commonCacheRetryNotBefore = 0;
        setCommonCacheStatus(snapshot ? QStringLiteral("No songs to cache")
                                      : QStringLiteral("Waiting for a search snapshot"));
        emit diagnosticsChanged();
        return;
    }
    if (!force) {
        if (sameSnapshot(scheduledBuildSnapshot, snapshot) &&
            scheduledBuildWordLimit == wordLimit) {
            return;
        }
        // A pair that failed again after its pause stays on the plain search
        // until the library or the limit changes.
        if (sameSnapshot(failedBuildSnapshot, snapshot) && failedBuildWordLimit == wordLimit &&
            failedBuildAttempts >= 2) {
            return;
        }
    }
    nextGeneration(commonCacheGeneration);
    retireCommonSearchCache();
    commonCacheSnapshot.reset();
    scheduledBuildSnapshot = snapshot;
    scheduledBuildWordLimit = wordLimit;
    commonCacheReady = false;
    commonCacheStats = {};
    commonCacheStats.songs = snapshot->songs().size();
    commonCacheBuildScheduled = true;
    setCommonCacheStatus(QStringLiteral("Build scheduled"));
    emit diagnosticsChanged();

    bool posted = false;
    try {
        UiDispatcher* dispatcher = deps_.dispatcher;
        posted =
            dispatcher != nullptr && dispatcher->tryEnqueue([library = QPointer<Library>(this)] {
                startCommonSearchCacheBuild(library);
            });
    } catch (...) {
        posted = false;
    }
    if (!posted) {
        markCommonSearchCacheUnavailable();
        emit diagnosticsChanged();
    }
}

void Library::markCommonSearchCacheUnavailable() {
    commonCacheBuildScheduled = false;
    scheduledBuildSnapshot.reset();
    setCommonCacheStatus(kUnavailable);
    commonCacheRetryNotBefore =
        steadyNowNanoseconds() + kCommonCacheRetrySeconds * kNanosecondsPerSecond;
}

void Library::startCommonSearchCacheBuild(QPointer<Library> library) {
    if (!library) return;
    try {
        library->runCommonSearchCacheBuild();
    } catch (...) {
        library->markCommonSearchCacheUnavailable();
        emit library->diagnosticsChanged();
    }
}

FireAndForget Library::runCommonSearchCacheBuild() {
    if (commonCacheBuildRunning || !commonCacheBuildScheduled) co_return;
    QPointer<Library> library(this);
    UiDispatcher* dispatcher = deps_.dispatcher;
    std::function<void(LibraryJob)> hold = deps_.beforeLibraryJob;
    LibrarySnapshot snapshot;
    std::uint64_t generation = 0;
    std::uint64_t wordLimit = 0;
    try {
        snapshot = scheduledBuildSnapshot.lock();
        commonCacheBuildScheduled = false;
        if (!snapshot) {
            setCommonCacheStatus(QStringLiteral("Waiting for a search snapshot"));
            emit diagnosticsChanged();
            co_return;
        }
        commonCacheBuildRunning = true;
        setCommonCacheStatus(QStringLiteral("Building in background"));
        emit diagnosticsChanged();
        generation = commonCacheGeneration;
        wordLimit = scheduledBuildWordLimit;
    } catch (...) {
        commonCacheBuildRunning = false;
        try {
            markCommonSearchCacheUnavailable();
            emit diagnosticsChanged();
        } catch (...) {
            // Searches scan without the cache either way.
        }
        co_return;
    }

    co_await resumeBackground(libraryBackgroundPool());

    CommonCacheRef cache;
    try {
        if (hold) hold(LibraryJob::CommonCacheBuild);
        // Searches of this snapshot need its folded names too; build them here,
        // off the UI thread, before the first search asks.
        snapshot->fileNameText();
        cache = jexo::core::buildCommonFilenameWordCache(snapshot->songs(), wordLimit);
    } catch (...) {
        // Treated as a build that gave no cache: searches go on scanning.
        cache.reset();
    }
    const bool posted =
        dispatcher != nullptr &&
        dispatcher->tryEnqueue([library, generation, snapshot, wordLimit, cache]() mutable {
            if (!library) return;
            try {
                library->applyCommonSearchCacheResult(generation, std::move(snapshot), wordLimit,
                                                      std::move(cache));
            } catch (...) {
                library->commonCacheBuildRunning = false;
                library->markCommonSearchCacheUnavailable();
            }
        });
    if (!posted) releaseInBackground(std::move(cache));
}

void Library::applyCommonSearchCacheResult(std::uint64_t generation, LibrarySnapshot snapshot,
                                           std::uint64_t wordLimit, CommonCacheRef cache) {
    commonCacheBuildRunning = false;
    if (generation != commonCacheGeneration || snapshot != librarySnapshot_ ||
        wordLimit != deps_.wordLimit()) {
        releaseInBackground(std::move(cache));
    } else if (cache) {
        commonCache = std::move(cache);
        commonCacheSnapshot = snapshot;
        commonCacheReady = true;
        commonCacheStats.words = commonCache->wordCount;
        commonCacheStats.songs = commonCache->songCount;
        commonCacheStats.storageBytes = commonCache->storageBytes;
        commonCacheStats.refs = commonCache->postingCount;
        commonCacheStats.buildMilliseconds =
            static_cast<std::uint64_t>(std::llround(commonCache->buildMilliseconds));
        setCommonCacheStatus(QStringLiteral("Ready"));
        commonCacheRetryNotBefore = 0;
        failedBuildSnapshot.reset();
        failedBuildAttempts = 0;
        emit diagnosticsChanged();
    } else {
        if (sameSnapshot(failedBuildSnapshot, snapshot) && failedBuildWordLimit == wordLimit) {
            ++failedBuildAttempts;
        } else {
            failedBuildSnapshot = snapshot;
            failedBuildWordLimit = wordLimit;
            failedBuildAttempts = 1;
        }
        scheduledBuildSnapshot.reset();
        commonCacheReady = false;
        setCommonCacheStatus(kUnavailable);
        commonCacheRetryNotBefore =
            steadyNowNanoseconds() + kCommonCacheRetrySeconds * kNanosecondsPerSecond;
        emit diagnosticsChanged();
    }
    if (commonCacheBuildScheduled) {
        try {
            runCommonSearchCacheBuild();
        } catch (...) {
            markCommonSearchCacheUnavailable();
            emit diagnosticsChanged();
        }
    }
}

void Library::retireCommonSearchCache() {
    if (!commonCache) return;
    retiredCommonCacheHits = saturatingAdd(retiredCommonCacheHits, commonCache->hits.load());
    retiredCommonCacheMisses = saturatingAdd(retiredCommonCacheMisses, commonCache->misses.load());
    releaseInBackground(std::move(commonCache));
    commonCache.reset();
}

}  // namespace jexo::desktop
