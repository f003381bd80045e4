// The library in the operator window: searching as the operator types, the
// result cache, the start-up load, the word cache's scheduling and the
// preflight column, with the background jobs held where a test needs them.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/qt/library/SearchResultsModel.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::Song;
using testing::pumpUntil;
using testing::writeFileBytes;

class LibraryWindowTest : public testing::WindowTest {
  protected:
    Library& search() { return window().library(); }

    // A window whose library holds a song per name ("/m/<name>.mp4").
    MainWindow& windowWithSongs(const std::vector<std::string>& names) {
        std::vector<Song> songs;
        for (const std::string& name : names) {
            Song song;
            song.path = "/m/" + name + ".mp4";
            song.title = name;
            song.artist = "Artist";
            song.format = "mp4";
            songs.push_back(song);
        }
        return windowWith(std::move(songs));
    }
    MainWindow& windowWith(std::vector<Song> songs) {
        MainWindow& made = makeWindow();
        made.session().model().replaceLibrary(std::move(songs));
        made.library().refreshSnapshot();
        return made;
    }
    std::uint32_t idOf(const std::string& name) {
        for (const Song& song : window().session().model().songs()) {
            if (song.title == name) return song.id;
        }
        return 0;
    }
    std::vector<std::uint32_t> idsOf(const std::vector<std::string>& names) {
        std::vector<std::uint32_t> ids;
        for (const std::string& name : names) ids.push_back(idOf(name));
        return ids;
    }

    void type(const char* text) { control<QLineEdit>("searchTextBox")->setText(text); }
    // Types `text` and searches at once, as a combo change would.
    void searchNow(const char* text) {
        type(text);
        search().requestSearch(true);
    }
    bool settled() { return search().searchSettled(); }
    int searches() { return libraryJobs.started(LibraryJob::Search); }
    const std::vector<std::uint32_t>& shown() { return window().library().visibleSongIds(); }
    QString status() { return control<QLabel>("statusText")->text(); }
    QString cell(int row, int column) {
        QTableView* view = control<QTableView>("libraryResultsList");
        return view->model()->index(row, column).data().toString();
    }
};

const std::vector<std::string> kNames = {"Waterloo", "Dancing Queen", "Waterloo Sunset",
                                         "Queen of Hearts", "Sunset Boulevard"};

TEST_F(LibraryWindowTest, KeysWithinTheDebounceRunOneSearchAndCombosSearchAtOnce) {
    MainWindow& window = windowWithSongs(kNames);
    const int before = searches();
    type("w");
    type("wa");
    type("wat");
    EXPECT_TRUE(window.library().searchDebounceTimer().isActive());
    EXPECT_FALSE(control<QTableView>("libraryResultsList")->isEnabled());
    EXPECT_EQ(search().rowSelectedSongId(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(searches() - before, 1);
    EXPECT_EQ(shown(), idsOf({"Waterloo", "Waterloo Sunset"}));
    EXPECT_TRUE(control<QTableView>("libraryResultsList")->isEnabled());
    EXPECT_EQ(cell(0, SearchResultsModel::FileNameColumn), QStringLiteral("Waterloo.mp4"));

    control<QComboBox>("searchFieldSelector")->setCurrentIndex(1);  // artist
    EXPECT_FALSE(window.library().searchDebounceTimer().isActive());
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(searches() - before, 2);
    EXPECT_TRUE(shown().empty());
}

TEST_F(LibraryWindowTest, ARequestDuringASearchDropsItsResultAndRerunsOnce) {
    windowWithSongs(kNames);
    libraryJobs.hold(LibraryJob::Search);
    const int before = searches();
    searchNow("waterloo");
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::Search) == 1; }));
    searchNow("queen");
    searchNow("sunset");
    EXPECT_TRUE(search().searchRerunPending());
    libraryJobs.release(LibraryJob::Search);

    ASSERT_TRUE(pumpUntil([&] { return settled() && searches() - before == 2; }));
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(searches() - before, 2);
    EXPECT_EQ(shown(), idsOf({"Waterloo Sunset", "Sunset Boulevard"}));
    EXPECT_EQ(search().searchResultCache().size(), 1u);
    EXPECT_EQ(search().searchResultCache()[0].query, "sunset");
}

