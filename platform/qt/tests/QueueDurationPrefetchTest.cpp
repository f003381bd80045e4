// The queued songs' durations: the rounding, the batches, the one fetch in
// flight, and the libavformat reader over real media files.

#include <QListWidget>
#include <QThreadPool>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "platform/qt/media/DurationReader.h"
#include "platform/qt/system/BackgroundPool.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using testing::pumpUntil;

TEST(DurationReaderTest, RoundsHalfUpToAtLeastOneSecond) {
    struct Case {
        std::int64_t ticks;
        std::int64_t seconds;
    };
    const Case cases[] = {{25000000, 3}, {4000000, 1},  {35995000000, 3600},
                          {14999999, 1}, {15000000, 2}, {0, 0},
                          {-10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(durationSecondsFromTicks(c.ticks), c.seconds);
    }
}

TEST(DurationReaderTest, ReadsRealMediaThroughLibavformat) {
    AvFormatDurationReader reader;
    const std::string fixtures = JEXO_MEDIA_FIXTURES;
    for (const char* file : {"/tone.mp3", "/picture.mp4"}) {
        SCOPED_TRACE(file);
        const std::optional<std::int64_t> ticks = reader.readDurationTicks(fixtures + file);
        ASSERT_TRUE(ticks.has_value());
        EXPECT_EQ(durationSecondsFromTicks(*ticks), 2);
    }
    EXPECT_FALSE(reader.readDurationTicks(fixtures + "/not-a-video.mp4").has_value());
    EXPECT_FALSE(reader.readDurationTicks(fixtures + "/missing.mp3").has_value());
}

// Answers every path with ten seconds except "/m/missing.mp4", counting the
// reads and holding, while held, every read from the given one on.
class ScriptedDurationReader : public DurationReader {
  public:
    std::optional<std::int64_t> readDurationTicks(const std::string& path) override {
        std::unique_lock lock(mutex_);
        const int read = ++reads_;
        changed_.wait(lock, [this, read] { return read < holdFrom_; });
        if (path == "/m/missing.mp4") return std::nullopt;
        return 100000000;
    }
    // Holds the read numbered `read` (from 1) and every later one.
    void holdFrom(int read) {
        {
            std::lock_guard lock(mutex_);
            holdFrom_ = read;
        }
        changed_.notify_all();
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int holdFrom_ = std::numeric_limits<int>::max();
    int reads_ = 0;
};

class QueueDurationPrefetchTest : public testing::WindowTest {
  protected:
    ~QueueDurationPrefetchTest() override {
        reader->holdFrom(std::numeric_limits<int>::max());
        backgroundPool()->waitForDone();
    }

    MainWindow& windowQueueing(int songs) {
        durationReader = reader;
        MainWindow& made = makeWindow();
        singer = made.session().model().addSinger("S");
        for (int i = 0; i < songs; ++i) queue("/m/" + std::to_string(i) + ".mp4");
        return made;
    }
    std::uint32_t queue(const std::string& path) {
        jexo::core::EventModel& model = window().session().model();
        const std::uint32_t song = model.addSong(path, "Title", "Artist", "mp4");
        model.enqueueForSinger(song, singer);
        return song;
    }
    QueueDurationPrefetch& prefetch() { return window().lists().queueDurations(); }

    std::shared_ptr<ScriptedDurationReader> reader = std::make_shared<ScriptedDurationReader>();
    std::uint32_t singer = 0;
};

TEST_F(QueueDurationPrefetchTest, ALongQueueIsReadInBatchesOnce) {
    MainWindow& window = windowQueueing(300);
    reader->holdFrom(257);
    window.lists().refreshQueueList();
    EXPECT_TRUE(prefetch().durationPrefetchInFlight);
    ASSERT_TRUE(pumpUntil([&] { return reader->reads() == 257; }));
    EXPECT_EQ(window.lists().queueDurations().cache.size(), 256u);
    reader->holdFrom(std::numeric_limits<int>::max());
    ASSERT_TRUE(pumpUntil([&] { return window.lists().queueDurations().cache.size() == 300; }));
    ASSERT_TRUE(pumpUntil([&] { return !prefetch().durationPrefetchInFlight; }));
    EXPECT_EQ(reader->reads(), 300);
    EXPECT_EQ(prefetch().cachedSeconds(window.session().model().queue()[0].song.id, "/m/0.mp4"),
              10);

    // Everything cached: a refresh reads nothing; a song that left the queue
    // leaves the cache.
    window.session().model().removeQueuedEntry(window.session().model().queue()[0].id);
    window.lists().refreshQueueList();
    EXPECT_FALSE(prefetch().durationPrefetchInFlight);
    EXPECT_EQ(window.lists().queueDurations().cache.size(), 299u);
}

// A queue longer than a slice is walked over several turns of the event loop: the refresh returns
// before the walk ends, and the walk still reads every song once and prunes the cache.
TEST_F(QueueDurationPrefetchTest, ALongQueueIsWalkedInSlicesAcrossTurns) {
    const int songs = static_cast<int>(kDurationWalkSlice) + 10;
    MainWindow& window = windowQueueing(songs);
    window.lists().refreshQueueList();
    EXPECT_FALSE(prefetch().durationPrefetchInFlight);
    ASSERT_TRUE(pumpUntil([&] {
        return !prefetch().durationPrefetchInFlight &&
               prefetch().cache.size() == std::size_t(songs);
    }));
    EXPECT_EQ(reader->reads(), songs);

    jexo::core::EventModel& model = window.session().model();
    model.removeQueuedEntry(model.queue().back().id);
    window.lists().refreshQueueList();
    ASSERT_TRUE(pumpUntil([&] { return prefetch().cache.size() == std::size_t(songs - 1); }));
    EXPECT_EQ(reader->reads(), songs);
}

// Qt's paint engine splits large fills across its process-wide pool and waits
// for them: a read stuck on a slow disk must hold a thread of the program's
// own pool, never one of Qt's.
TEST_F(QueueDurationPrefetchTest, AStuckReadLeavesQtsPoolFree) {
    MainWindow& window = windowQueueing(3);
    reader->holdFrom(1);
    window.lists().refreshQueueList();
    ASSERT_TRUE(pumpUntil([&] { return reader->reads() == 1; }));
    EXPECT_EQ(backgroundPool()->activeThreadCount(), 1);
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    reader->holdFrom(std::numeric_limits<int>::max());
    ASSERT_TRUE(pumpUntil([&] { return !prefetch().durationPrefetchInFlight; }));
}

// The shown singer's song is read in the second batch, after a batch of another singer's songs:
// its row shows the duration once its own batch is in.
TEST_F(QueueDurationPrefetchTest, TheShownRowsShowTheirDurationFromALaterBatch) {
    MainWindow& window = windowQueueing(300);
    singer = window.session().model().addSinger("Shown");
    queue("/m/shown.mp4");
    window.lists().refreshRotationList(singer);
    window.lists().selectSinger(singer);
    reader->holdFrom(257);
    window.lists().refreshQueueList();
    ASSERT_TRUE(pumpUntil([&] { return reader->reads() == 257; }));
    QListWidget& rows = *control<QListWidget>("queueList");
    ASSERT_EQ(rows.count(), 1);
    EXPECT_TRUE(rows.item(0)->text().endsWith(QStringLiteral("--:--")));

    reader->holdFrom(std::numeric_limits<int>::max());
    ASSERT_TRUE(pumpUntil([&] { return !prefetch().durationPrefetchInFlight; }));
    EXPECT_EQ(prefetch().cache.size(), 301u);
    EXPECT_TRUE(rows.item(0)->text().endsWith(QStringLiteral("0:10")));
}

// Started with its outputs after the first paint, the window reads no duration before it has
// painted (the first read loads libavformat), then reads what the queue lacks.
TEST_F(QueueDurationPrefetchTest, ReadsWaitForTheFirstPaint) {
    startOutputsAfterFirstPaint = true;
    MainWindow& window = windowQueueing(3);
    window.lists().refreshQueueList();
    EXPECT_FALSE(prefetch().durationPrefetchInFlight);

    window.show();
    ASSERT_TRUE(pumpUntil([&] { return prefetch().cache.size() == 3; }));
    EXPECT_EQ(reader->reads(), 3);
}

TEST_F(QueueDurationPrefetchTest, ARequestDuringAFetchIsServedOnceAfterIt) {
    MainWindow& window = windowQueueing(2);
    reader->holdFrom(1);
    window.lists().refreshQueueList();
    ASSERT_TRUE(pumpUntil([&] { return reader->reads() == 1; }));
    const std::uint32_t missing = queue("/m/missing.mp4");
    window.lists().refreshQueueList();
    window.lists().refreshQueueList();
    EXPECT_TRUE(prefetch().durationPrefetchRerun);
    EXPECT_EQ(prefetch().deferredDurationRequests.size(), 3u);
    reader->holdFrom(std::numeric_limits<int>::max());

    ASSERT_TRUE(pumpUntil([&] {
        return !prefetch().durationPrefetchInFlight &&
               window.lists().queueDurations().cache.size() == 3;
    }));
    // The outdated batch of two was dropped; the rerun read all three.
    EXPECT_EQ(reader->reads(), 5);
    EXPECT_EQ(prefetch().cachedSeconds(missing, "/m/missing.mp4"), 0);

    // A file without a duration is not read again; a changed path is.
    window.lists().refreshQueueList();
    EXPECT_FALSE(prefetch().durationPrefetchInFlight);
    window.lists().queueDurations().cache[missing].path = "/m/old-path.mp4";
    window.lists().refreshQueueList();
    ASSERT_TRUE(pumpUntil([&] { return !prefetch().durationPrefetchInFlight; }));
    EXPECT_EQ(reader->reads(), 6);
}

}  // namespace
}  // namespace jexo::desktop
