// The library search without a window: the word cache and the plain search
// agree, the rows and the size estimate, the preflight texts.

#include <gtest/gtest.h>

#include "core/search/CommonFilenameWordCache.h"
#include "core/search/SongSearch.h"
#include "platform/qt/library/Library.h"
#include "platform/qt/library/LibrarySearch.h"

namespace jexo::desktop {
namespace {

using jexo::core::Song;

Song song(std::uint32_t id, std::string path, std::string title = {}, std::string artist = {}) {
    Song made;
    made.id = id;
    made.path = std::move(path);
    made.title = std::move(title);
    made.artist = std::move(artist);
    made.format = "mp4";
    return made;
}

std::vector<std::uint32_t> idsOf(const std::vector<SearchResultRow>& rows) {
    std::vector<std::uint32_t> ids;
    for (const SearchResultRow& row : rows) ids.push_back(row.songId);
    return ids;
}

// Every word the cache holds gives the rows the plain scan gives, for names
// whose words are split by dots, by backslashes (ordinary bytes of a Linux
// name) and by folders.
TEST(LibrarySearch, WordCacheAndPlainSearchGiveTheSameRows) {
    std::vector<Song> songs = {
        song(1, "/media/Abba/Abba.Waterloo.Live.mp4"),
        song(2, "/media/Abba\\Dancing\\Queen - ABBA.mp4"),
        song(3, "/media/dots/Queen.Bohemian.Rhapsody.mp4"),
        song(4, "/media/waterloo/Kinks - Sunset.mp4"),
        song(5, "C:\\karaoke\\Kinks\\Waterloo Sunset.mp4"),
        song(6, "/media/x/Dancing.On.Ceiling.mp4"),
    };
    const LibrarySnapshot snapshot = std::make_shared<const LibrarySongs>(songs);
    const auto cache = jexo::core::buildCommonFilenameWordCache(snapshot->songs(), 100);
    ASSERT_NE(cache, nullptr);
    ASSERT_FALSE(cache->entries.empty());
    for (const jexo::core::CommonWordEntry& entry : cache->entries) {
        SCOPED_TRACE(entry.word);
        EXPECT_EQ(
            idsOf(searchLibrarySnapshot(snapshot, entry.word, kFieldFileName, kEveryToken, cache)),
            idsOf(
                searchLibrarySnapshot(snapshot, entry.word, kFieldFileName, kEveryToken, nullptr)));
    }
    // The folder names are not part of the file name; backslashes are.
    EXPECT_EQ(
        idsOf(searchLibrarySnapshot(snapshot, "waterloo", kFieldFileName, kEveryToken, cache)),
        (std::vector<std::uint32_t>{1, 5}));
    EXPECT_EQ(
        snapshot->songs()[1].path.substr(7),
        searchLibrarySnapshot(snapshot, "dancing", kFieldFileName, kEveryToken, cache)[0].fileName);
}

// The searches of each field and mode match songMatchesQuery, stop at 250
// rows and give the rows in library order.
TEST(LibrarySearch, FieldsModesAndTheRowLimit) {
    std::vector<Song> songs;
    for (std::uint32_t id = 1; id <= 600; ++id) {
        songs.push_back(song(id, "/m/Song " + std::to_string(id) + ".mp4",
                             id % 2 ? "Odd Title" : "Even Title", id % 3 ? "Band" : "Solo"));
    }
    const LibrarySnapshot snapshot = std::make_shared<const LibrarySongs>(songs);
    struct Case {
        const char* query;
        std::int32_t field;
        std::int32_t mode;
    };
    const Case cases[] = {
        {"", kFieldFileName, kEveryToken},        {"song 1", kFieldFileName, kEveryToken},
        {"odd", kFieldTitle, kEveryToken},        {"solo band", kFieldArtist, kAnyToken},
        {"solo band", kFieldArtist, kEveryToken}, {"59 song", kFieldFileName, kAnyToken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::uint32_t> expected;
        for (const Song& s : songs) {
            if (expected.size() < kMaxPublishedSearchResults &&
                jexo::core::songMatchesQuery(s, c.query, static_cast<std::uint32_t>(c.field),
                                             static_cast<std::uint32_t>(c.mode))) {
                expected.push_back(s.id);
            }
        }
        EXPECT_EQ(idsOf(searchLibrarySnapshot(snapshot, c.query, c.field, c.mode, nullptr)),
                  expected);
    }
    EXPECT_TRUE(searchLibrarySnapshot(nullptr, "", kFieldFileName, kEveryToken, nullptr).empty());
}

TEST(LibrarySearch, CacheEntryEstimate) {
    EXPECT_EQ(estimateSearchCacheEntryBytes("", {}), 120 + std::string().capacity());
    std::vector<SearchResultRow> rows;
    rows.reserve(4);
    SearchResultRow row;
    row.title = std::string(100, 't');
    rows.push_back(row);
    const std::uint64_t texts =
        rows[0].title.capacity() + rows[0].artist.capacity() + rows[0].fileName.capacity();
    const std::string query = "abc";
    EXPECT_EQ(estimateSearchCacheEntryBytes(query, rows),
              120 + query.capacity() + 32 + 104 * 4 + 32 + texts);
    EXPECT_EQ(saturatingAdd(~std::uint64_t{0} - 1, 5), ~std::uint64_t{0});
}

TEST(Preflight, LabelsAndSummaryTexts) {
    using jexo::core::PreflightStatus;
    EXPECT_EQ(preflightLabel(PreflightStatus::MissingMedia), QStringLiteral("Missing media"));
    EXPECT_EQ(preflightLabel(PreflightStatus::UnreadableMedia), QStringLiteral("Unreadable media"));
    EXPECT_EQ(preflightLabel(PreflightStatus::MissingCdg), QStringLiteral("Missing CDG"));
    EXPECT_EQ(preflightLabel(PreflightStatus::UnreadableCdg), QStringLiteral("Unreadable CDG"));

    struct Case {
        std::uint64_t checked;
        std::uint64_t issues;
        bool hidden;
        QString text;
    };
    const Case cases[] = {
        {1200, 1, false, QStringLiteral("Preflight found 1 issue across 1200 songs")},
        {1200, 2, false, QStringLiteral("Preflight found 2 issues across 1200 songs")},
        {20000, 10000, true,
         QStringLiteral(
             "Preflight found 10000 issues across 20000 songs \u00b7 additional issues hidden")},
        {1, 0, false, QStringLiteral("Preflight OK \u00b7 1 songs checked")},
    };
    for (const Case& c : cases) {
        PreflightSummary summary;
        summary.checked = c.checked;
        summary.issues = c.issues;
        summary.hidden = c.hidden;
        EXPECT_EQ(preflightSummaryText(summary), c.text);
    }
}

}  // namespace
}  // namespace jexo::desktop