TEST_F(LibraryWindowTest, TheResultCacheKeepsTwelveQueriesMostRecentLast) {
    std::vector<std::string> names;
    // "n1e" is no part of "n11e".
    for (int n = 1; n <= 13; ++n) names.push_back("Song n" + std::to_string(n) + "e");
    windowWithSongs(names);
    const auto run = [&](const std::string& query) {
        searchNow(query.c_str());
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    };
    for (int n = 1; n <= 12; ++n) run("n" + std::to_string(n) + "e");
    ASSERT_EQ(search().searchResultCache().size(), 12u);

    // Going back shows the rows without a search and makes them the newest.
    const int before = searches();
    run("n1e");
    EXPECT_EQ(searches(), before);
    EXPECT_EQ(shown(), idsOf({"Song n1e"}));
    EXPECT_EQ(search().searchResultCache().back().query, "n1e");

    run("n13e");
    EXPECT_EQ(searches(), before + 1);
    ASSERT_EQ(search().searchResultCache().size(), 12u);
    EXPECT_EQ(search().searchResultCache().front().query, "n3e");  // "n2e" was evicted
    std::uint64_t bytes = 0;
    for (const SearchCacheEntry& entry : search().searchResultCache())
        bytes += entry.estimatedBytes;
    EXPECT_EQ(search().searchResultCacheBytes(), bytes);

    // A new snapshot empties the cache; an earlier query searches again.
    search().refreshSnapshot();
    EXPECT_TRUE(search().searchResultCache().empty());
    run("n1e");
    EXPECT_EQ(searches(), before + 2);
}

TEST_F(LibraryWindowTest, TheResultCacheStaysWithinTwoMebibytes) {
    // 250 rows of 4200-byte titles are just over 1 MiB; of 9000 bytes, over 2.
    std::vector<Song> songs;
    for (const auto& [word, length] : std::vector<std::pair<std::string, std::size_t>>{
             {"alpha", 4200}, {"beta", 4200}, {"gamma", 9000}}) {
        for (int n = 0; n < 250; ++n) {
            Song song;
            song.path = "/m/" + word + std::to_string(n) + ".mp4";
            song.title = word + " " + std::string(length, 'x');
            song.format = "mp4";
            songs.push_back(song);
        }
    }
    windowWith(std::move(songs));
    control<QComboBox>("searchFieldSelector")->setCurrentIndex(2);  // title
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    const auto run = [&](const char* query) {
        searchNow(query);
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        EXPECT_EQ(shown().size(), 250u);
    };
    run("alpha");
    run("beta");
    ASSERT_EQ(search().searchResultCache().back().query, "beta");
    EXPECT_NE(search().searchResultCache().front().query, "alpha");
    run("gamma");
    EXPECT_EQ(search().searchResultCache().back().query, "beta");
    EXPECT_LE(search().searchResultCacheBytes(), kSearchCacheMaxBytes);
}

TEST_F(LibraryWindowTest, TheSelectedSongStaysSelectedAcrossSearches) {
    windowWithSongs(kNames);
    searchNow("");
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    QTableView* view = control<QTableView>("libraryResultsList");
    view->setCurrentIndex(view->model()->index(2, 0));
    ASSERT_EQ(search().rowSelectedSongId(), idOf("Waterloo Sunset"));

    searchNow("sunset");
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(shown(), idsOf({"Waterloo Sunset", "Sunset Boulevard"}));
    EXPECT_EQ(search().rowSelectedSongId(), idOf("Waterloo Sunset"));

    searchNow("queen");
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(search().rowSelectedSongId(), idOf("Dancing Queen"));  // the first row
}

TEST_F(LibraryWindowTest, AnEmptyLibrarySearchesToNothingWithoutAnError) {
    makeWindow();
    searchNow("anything");
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(status().startsWith(QStringLiteral("Song search failed")));
    EXPECT_EQ(search().commonCacheStatusText(), QStringLiteral("No songs to cache"));
}

// ---- The start-up load. ----

class StartupLibraryLoadTest : public LibraryWindowTest {
  protected:
    void writeSettingsFolder(const std::string& folder) {
        writeFileBytes(dataFile("jexo.json"),
                       R"({"version":1,"media":{"folder":")" + folder + R"("}})");
    }
    // The library installed and its first search shown.
    bool loaded() {
        return !window().session().model().songs().empty() &&
               !window().session().folderChangeRunning() && settled();
    }
    TimingStats timing() { return window().timings().point(QStringLiteral("Startup.LoadLibrary")); }
};

