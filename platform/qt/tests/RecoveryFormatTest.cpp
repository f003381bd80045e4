/*
 * Checks the helpers of the recovery file format against case tables and hand-computed values. One
 * group covers turning a song path into a path relative to the media folder, lexically and through
 * symbolic links. Others cover reading a media file's size and modification time and writing them
 * as text, and the byte limits on a song's texts. The last group covers the size bound that a save
 * compares with the file's cap. Inputs are built in a TempFolder or an EventModel, so each test
 * stands alone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/FileSystem.h"
#include "core/testing/ModelBuilder.h"
#include "platform/qt/store/recovery/RecoveryFormat.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using jexo::core::Song;
using testing::TempFolder;
using testing::writeFileBytes;

// Access and modification times get the same value; AT_SYMLINK_NOFOLLOW would change a link's own
// time, and a failed ASSERT here returns only from this helper, not from the calling test.
void setModifiedTime(const std::string& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Each case gives a media folder, a song path and the expected relative path, empty when the song
// is not inside; /nowhere/KaraokeOld shares the text /nowhere/Karaoke but is a sibling, so it must
// give empty.
TEST(RecoveryFormatTest, RelativePathIsFoundOnlyInsideTheMediaFolder) {
    struct Case {
        const char* name;
        std::string folder;
        std::string song;
        std::string expected;
    };
    // The folders do not exist, so only the lexical forms take part.
    const Case cases[] = {
        {"nested", "/nowhere/Karaoke", "/nowhere/Karaoke/Pop/Song.mp3", "Pop/Song.mp3"},
        {"top level", "/nowhere/Karaoke", "/nowhere/Karaoke/Song.mp3", "Song.mp3"},
        {"folder with a trailing slash", "/nowhere/Karaoke/", "/nowhere/Karaoke/a/b.mp3",
         "a/b.mp3"},
        {"dot elements folded", "/nowhere/Karaoke", "/nowhere/Karaoke/./Pop/../Rock/a.mp3",
         "Rock/a.mp3"},
        {"backslash is part of a name", "/nowhere/Karaoke", "/nowhere/Karaoke/AC\\DC.mp3",
         "AC\\DC.mp3"},
        {"sibling folder with a common prefix", "/nowhere/Karaoke", "/nowhere/KaraokeOld/a.mp3",
         ""},
        {"leaves through ..", "/nowhere/Karaoke", "/nowhere/Karaoke/../Other/a.mp3", ""},
        {"another tree", "/nowhere/Karaoke", "/elsewhere/a.mp3", ""},
        {"no media folder", "", "/nowhere/Karaoke/a.mp3", ""},
        {"no song path", "/nowhere/Karaoke", "", ""},
        {"relative song path", "/nowhere/Karaoke", "Pop/a.mp3", ""},
        {"relative media folder", "Karaoke", "Karaoke/a.mp3", ""},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message, since the loop otherwise reports only the values.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relativePathUnderRoot(c.folder, c.song), c.expected);
    }
}

TEST(RecoveryFormatTest, RelativePathComparesTheRealFolders) {
    const TempFolder temp;
    const std::string real = temp.file("real");
    writeFileBytes(real + "/Pop/a.mp3", "a");
    writeFileBytes(temp.file("outside/b.mp3"), "b");
    // linked points at the real folder, while Escape sits inside the real folder and points
    // outside it, so both directions of a link crossing are covered.
    std::filesystem::create_directory_symlink(real, temp.file("linked"));
    std::filesystem::create_directory_symlink(temp.file("outside"), real + "/Escape");

    // A folder chosen through a link still holds the songs the scan found
    // under its real path, and the other way round.
    EXPECT_EQ(relativePathUnderRoot(temp.file("linked"), real + "/Pop/a.mp3"), "Pop/a.mp3");
    // The link is now on the song's side instead of the folder's, and the answer must still be the
    // same relative path.
    EXPECT_EQ(relativePathUnderRoot(real, temp.file("linked/Pop/a.mp3")), "Pop/a.mp3");
    // A link inside the folder that leads out of it does not make its songs
    // part of the folder: the reader would find them outside.
    EXPECT_EQ(relativePathUnderRoot(real, real + "/Escape/b.mp3"), "");
    // A song that no longer exists keeps its relative path.
    EXPECT_EQ(relativePathUnderRoot(temp.file("linked"), real + "/Gone/c.mp3"), "Gone/c.mp3");
}

// The expected value comes from std::filesystem: weakly_canonical resolves the links in both paths
// and lexically_relative relates them, and the result counts only when isSafeRelativePath accepts
// it, otherwise empty is expected.
TEST(RecoveryFormatTest, RelativePathAgreesWithTheStandardCanonicalForms) {
    const TempFolder temp;
    const std::string root = temp.file("root");
    writeFileBytes(root + "/Pop/a.mp3", "a");
    writeFileBytes(root + "/Rock/b.mp3", "b");
    writeFileBytes(temp.file("outside/c.mp3"), "c");
    std::filesystem::create_directory_symlink(root + "/Rock", root + "/Inside");
    std::filesystem::create_directory_symlink(temp.file("outside"), root + "/Escape");
    // alias.mp3 stays inside root, away.mp3 leads outside, and Dangling points at a path that does
    // not exist, so a link with no target is covered too.
    std::filesystem::create_symlink(root + "/Pop/a.mp3", root + "/Pop/alias.mp3");
    std::filesystem::create_symlink(temp.file("outside/c.mp3"), root + "/Pop/away.mp3");
    std::filesystem::create_symlink(temp.file("nothing"), root + "/Dangling");
    std::filesystem::create_directory_symlink(root, temp.file("rootlink"));

    // One prepared folder answers many songs as the standard forms would.
    MediaFolderRoot prepared(temp.file("rootlink"));
    // The real folder's canonical form is used, not rootlink's; weakly_canonical would follow
    // rootlink here anyway, so both sides compare real paths.
    const std::filesystem::path canonicalRoot = std::filesystem::weakly_canonical(root);
    for (const std::string& song :
         {root + "/Pop/a.mp3", root + "/Inside/b.mp3", root + "/Escape/c.mp3",
          root + "/Pop/alias.mp3", root + "/Pop/away.mp3", root + "/Dangling/x/y.mp3",
          root + "/Missing/Deeper/z.mp3", root + "/Inside/../Pop/a.mp3", root + "/Pop//a.mp3", root,
          temp.file("rootlink/Pop/a.mp3"), temp.file("outside/c.mp3")}) {
        SCOPED_TRACE(song);
        const std::filesystem::path relative =
            std::filesystem::weakly_canonical(song).lexically_relative(canonicalRoot);
        const std::string expected =
            jexo::core::isSafeRelativePath(relative.string()) ? relative.string() : "";
        // The prepared MediaFolderRoot and the one-shot relativePathUnderRoot must both give the
        // standard answer for every song.
        EXPECT_EQ(prepared.relativePathOf(song), expected);
        EXPECT_EQ(relativePathUnderRoot(temp.file("rootlink"), song), expected);
    }
}

TEST(RecoveryFormatTest, MediaStampIsTheRegularFilesSizeAndFileTime) {
    const TempFolder temp;
    const std::string empty = temp.file("empty.mp3");
    writeFileBytes(empty, "");
    // The nanoseconds are set on purpose so that the text form below shows how sub-tick time is
    // dropped.
    setModifiedTime(empty, 1600000000, 123456789);
    const std::string full = temp.file("full.mp3");
    writeFileBytes(full, std::string(5000, 'x'));

    const std::optional<MediaStamp> stamp = readMediaStamp(empty);
    ASSERT_TRUE(stamp);
    // The size is written as plain decimal digits, so an empty file gives "0".
    EXPECT_EQ(mediaStampSizeText(*stamp), "0");
    // Ticks of 100 ns since 1601, all digits; the last 89 ns are below a tick.
    EXPECT_EQ(mediaStampModifiedText(*stamp), "132444736001234567");
    ASSERT_TRUE(readMediaStamp(full));
    EXPECT_EQ(readMediaStamp(full)->size, 5000u);
    // A negative tick count is written with its minus sign.
    EXPECT_EQ(mediaStampModifiedText(MediaStamp{0, -25}), "-25");

    // Only a regular file gets a stamp: a link to one, a folder, a missing path, an empty path and
    // a FIFO all give nothing.
    std::filesystem::create_symlink(full, temp.file("link.mp3"));
    EXPECT_FALSE(readMediaStamp(temp.file("link.mp3")));
    EXPECT_FALSE(readMediaStamp(temp.path()));
    EXPECT_FALSE(readMediaStamp(temp.file("missing.mp3")));
    EXPECT_FALSE(readMediaStamp(""));
    ASSERT_EQ(mkfifo(temp.file("fifo.mp3").c_str(), 0600), 0);
    EXPECT_FALSE(readMediaStamp(temp.file("fifo.mp3")));
}

// The caps pinned here are path up to 131072 bytes and absolute, title and artist 32768, format
// 1024, and lyrics path 131072 without needing to be absolute, with no NUL byte in any of them.
// Each failing case is the longest fitting value plus one byte.
TEST(RecoveryFormatTest, SongLimits) {
    const Song fine{1, "/m/a.mp3", "Title", "Artist", "mp3", "/m/a.cdg"};
    struct Case {
        const char* name;
        Song song;
        bool fits;
    };
    // Copies the valid song and applies one change to it, so each case differs from a valid song
    // in one respect only.
    const auto with = [&fine](auto change) {
        Song song = fine;
        change(song);
        return song;
    };
    const Case cases[] = {
        {"ordinary", fine, true},
        {"empty texts but the path",
         with([](Song& s) { s.title = s.artist = s.format = s.cdgPath = ""; }), true},
        {"longest texts", with([](Song& s) {
             // One slash plus 131071 letters makes 131072 bytes, exactly at the path cap.
             s.path = "/" + std::string(131071, 'p');
             s.title = s.artist = std::string(32768, 't');
             s.format = std::string(1024, 'f');
             s.cdgPath = std::string(131072, 'c');
         }),
         true},
        {"empty path", with([](Song& s) { s.path = ""; }), false},
        {"relative path", with([](Song& s) { s.path = "m/a.mp3"; }), false},
        {"path too long", with([](Song& s) { s.path = "/" + std::string(131072, 'p'); }), false},
        {"title too long", with([](Song& s) { s.title = std::string(32769, 't'); }), false},
        {"artist too long", with([](Song& s) { s.artist = std::string(32769, 'a'); }), false},
        {"format too long", with([](Song& s) { s.format = std::string(1025, 'f'); }), false},
        {"lyrics path too long", with([](Song& s) { s.cdgPath = std::string(131073, 'c'); }),
         false},
        {"NUL in the path", with([](Song& s) { s.path = std::string("/m/a\0b", 6); }), false},
        {"NUL in the title", with([](Song& s) { s.title = std::string("a\0b", 3); }), false},
        {"NUL in the lyrics path", with([](Song& s) { s.cdgPath = std::string("\0", 1); }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // checkQueueItemLimits must answer exactly the expected fit for each case.
        EXPECT_EQ(checkQueueItemLimits(c.song), c.fits);
    }
}

TEST(RecoveryFormatTest, SizeEstimateCountsEscapedBytesUpToTheCap) {
    EventModel empty;
    // An empty model with an empty media folder gives 514, the base that every other expected sum
    // below adds to.
    EXPECT_EQ(recoveryFileSizeBound(empty, ""), 514u);
    // 6 per control byte, 2 per quote, slash or backslash, 3 per byte from
    // 0x80 up, 1 for any other byte.
    EXPECT_EQ(recoveryFileSizeBound(empty, "\x01\"/\\a\xC3\xA9"), 514u + 6 + 2 + 2 + 2 + 1 + 6);
    // Long texts are counted several bytes at a time: a byte of another cost
    // counts right wherever it stands.
    const std::pair<std::string, std::uint64_t> marks[] = {{"\"", 2},   {"/", 2},       {"\\", 2},
                                                           {"\x01", 6}, {"\x1F", 6},    {"\x7F", 1},
                                                           {" ", 1},    {"\xC3\xA9", 6}};
    // Each mark is placed at every offset from 0 to 17 among 17 plain bytes, so the bound is 514 +
    // 17 + its cost. At offset 5, a quote gives 5 x's, the quote and 12 y's, which is 514 + 17 + 2
    // = 533.
    for (const auto& [mark, cost] : marks) {
        for (std::size_t at = 0; at < 18; ++at) {
            const std::string text = std::string(at, 'x') + mark + std::string(17 - at, 'y');
            EXPECT_EQ(recoveryFileSizeBound(empty, text), 514u + 17 + cost) << at << " " << cost;
        }
    }

    EventModel model;
    // Singers are added with a short name and then renamed through the test access, so the
    // million-byte names reach the model directly.
    const std::string name(1000000, 'n');
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_NE(model.addSinger("n"), 0u);
        jexo::core::EventModelTestAccess::setSingerName(model, i, name);
    }
    // The fixed part counts each of the two singers as 64 + 2 + its name's bytes.
    const std::uint64_t fixed = 514 + 2 * (64 + 2 + name.size());
    // A media folder that fills the file exactly passes; one byte more fails.
    // (One buffer serves every case: fresh blocks of the cap's size are slow to touch.)
    const std::size_t fill = kRecoveryFileMaxBytes - fixed;
    // Plain letters count one byte each, so fill of them bring the bound exactly to
    // kRecoveryFileMaxBytes.
    std::string folder(fill, 'f');
    EXPECT_EQ(recoveryFileSizeBound(model, folder), kRecoveryFileMaxBytes);
    EXPECT_TRUE(estimateEscapedJsonSize(model, folder));
    folder.push_back('f');
    EXPECT_FALSE(estimateEscapedJsonSize(model, folder));
    // Non-ASCII text reaches the cap three times sooner.
    folder.assign(fill / 3 + 1, '\xE4');
    EXPECT_FALSE(estimateEscapedJsonSize(model, folder));
    folder.pop_back();
    EXPECT_TRUE(estimateEscapedJsonSize(model, folder));

    // Queued and finished songs count every text with its own overhead.
    EventModel songs;
    // One song, one singer, one queue entry, a current performance and a history entry, each with
    // short texts whose escaped sizes are easy to count.
    const std::uint32_t songId = songs.insertSong(Song{0, "/m/a", "t", "", "mp3", "/c"});
    const std::uint32_t singerId = songs.addSinger("A");
    ASSERT_NE(songs.enqueueForSinger(songId, singerId), 0u);
    ASSERT_TRUE(songs.restoreCurrent(songId, singerId));
    ASSERT_TRUE(songs.restoreHistoryEntry(songId, static_cast<std::int32_t>(singerId), "Ann", 1.0));
    // Each text costs 2 plus its escaped size: /m/a is 6 because each slash counts 2, t is 1, mp3
    // is 3 and the empty artist is 2.
    const std::uint64_t queued = 256 + 2 * (2 + 6) + (2 + 1) + 2 + (2 + 3);
    const std::uint64_t finished = 320 + 2 * (2 + 6) + (2 + 1) + 2 + (2 + 3) + (2 + 3) + (2 + 3);
    // The 2 * queued term covers the one queue entry and the current performance, the finished
    // term the history entry, and 64 + 3 the singer named A.
    EXPECT_EQ(recoveryFileSizeBound(songs, ""), 514u + (64 + 3) + 2 * queued + finished);
}

// Each model collection is filled to its core limit: kMaxSingers singers, kMaxHistoryEntries
// history entries spread over 7 singers, and kMaxQueueEntries queue entries.
TEST(RecoveryFormatTest, AnEventAtTheModelsLimitsFitsTheFile) {
    // Full rotation, queue and history of songs with paths of about 200
    // bytes, as a real library has them: every save must be able to keep it.
    const std::string folder = "/home/operator/Karaoke Library";
    EventModel model;
    std::vector<std::uint32_t> songIds;
    for (int i = 0; i < 1000; ++i) {
        const std::string artist = "Artist With A Fairly Long Band Name " + std::to_string(i);
        const std::string title =
            "A Title Of Some Length, Taken From The File Name " + std::to_string(i);
        const std::string stem = folder + "/" + artist + "/SC" + std::to_string(1000 + i) +
                                 "-01 - " + artist + " - " + title;
        songIds.push_back(
            model.insertSong(Song{0, stem + ".mp3", title, artist, "mp3", stem + ".cdg"}));
    }
    std::vector<std::uint32_t> singerIds;
    for (std::size_t i = 0; i < jexo::core::kMaxSingers; ++i) {
        singerIds.push_back(model.addSinger("Singer " + std::to_string(i)));
    }
    for (std::size_t i = 0; i < jexo::core::kMaxHistoryEntries; ++i) {
        ASSERT_TRUE(model.restoreHistoryEntry(songIds[i % songIds.size()],
                                              static_cast<std::int32_t>(singerIds[i % 7]), "",
                                              1700000000.0 + static_cast<double>(i)));
    }
    for (std::size_t i = 0; i < jexo::core::kMaxQueueEntries; ++i) {
        // Stepping by 13 modulo 1000 spreads the queue over many different songs rather than
        // repeating neighbours.
        ASSERT_NE(model.enqueueForSinger(songIds[(i * 13) % songIds.size()],
                                         singerIds[i % singerIds.size()]),
                  0u);
    }
    ASSERT_TRUE(model.restoreCurrent(songIds[0], singerIds[0]));
    // The bound must come back with a value for this largest event.
    EXPECT_TRUE(recoveryFileSizeBound(model, folder, 1800000000.0).has_value());
}

}  // namespace
}  // namespace jexo::desktop
