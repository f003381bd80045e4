// The queued songs' durations: the rounding, the batches, the one fetch in
// flight, and the libavformat reader over real media files.

#include <QListWidget>
#include <QThreadPool>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <set>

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

// The cache follows every change of the queue by the chunks it changed, and
// ends as a full recount would leave it: holding exactly the queued songs,
// each read once while it stays queued.
TEST_F(QueueDurationPrefetchTest, TheCacheFollowsEveryQueueChangeAsAFullRecountWould) {
    MainWindow& window = windowQueueing(1200);
    jexo::core::EventModel& model = window.session().model();
    const std::uint32_t other = model.addSinger("T");
    for (int i = 0; i < 300; ++i) model.enqueueForSinger(model.queue()[i * 3].song.id, other);
    window.lists().refreshQueueList();
    ASSERT_TRUE(pumpUntil([&] { return !prefetch().durationPrefetchInFlight; }));
    ASSERT_EQ(reader->reads(), 1200);

    std::uint32_t left = 0;
    struct Edit {
        const char* name;
        std::function<void()> apply;
        // Songs the edit brings that the cache never held.
        int newSongs;
    };
    const Edit edits[] = {
        {"queue a new song", [&] { queue("/m/new.mp4"); }, 1},
        {"queue a queued song again",
         [&] { model.enqueueForSinger(model.queue()[500].song.id, other); }, 0},
        {"move one up", [&] { model.moveQueuedEntry(model.queue()[700].id, -1); }, 0},
        {"move one to the top", [&] { model.moveQueuedEntryToTop(model.queue()[1100].id); }, 0},
        {"remove the only entry of a song",
         [&] {
             left = model.queue()[1001].song.id;
             model.removeQueuedEntry(model.queue()[1001].id);
         },
         0},
        {"queue the song that left again", [&] { model.enqueueForSinger(left, other); }, 1},
        {"rename a singer with entries everywhere", [&] { model.renameSinger(other, "U"); }, 0},
        {"remove a singer with entries everywhere", [&] { model.deleteSinger(other); }, 0},
        {"start the first", [&] { model.activateQueuedEntry(model.queue()[0].id); }, 0},
        {"clear the queue", [&] { model.clearQueue(); }, 0},
        {"queue a song read before", [&] { queue("/m/3.mp4"); }, 1},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const int readsBefore = reader->reads();
        edit.apply();
        window.lists().refreshQueueList();
        ASSERT_TRUE(pumpUntil([&] { return !prefetch().durationPrefetchInFlight; }));
        EXPECT_EQ(reader->reads() - readsBefore, edit.newSongs);
        std::set<std::uint32_t> queued;
        for (const jexo::core::QueueEntry& entry : model.queue()) {
            queued.insert(entry.song.id);
            EXPECT_EQ(prefetch().cachedSeconds(entry.song.id, entry.song.path), 10);
        }
        std::set<std::uint32_t> cached;
        for (const auto& [songId, entry] : prefetch().cache) cached.insert(songId);
        EXPECT_EQ(cached, queued);
    }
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

// A song queued while a batch runs is read in the next batch, and the
// running batch is kept; a song without a duration is not read again.
TEST_F(QueueDurationPrefetchTest, ASongQueuedDuringAFetchIsReadOnceAfterIt) {
    MainWindow& window = windowQueueing(2);
    reader->holdFrom(1);
    window.lists().refreshQueueList();
    ASSERT_TRUE(pumpUntil([&] { return reader->reads() == 1; }));
    const std::uint32_t missing = queue("/m/missing.mp4");
    window.lists().refreshQueueList();
    window.lists().refreshQueueList();
    reader->holdFrom(std::numeric_limits<int>::max());

    ASSERT_TRUE(pumpUntil([&] {
        return !prefetch().durationPrefetchInFlight &&
               window.lists().queueDurations().cache.size() == 3;
    }));
    EXPECT_EQ(reader->reads(), 3);
    EXPECT_EQ(prefetch().cachedSeconds(missing, "/m/missing.mp4"), 0);

    window.lists().refreshQueueList();
    EXPECT_FALSE(prefetch().durationPrefetchInFlight);
    EXPECT_EQ(reader->reads(), 3);
}

}  // namespace
}  // namespace jexo::desktop