TEST_F(StartupLibraryLoadTest, TheSettingsFileFolderWinsOverTheLocalSettings) {
    const std::string a = folderWithSongs("a", 2);
    const std::string b = folderWithSongs("b", 3);
    struct Case {
        const char* name;
        bool fileNamesA;
        std::string folder;
        std::size_t songs;
    };
    const Case cases[] = {{"settings file", true, a, 2}, {"local settings", false, b, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyWindow();
        std::filesystem::remove_all(dataFolder());
        std::filesystem::create_directories(dataFolder());
        if (c.fileNamesA) writeSettingsFolder(a);
        ASSERT_TRUE(
            LocalSettings().insert(QStringLiteral("mediaFolder"), QString::fromStdString(b)));
        makeWindow();
        ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
        EXPECT_EQ(window().session().mediaFolder(), c.folder);
        EXPECT_EQ(window().session().model().songs().size(), c.songs);
        EXPECT_EQ(search().snapshot()->songs().size(), c.songs);
        EXPECT_EQ(shown().size(), c.songs);
    }
}

TEST_F(StartupLibraryLoadTest, ScanThenCacheTextsAndTimings) {
    const std::string folder = folderWithSongs("lib", 3);
    writeSettingsFolder(folder);
    struct Case {
        const char* name;
        QString status;
        QString detail;
    };
    const Case cases[] = {
        {"first start scans", QStringLiteral("Loaded 3 songs from media library."),
         QStringLiteral("3 songs scanned")},
        {"next start reads the index", QStringLiteral("Loaded 3 songs from media index."),
         QStringLiteral("3 songs from cache")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The load saved the event with its library; start without it.
        std::filesystem::remove(recoveryFile());
        makeWindow().timings().setEnabled(true);
        ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(control<QLabel>("indexingStatusText")->text(),
                  QStringLiteral("Loaded 3 songs from media library."));
        EXPECT_EQ(timing().lastDetail, c.detail);
        EXPECT_TRUE(std::filesystem::exists(recoveryFile()));
        // The songs were numbered off the UI thread: the search's copy is
        // the event's library, ids included.
        const LibrarySnapshot& copy = search().snapshot();
        const auto songs = window().session().model().songs();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->songs(), std::vector<jexo::core::Song>(songs.begin(), songs.end()));
        EXPECT_EQ(window().session().model().nextSongId(), 4u);
    }
}

TEST_F(StartupLibraryLoadTest, NothingToLoadOrAFolderThatIsGone) {
    makeWindow().timings().setEnabled(true);
    ASSERT_TRUE(pumpUntil([&] { return timing().count == 1; }));
    EXPECT_EQ(timing().lastDetail, QStringLiteral("no preferred folder"));
    EXPECT_TRUE(status().isEmpty());

    destroyWindow();
    writeSettingsFolder(media() + "/moved-away");
    makeWindow().timings().setEnabled(true);
    ASSERT_TRUE(pumpUntil([&] { return timing().count == 1; }));
    EXPECT_EQ(timing().lastDetail, QStringLiteral("preferred folder unavailable"));
    EXPECT_EQ(status(),
              QStringLiteral("Media folder unavailable. Choose its new location in Settings."));
    EXPECT_TRUE(window().session().model().songs().empty());
}

TEST_F(StartupLibraryLoadTest, PlaybackStartedDuringTheReadKeepsTheEvent) {
    const std::string folder = folderWithSongs("lib", 3);
    writeSettingsFolder(folder);
    libraryJobs.hold(LibraryJob::Read);
    MainWindow& window = makeWindow();
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::Read) == 1; }));
    EXPECT_TRUE(window.session().folderChangeRunning());
    EXPECT_EQ(status(), QStringLiteral("Loading media library..."));

    jexo::core::EventModel& event = window.session().model();
    const std::uint32_t songId = event.addSong("/elsewhere/Live.mp4", "Live", "Band", "mp4");
    const std::uint32_t singerId = event.addSinger("Ann");
    ASSERT_TRUE(event.restoreCurrent(songId, singerId));
    ASSERT_TRUE(event.setPlaybackStatus(jexo::core::PlaybackStatus::Playing));
    libraryJobs.release(LibraryJob::Read);

    ASSERT_TRUE(pumpUntil([&] { return !window.session().folderChangeRunning(); }));
    EXPECT_EQ(control<QLabel>("indexingStatusText")->text(),
              QStringLiteral("Media library load skipped because event recovery changed."));
    EXPECT_EQ(event.songs().size(), 1u);
    ASSERT_TRUE(event.current().has_value());
    EXPECT_EQ(event.playbackStatus(), jexo::core::PlaybackStatus::Playing);
    // The folder the window took from the settings file at start, unread.
    EXPECT_EQ(window.session().mediaFolder(), folder);
}

