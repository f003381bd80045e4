/*
 * Tests the media folder scan. It covers which file names count as media or lyrics, how lyrics
 * pair with media, how songs are numbered, and how titles, artists and formats come from file
 * names. It also covers the depth, entry, folder and song limits, and how unreadable or non-UTF-8
 * names are skipped and counted. scanMediaFolder returns only the songs; scanMediaFolderWithSkips
 * also returns the skip counts and accepts limits and a callback run after the walk. Failures come
 * back as FileSystemError with a message, a path and an errc code.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "core/base/FileSystem.h"
#include "core/media/MediaScan.h"
#include "core/testing/MediaTestSupport.h"
#include "core/testing/TempTree.h"
#include "core/testing/Unprivileged.h"

namespace jexo::core {
namespace {

using testing::describeSongs;
using testing::FolderMode;
using testing::raisedError;
using testing::runUnprivileged;
using testing::TempTree;

TEST(MediaScanTest, ExtensionsIgnoreAsciiCaseOnly) {
    // Only the last path component's extension counts, compared without regard to ASCII case. A
    // bare ".mp3" has no stem and is not media, and neither is a file inside a folder named m.mp3.
    EXPECT_TRUE(isMediaExtension("/m/a.WebM"));
    EXPECT_TRUE(isMediaExtension("a.m4v"));
    EXPECT_FALSE(isMediaExtension("/m/.mp3"));
    EXPECT_FALSE(isMediaExtension("/m/a.mp3x"));
    EXPECT_FALSE(isMediaExtension("/m.mp3/a"));
    EXPECT_TRUE(isCdgExtension("/m/a.cDg"));
    EXPECT_FALSE(isCdgExtension("/m/a.cdg.txt"));
}

TEST(MediaScanTest, PairsLyricsAndNumbersInPathOrder) {
    TempTree tree;
    for (const char* name : {"a.mp3", "a.cdg", "b.mp3", "B.cdg", "c.mp4", "c.cdg", "x.mp3", "x.cdg",
                             "x.CDG", "d.MP3", "d.Cdg", "a b.mp3", "a/z.webm", "a/z.CDG", "C.mkv",
                             "notes.txt", "sub/deep/Artist - Title.mov"}) {
        tree.file(name);
    }
    tree.link(tree.path("a.mp3"), "link.mp3");
    tree.link(tree.path("sub"), "linked-folder");
    tree.link(tree.path("missing.mp3"), "dangling.mp3");

    // Lyrics pair only when the stem matches in case: b.mp3 stays alone beside B.cdg, and C.mkv
    // does not take c.cdg. x.mp3 gets x.cdg rather than x.CDG. Text files, links and dangling
    // links are left out. Unlike the index's whole-path byte order, a/z.webm here comes before "a
    // b.mp3".
    const std::vector<Song> songs = scanMediaFolder(tree.root());
    EXPECT_EQ(
        describeSongs(songs, tree.root()),
        (std::vector<std::string>{"1 C.mkv", "2 a/z.webm|a/z.CDG", "3 a b.mp3", "4 a.mp3|a.cdg",
                                  "5 b.mp3", "6 c.mp4|c.cdg", "7 d.MP3|d.Cdg",
                                  "8 sub/deep/Artist - Title.mov", "9 x.mp3|x.cdg"}));
    // The format is lowered to "mp3". A name with no " - " becomes the title and leaves the artist
    // empty, while "Artist - Title" splits into the two.
    EXPECT_EQ(songs[6].format, "mp3");
    EXPECT_EQ(songs[6].title, "d");
    EXPECT_EQ(songs[6].artist, "");
    EXPECT_EQ(songs[7].artist, "Artist");
    EXPECT_EQ(songs[7].title, "Title");
    EXPECT_EQ(songs[7].format, "mov");
}

TEST(MediaScanTest, PartnerSearchFallsBackToTheFirstCaseVariant) {
    TempTree tree;
    tree.file("s.mp3");
    tree.file("s.cDG");
    tree.file("s.Cdg");
    tree.file("S.cdG");
    tree.folder("t.cdg");
    // Of the variants with the right stem case, s.Cdg is chosen because 'C' (0x43) sorts before
    // 'c' (0x63). S.cdG has the wrong stem case. A folder named t.cdg and a missing parent folder
    // both give "".
    EXPECT_EQ(findCdgPartner(tree.path("s.mp3")), tree.path("s.Cdg"));
    EXPECT_EQ(findCdgPartner(tree.path("t.mp3")), "");
    EXPECT_EQ(findCdgPartner(tree.path("gone/s.mp3")), "");
}

TEST(MediaScanTest, SongFieldsFromTheFileName) {
    TempTree tree;
    // The title keeps the name's blanks untrimmed.
    const Song blanks = makeSongFromMediaFile(7, tree.file("   .mp3"), false);
    EXPECT_EQ(blanks.id, 7u);
    EXPECT_EQ(blanks.title, "   ");
    EXPECT_EQ(blanks.artist, "");
    tree.folder("real");
    tree.link(tree.path("real"), "alias");
    // The file does not exist, yet the path is still normalized: the link alias becomes real and
    // x/.. collapses. In "01 - A - T" the leading number is dropped, A is the artist, T the title,
    // and the format is lowered to mkv.
    const Song missing = makeSongFromMediaFile(1, tree.path("alias/x/../01 - A - T.MKV"), true);
    EXPECT_EQ(missing.path, tree.path("real/01 - A - T.MKV"));
    EXPECT_EQ(missing.artist, "A");
    EXPECT_EQ(missing.title, "T");
    EXPECT_EQ(missing.format, "mkv");
    EXPECT_EQ(missing.cdgPath, "");
}

TEST(MediaScanTest, EmptyFolderAndFolderGivenThroughALink) {
    TempTree tree;
    tree.folder("empty");
    EXPECT_TRUE(scanMediaFolder(tree.path("empty")).empty());
    tree.file("music/one.mp3");
    tree.link(tree.path("music"), "alias");
    // A root given through a link is resolved, so song paths name the real folder.
    const std::vector<Song> songs = scanMediaFolder(tree.path("alias"));
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].path, tree.path("music/one.mp3"));
}

TEST(MediaScanTest, RefusesWhatIsNotAFolder) {
    TempTree tree;
    const std::string file = tree.file("one.mp3");
    FileSystemError error = raisedError([&] { scanMediaFolder(file); });
    EXPECT_STREQ(error.what(), "Media folder is not a directory");
    EXPECT_EQ(error.path(), file);
    EXPECT_EQ(error.code(), std::errc::not_a_directory);

    // The error keeps the path as given, not a resolved form.
    const std::string missing = tree.path("none/../none");
    error = raisedError([&] { scanMediaFolder(missing); });
    EXPECT_STREQ(error.what(), "Could not resolve media folder");
    EXPECT_EQ(error.path(), missing);
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
}

TEST(MediaScanTest, LimitsAllowTheirValueAndRefuseOneMore) {
    // The walk follows the listing order, so where a folder holds several
    // entries any of them may be the one that reaches the limit.
    struct Case {
        const char* name;
        std::vector<const char*> files;
        MediaScanLimits limits;
        const char* message;  // nullptr: the scan succeeds
        std::vector<const char*> paths;
    };
    // The limits are the depth, entries, folders and songs, in that order. a/b/c.mp3 is three
    // entries (a, b and c.mp3), so 3 passes and 2 fails. The folder count includes the root, so
    // root, a and a/b make 3. A .cdg file is not a song, so a.mp3, b.mkv and c.cdg make 2 songs.
    const Case cases[] = {
        {"entries at the limit", {"a/b/c.mp3"}, {64, 3, 10, 10}, nullptr, {}},
        {"one entry more",
         {"a/b/c.mp3"},
         {64, 2, 10, 10},
         "Media folder exceeded the safe entry limit",
         {"a/b/c.mp3"}},
        {"folders at the limit", {"a/x.mp3", "a/b/y.mp3"}, {64, 100, 3, 10}, nullptr, {}},
        {"one folder more",
         {"a/x.mp3", "a/b/y.mp3", "a/b/c/z.mp3"},
         {64, 100, 3, 10},
         "Media folder exceeded the safe directory limit",
         {"a/b/c"}},
        {"songs at the limit", {"a.mp3", "b.mkv", "c.cdg"}, {64, 100, 10, 2}, nullptr, {}},
        {"one song more",
         {"a.mp3", "b.mkv", "c.mp4", "d.cdg"},
         {64, 100, 10, 2},
         "Media folder exceeded the safe song limit",
         {"a.mp3", "b.mkv", "c.mp4"}},
        {"depth at the limit", {"1/2/x.mp3"}, {2, 100, 10, 10}, nullptr, {}},
        {"one level deeper",
         {"1/2/3/x.mp3"},
         {2, 100, 10, 10},
         "Media folder nesting exceeded the safe depth limit",
         {"1/2/3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        for (const char* file : c.files) tree.file(file);
        if (c.message == nullptr) {
            EXPECT_NO_THROW(scanMediaFolderWithSkips(tree.root(), c.limits));
            continue;
        }
        const FileSystemError error =
            raisedError([&] { scanMediaFolderWithSkips(tree.root(), c.limits); });
        EXPECT_STREQ(error.what(), c.message);
        std::vector<std::string> paths;
        for (const char* path : c.paths) paths.push_back(tree.path(path));
        // Several paths are allowed because the entry that crosses the limit depends on the
        // listing order.
        EXPECT_THAT(paths, ::testing::Contains(error.path()));
        EXPECT_EQ(error.code(), std::errc::value_too_large);
    }
}

TEST(MediaScanTest, RealDepthLimitIsSixtyFourLevels) {
    TempTree tree;
    std::string level64;
    for (int level = 1; level <= 64; ++level) level64 += "d/";
    // A file 64 folders deep is the deepest that still scans.
    tree.file(level64 + "deep.mp3");
    const std::vector<Song> songs = scanMediaFolder(tree.root());
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].title, "deep");

    // One more folder level fails the scan, and the error names that folder.
    tree.folder(level64 + "d");
    const FileSystemError error = raisedError([&] { scanMediaFolder(tree.root()); });
    EXPECT_STREQ(error.what(), "Media folder nesting exceeded the safe depth limit");
    EXPECT_EQ(error.path(), tree.path(level64 + "d"));
}

TEST(MediaScanTest, FileDeletedAfterTheWalkFailsTheScan) {
    TempTree tree;
    tree.file("a.mp3");
    tree.file("b.mp3");
    const FileSystemError error = raisedError(
        [&] { scanMediaFolderWithSkips(tree.root(), {}, [&] { tree.remove("b.mp3"); }); });
    EXPECT_STREQ(error.what(), "Media file changed or became unreadable during scan");
    EXPECT_EQ(error.path(), tree.path("b.mp3"));
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
}

TEST(MediaScanTest, NamesThatAreNotUtf8AreSkippedAndCounted) {
    TempTree tree;
    tree.file("fine.mp3");
    tree.file("fine.cdg");
    tree.file("bad\xFF.mp3");
    tree.file("bad\xFE/x.mp4");
    tree.file("x\xC0.cdg");
    tree.file("notes\xFF.txt");
    // Two files are skipped, bad\xFF.mp3 and x\xC0.cdg. notes\xFF.txt is not counted because it
    // would not be media or lyrics anyway. The folder bad\xFE is skipped whole, so its x.mp4 adds
    // nothing.
    const MediaFolderScan scan = scanMediaFolderWithSkips(tree.root());
    EXPECT_EQ(describeSongs(scan.songs, tree.root()),
              (std::vector<std::string>{"1 fine.mp3|fine.cdg"}));
    EXPECT_EQ(scan.skipped.folders, 1u);
    EXPECT_EQ(scan.skipped.files, 2u);
    EXPECT_EQ(scan.skipped.first, tree.path("bad\xFE"));
}

// A subfolder the scanning user may not list (mode 000), or may list but not
// search (mode 444), as a root-owned lost+found is for everyone else: the
// scan keeps the other songs and counts the folders; only the media folder
// itself being unreadable fails it.
TEST(MediaScanTest, UnreadableSubfoldersAreSkippedAndCounted) {
    TempTree tree;
    ::chmod(tree.root().c_str(), 0755);
    tree.file("a.mp3");
    tree.file("b/c.mp4");
    tree.file("lost+found/d.mp3");
    tree.file("unsearchable/e.mp3");
    tree.file("unsearchable/inner/f.mp3");
    const FolderMode locked(tree.path("lost+found"), 0);
    const FolderMode unsearchable(tree.path("unsearchable"), 0444);
    const std::optional<std::string> outcome = runUnprivileged([&] {
        std::string text;
        const MediaFolderScan scan = scanMediaFolderWithSkips(tree.root());
        // Two folders are skipped, not three, because unsearchable/inner is never reached to be
        // counted on its own.
        for (const std::string& line : describeSongs(scan.songs, tree.root())) text += line + ";";
        text += std::to_string(scan.skipped.folders) + " " + std::to_string(scan.skipped.files) +
                " " + scan.skipped.first + ";";
        return text + raisedError([&] { scanMediaFolder(tree.path("lost+found")); }).what();
    });
    if (!outcome) GTEST_SKIP() << "could not scan as a user without root's rights";
    EXPECT_EQ(*outcome,
              "1 a.mp3;2 b/c.mp4;2 0 " + tree.path("lost+found") + ";Could not open media folder");
}

}  // namespace
}  // namespace jexo::core
