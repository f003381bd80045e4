/*
 * Tests the worker pool helpers used by the media code. These cover parsing worker counts from
 * environment variables, choosing a worker count from the job size, splitting a job into index
 * ranges, and joining threads before re-raising a failure. They also cover building songs from
 * candidates in parallel with the same result and order as a single worker. The counts are set
 * with ScopedEnv, so each value lasts only for its scope.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/base/FileSystem.h"
#include "core/media/WorkerPool.h"
#include "core/testing/ScopedEnv.h"
#include "core/testing/TempTree.h"

namespace jexo::core {
namespace {

using testing::ScopedEnv;
using testing::TempTree;

TEST(WorkerPoolTest, CountRuleTakesPlainDigitsOnly) {
    struct Case {
        const char* value;
        unsigned hardware;
        std::uint32_t expected;
    };
    // Only plain decimal digits are taken, leading zeros included, and a parsed value above 8
    // becomes 8. Anything else falls back to the hardware count clamped to 1..8, so 16 gives 8 and
    // 0 gives 1. "4294967296" does not fit in 32 bits and falls back to 3, while "4294967295" fits
    // and is capped at 8.
    const Case cases[] = {
        {"4", 16, 4},         {"12", 16, 8},        {"04", 16, 4},   {"1", 16, 1},    {"0", 16, 8},
        {"-2", 16, 8},        {"+4", 16, 8},        {"4x", 16, 8},   {" 4", 16, 8},   {"", 16, 8},
        {"4294967296", 3, 3}, {"4294967295", 3, 8}, {nullptr, 2, 2}, {nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "absent" : c.value);
        EXPECT_EQ(workerCountFromValue(c.value, c.hardware), c.expected);
    }
    const ScopedEnv variable("JEXO_MEDIA_INDEX_WORKERS", "3");
    EXPECT_EQ(configuredWorkerCount("JEXO_MEDIA_INDEX_WORKERS"), 3u);
}

TEST(WorkerPoolTest, JobSizesChooseTheirWorkers) {
    const ScopedEnv eight("JEXO_PREFLIGHT_WORKERS", "8");
    // Preflight uses no workers for no songs and adds a second worker at 1024 songs. The common
    // cache keeps at least one worker even for 0.
    EXPECT_EQ(preflightWorkerCount(0), 0u);
    EXPECT_EQ(preflightWorkerCount(1023), 1u);
    EXPECT_EQ(preflightWorkerCount(1024), 2u);
    EXPECT_EQ(preflightWorkerCount(600000), 8u);
    {
        const ScopedEnv one("JEXO_PREFLIGHT_WORKERS", "1");
        EXPECT_EQ(preflightWorkerCount(600000), 1u);
    }
    {
        const ScopedEnv cache("JEXO_COMMON_CACHE_WORKERS", "8");
        EXPECT_EQ(commonCacheWorkerCount(0), 1u);
        EXPECT_EQ(commonCacheWorkerCount(1023), 1u);
        EXPECT_EQ(commonCacheWorkerCount(1024), 2u);
        EXPECT_EQ(commonCacheWorkerCount(8192), 8u);
    }
    // The song build adds a second worker at 512 songs and never goes past the count it is given.
    EXPECT_EQ(songBuildWorkerCount(511, 8), 1u);
    EXPECT_EQ(songBuildWorkerCount(512, 8), 2u);
    EXPECT_EQ(songBuildWorkerCount(512, 1), 1u);
    EXPECT_EQ(songBuildWorkerCount(100000, 8), 8u);

    // 1025 split over two workers gives 0..512 and 512..1025, so the later range takes the odd
    // item.
    const WorkerRange first = workerRange(0, 2, 1025);
    const WorkerRange second = workerRange(1, 2, 1025);
    EXPECT_EQ(first.begin, 0u);
    EXPECT_EQ(first.end, 512u);
    EXPECT_EQ(second.begin, 512u);
    EXPECT_EQ(second.end, 1025u);
}

TEST(WorkerPoolTest, WorkerFailureIsRaisedAfterEveryThreadJoined) {
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    // Worker 2 throws while the others spin until stop is set. The three that finish show that
    // stop was raised and every thread ran to its end before the error was rethrown.
    EXPECT_THROW(runWorkerThreads(4, stop,
                                  [&](std::uint32_t i) {
                                      if (i == 2) throw std::runtime_error("worker 2");
                                      while (!stop.load()) std::this_thread::yield();
                                      ++finished;
                                  }),
                 std::runtime_error);
    EXPECT_TRUE(stop.load());
    EXPECT_EQ(finished.load(), 3);
}

// Candidates named "<i> - Artist - Title.mp3" whose songs need no disk.
std::vector<MediaFileCandidate> quickCandidates(std::size_t count) {
    std::vector<MediaFileCandidate> candidates;
    for (std::size_t i = 0; i < count; ++i) {
        // The true flag builds the song without reading the disk, so these paths need not exist.
        candidates.push_back({"/media/s" + std::to_string(i) + " - Artist - Title.mp3", true});
    }
    return candidates;
}

TEST(WorkerPoolTest, SongsKeepCandidateOrderAndReportProgress) {
    const std::vector<MediaFileCandidate> candidates = quickCandidates(600);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sequential;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parallel;
    std::vector<Song> onCaller;
    std::vector<Song> onWorkers;
    {
        const ScopedEnv one("JEXO_MEDIA_INDEX_WORKERS", "1");
        onCaller = buildSongsParallel(
            "/media", candidates, true,
            [&](std::uint64_t d, std::uint64_t t) { sequential.emplace_back(d, t); });
    }
    {
        const ScopedEnv four("JEXO_MEDIA_INDEX_WORKERS", "4");
        onWorkers = buildSongsParallel(
            "/media", candidates, true,
            [&](std::uint64_t d, std::uint64_t t) { parallel.emplace_back(d, t); });
    }
    using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // One worker reports after every 256 songs and at the end; four workers report only the final
    // count.
    EXPECT_EQ(sequential, (Progress{{256, 600}, {512, 600}, {600, 600}}));
    EXPECT_EQ(parallel, (Progress{{600, 600}}));
    EXPECT_EQ(onCaller, onWorkers);
    EXPECT_EQ(onWorkers[599].path, "/media/s599 - Artist - Title.mp3");
    // In quick mode an mp3 gets the lyrics path beside it without a check. The id stays 0 because
    // numbering is left to the caller.
    EXPECT_EQ(onWorkers[599].cdgPath, "/media/s599 - Artist - Title.cdg");
    EXPECT_EQ(onWorkers[599].id, 0u);
    EXPECT_TRUE(buildSongsParallel("/media", {}, true, {}).empty());
}

TEST(WorkerPoolTest, ParallelBuildRaisesTheFailingFilesError) {
    TempTree tree;
    std::vector<MediaFileCandidate> candidates;
    for (int i = 0; i < 600; ++i) {
        candidates.push_back({tree.file("s" + std::to_string(1000 + i) + ".mp4"), false});
    }
    // Deleting one file makes that file's error surface, with its path, from whichever worker
    // builds it.
    tree.remove("s1450.mp4");
    const ScopedEnv four("JEXO_MEDIA_INDEX_WORKERS", "4");
    try {
        buildSongsParallel(tree.root(), candidates, false, {});
        FAIL() << "no error";
    } catch (const FileSystemError& error) {
        EXPECT_STREQ(error.what(), "Media file changed or became unreadable during scan");
        EXPECT_EQ(error.path(), tree.path("s1450.mp4"));
    }
}

}  // namespace
}  // namespace jexo::core