TEST_F(StartupLibraryLoadTest, AWindowDestroyedDuringTheReadIsLeftAlone) {
    writeSettingsFolder(folderWithSongs("lib", 3));
    libraryJobs.hold(LibraryJob::Read);
    makeWindow();
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::Read) == 1; }));
    destroyWindow();
    libraryJobs.release(LibraryJob::Read);
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::Read) == 0; }));
    pumpUntil([] { return false; }, 200);

    // A window built afterwards finds no load running and loads the folder.
    std::filesystem::remove(recoveryFile());
    makeWindow();
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
    EXPECT_EQ(window().session().model().songs().size(), 3u);
}

// ---- The word cache's scheduling. ----

TEST_F(LibraryWindowTest, AWordLimitChangeDuringABuildGivesOneRebuild) {
    libraryJobs.hold(LibraryJob::CommonCacheBuild);
    windowWithSongs(kNames);
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::CommonCacheBuild) == 1; }));
    EXPECT_EQ(search().commonCacheStatusText(), QStringLiteral("Building in background"));
    const int before = libraryJobs.started(LibraryJob::CommonCacheBuild);

    window().settings().setCommonFilenameWordLimit(300);
    search().scheduleCommonSearchCacheBuild(true);
    EXPECT_EQ(search().commonCacheStatusText(), QStringLiteral("Build scheduled"));
    libraryJobs.release(LibraryJob::CommonCacheBuild);

    ASSERT_TRUE(pumpUntil([&] { return search().commonCacheReady(); }));
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(libraryJobs.started(LibraryJob::CommonCacheBuild), before + 1);
    EXPECT_EQ(search().commonCache()->wordLimit, 300u);
    EXPECT_EQ(search().commonCacheStatusText(), QStringLiteral("Ready"));
    EXPECT_NE(search().commonCacheFor(search().snapshot()), nullptr);

    // A search in another field does not schedule anything.
    control<QComboBox>("searchFieldSelector")->setCurrentIndex(1);
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(libraryJobs.started(LibraryJob::CommonCacheBuild), before + 1);

    // Replacing the library retires the cache and keeps its counts.
    search().commonCache()->hits.store(5);
    search().refreshSnapshot();
    EXPECT_EQ(search().retiredCommonCacheHits(), 5u);
    EXPECT_EQ(search().commonCache(), nullptr);
}

TEST_F(LibraryWindowTest, AFailedBuildPausesAndIsRetriedOnceForTheSamePair) {
    // A file name of more than 128 words cannot be cached.
    std::string longName;
    for (int n = 0; n < 130; ++n) longName += "w" + std::to_string(n) + " ";
    const auto now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    steadyClock = [now] { return *now; };
    windowWithSongs({longName, "Waterloo"});
    const auto builds = [&] { return libraryJobs.started(LibraryJob::CommonCacheBuild); };
    const auto failed = [&] {
        return !search().commonCacheBuildPending() &&
               search().commonCacheStatusText() ==
                   QStringLiteral("Unavailable; normal search remains active");
    };
    ASSERT_TRUE(pumpUntil(failed));
    EXPECT_EQ(builds(), 1);

    const auto searchFor = [&](const char* text) {
        searchNow(text);
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        pumpUntil([] { return false; }, 50);
    };
    searchFor("waterloo");
    EXPECT_EQ(builds(), 1);  // paused
    EXPECT_EQ(shown(), idsOf({"Waterloo"}));
    *now += std::chrono::milliseconds(29999);
    searchFor("wate");
    EXPECT_EQ(builds(), 1);  // still paused

    *now += std::chrono::milliseconds(1);  // the pause of 30 s is over
    searchFor("water");
    ASSERT_TRUE(pumpUntil(failed));
    EXPECT_EQ(builds(), 2);

    *now += std::chrono::seconds(30);
    searchFor("wat");
    EXPECT_EQ(builds(), 2);  // the same pair failed twice: left alone

    window().settings().setCommonFilenameWordLimit(400);  // a new pair is tried again
    searchFor("wa");
    ASSERT_TRUE(pumpUntil(failed));
    EXPECT_EQ(builds(), 3);
}

// ---- The preflight column. ----

TEST_F(LibraryWindowTest, PreflightLabelsTheRows) {
    std::filesystem::create_directories(media());
    writeFileBytes(media() + "/Fine.mp4", "");
    writeFileBytes(media() + "/NoLyrics.mp3", "");
    std::vector<Song> songs;
    for (const auto& [name, format] : std::vector<std::pair<std::string, std::string>>{
             {"Fine", "mp4"}, {"NoLyrics", "mp3"}, {"Gone", "mp4"}}) {
        Song song;
        song.path = media() + "/" + name + "." + format;
        song.title = name;
        song.format = format;
        songs.push_back(song);
    }
    windowWith(std::move(songs));
    searchNow("");
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(cell(0, SearchResultsModel::PreflightColumn), QStringLiteral("Not checked"));

    libraryJobs.hold(LibraryJob::Preflight);
    control<QWidget>("preflightButton");
    search().startPreflight();
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(status(), QStringLiteral("Library media preflight started."));
    EXPECT_EQ(search().preflightStatusText(), QStringLiteral("Checking media files..."));
    EXPECT_EQ(cell(0, SearchResultsModel::PreflightColumn), QStringLiteral("Checking"));
    libraryJobs.release(LibraryJob::Preflight);

    ASSERT_TRUE(pumpUntil([&] { return search().preflightDone() && settled(); }));
    EXPECT_EQ(cell(0, SearchResultsModel::PreflightColumn), QStringLiteral("OK"));
    EXPECT_EQ(cell(1, SearchResultsModel::PreflightColumn), QStringLiteral("Missing CDG"));
    EXPECT_EQ(cell(2, SearchResultsModel::PreflightColumn), QStringLiteral("Missing media"));
    EXPECT_EQ(control<QLabel>("preflightStatusText")->text(),
              QStringLiteral("Preflight found 2 issues across 3 songs"));
}

TEST_F(LibraryWindowTest, SongsPastTheListedProblemsAreNotCalledOk) {
    std::vector<Song> songs;
    for (int n = 0; n < 10002; ++n) {
        Song song;
        song.path = media() + "/gone" + std::to_string(n) + ".mp4";
        song.title = "gone" + std::to_string(n);
        song.format = "mp4";
        songs.push_back(song);
    }
    windowWith(std::move(songs));
    control<QComboBox>("searchFieldSelector")->setCurrentIndex(2);  // title
    search().startPreflight();
    ASSERT_TRUE(pumpUntil([&] { return search().preflightDone() && settled(); }, 30000));
    EXPECT_EQ(search().preflightStatusText(),
              QStringLiteral("Preflight found 10000 issues across 10002 songs \u00b7 additional "
                             "issues hidden"));
    EXPECT_EQ(search().preflightCellText(idOf("gone0")), QStringLiteral("Missing media"));
    EXPECT_EQ(search().preflightCellText(idOf("gone10001")), QStringLiteral("Not checked"));
}

TEST_F(LibraryWindowTest, APreflightResultForAnOlderLibraryIsIgnored) {
    windowWithSongs(kNames);
    libraryJobs.hold(LibraryJob::Preflight);
    search().startPreflight();
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::Preflight) == 1; }));
    search().refreshSnapshot();  // the media folder changed meanwhile
    libraryJobs.release(LibraryJob::Preflight);
    ASSERT_TRUE(pumpUntil([&] { return libraryJobs.waiting(LibraryJob::Preflight) == 0; }));
    pumpUntil([] { return false; }, 200);

    EXPECT_FALSE(search().preflightDone());
    EXPECT_EQ(control<QLabel>("preflightStatusText")->text(),
              QStringLiteral("Media preflight not checked"));
    EXPECT_EQ(search().preflightCellText(idOf("Waterloo")), QStringLiteral("Not checked"));
}

}  // namespace
}  // namespace jexo::desktop
