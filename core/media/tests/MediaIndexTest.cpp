/*
 * Tests the media index built over a temporary folder tree. It covers the entry signature that
 * detects a changed listing, the song and folder order, lyrics pairing in the careful and quick
 * modes, and progress reports. It also covers loads that rebuild, trust or verify the cache, and
 * the errors a scan raises as FileSystemError. The fixture gives each test a fresh tree whose
 * "media" folder is the root and a cache path under "data". Its load() helper calls
 * loadOrScanMediaIndex with no progress callback, while other tests call scanUntilStable,
 * scanAndNumberMediaIndex and the subfolder checks directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "core/base/FileSystem.h"
#include "core/media/MediaIndex.h"
#include "core/testing/MediaTestSupport.h"
#include "core/testing/TempTree.h"
#include "core/testing/Unprivileged.h"

namespace jexo::core {
namespace {

using testing::describeSongs;
using testing::FolderMode;
using testing::raisedError;
using testing::readWholeFile;
using testing::runUnprivileged;
using testing::TempTree;

class MediaIndexFixture : public ::testing::Test {
  protected:
    // tree is declared before root and cache, so it is built first and can create the media folder
    // before root stores its path.
    MediaIndexFixture() : root(tree.folder("media")), cache(tree.path("data/cache.tsv")) {}

    MediaIndexLoadResult load(MediaIndexLoadMode mode) {
        return loadOrScanMediaIndex(root, cache, mode, {});
    }

    TempTree tree;
    std::string root;
    std::string cache;
};

TEST_F(MediaIndexFixture, SignatureCoversMediaLyricsAndFoldersOnly) {
    ScanCounters counters;
    MediaDirectoryListing listing = listMediaDirectory(root, true, counters);
    EXPECT_EQ(listing.names.size(), 0u);
    // An empty listing must give exactly this constant, so any change to how the signature is
    // computed shows up here.
    EXPECT_EQ(entrySignatureOf(listing.names), 14695981039346656037ull);

    tree.file("media/a.mp3", "one");
    const auto signature = [&] {
        ScanCounters fresh;
        return entrySignatureOf(listMediaDirectory(root, true, fresh).names);
    };
    EXPECT_EQ(signature(), 8851013542916248032ull);

    // A non-media file, a link to a file and a link to a folder must all leave the signature
    // unchanged.
    tree.file("media/notes.txt");
    tree.link("a.mp3", "media/link.mp3");
    tree.link(tree.root(), "media/link-folder");
    EXPECT_EQ(signature(), 8851013542916248032ull);
    // Rewriting a file's contents also leaves it unchanged, so only the names of media, lyrics and
    // real folders feed the signature.
    tree.file("media/a.mp3", "other contents");
    EXPECT_EQ(signature(), 8851013542916248032ull);

    std::vector<std::uint64_t> seen = {signature()};
    const std::function<void()> changes[] = {
        [&] { tree.file("media/b.mkv"); },
        [&] { tree.file("media/b.CDG"); },
        [&] { tree.folder("media/sub"); },
        [&] { std::filesystem::rename(tree.path("media/b.mkv"), tree.path("media/c.mkv")); },
        [&] { tree.remove("media/sub"); },
    };
    // Adding a video, adding lyrics, adding a folder, renaming media and removing a folder must
    // each give a signature not seen at any earlier step.
    for (const auto& change : changes) {
        change();
        const std::uint64_t now = signature();
        EXPECT_THAT(seen, ::testing::Not(::testing::Contains(now)));
        seen.push_back(now);
    }
    ScanCounters last;
    listing = listMediaDirectory(root, true, last);
    // The final listing holds a.mp3, c.mkv and b.CDG as counted names, plus notes.txt and the two
    // links. That gives 2 media, the lyrics stem "b" and 6 entries, because entries counts
    // everything listed, ignored or not.
    EXPECT_EQ(listing.mediaCount, 2u);
    EXPECT_EQ(listing.lyricsStems, (StringSet{"b"}));
    EXPECT_EQ(last.entries, 6u);
}

TEST_F(MediaIndexFixture, ScanOrdersByBytesAndDecidesLyricsByMode) {
    for (const char* name : {"a.mp3", "B.mp3", "a b.mp3", "a/z.mp3", "x.mp3", "x.CDG", "clip.mp4",
                             "clip.cdg", "video.webm", "deep/er/s.mov"}) {
        tree.file(std::string("media/") + name);
    }
    tree.link(tree.path("media/a"), "media/link-folder");
    tree.link(tree.path("media/a.mp3"), "media/link.mp3");

    // Songs are ordered by the bytes of their relative paths. 'B' (0x42) sorts before 'a', and
    // after "a" a space (0x20) sorts before '.' (0x2E), which sorts before '/' (0x2F). Both links
    // are left out.
    const MediaIndex careful = scanUntilStable(root, {}, false);
    EXPECT_EQ(describeSongs(careful.songs, root),
              (std::vector<std::string>{"1 B.mp3", "2 a b.mp3", "3 a.mp3", "4 a/z.mp3",
                                        "5 clip.mp4|clip.cdg", "6 deep/er/s.mov", "7 video.webm",
                                        "8 x.mp3|x.CDG"}));
    std::vector<std::string> folders;
    for (const MediaIndexDirectory& directory : careful.directories) {
        folders.push_back(directory.relativePath);
    }
    // "." stands for the root; the folder reached only through link-folder is not listed.
    EXPECT_EQ(folders, (std::vector<std::string>{".", "a", "deep", "deep/er"}));

    // In quick mode the lyrics path is x.cdg even though the file on disk is x.CDG, while the
    // careful scan above reports the name actually found.
    const MediaIndex quick = scanUntilStable(root, {}, true);
    EXPECT_EQ(describeSongs(quick.songs, root),
              (std::vector<std::string>{"1 B.mp3", "2 a b.mp3", "3 a.mp3", "4 a/z.mp3",
                                        "5 clip.mp4|clip.cdg", "6 deep/er/s.mov", "7 video.webm",
                                        "8 x.mp3|x.cdg"}));
    EXPECT_EQ(quick.songs[7].title, "x");
    // The mode changes only the lyrics paths, never the folder list.
    EXPECT_EQ(quick.directories, careful.directories);
}

TEST_F(MediaIndexFixture, ProgressReportsTheWalkThenTheSongs) {
    tree.file("media/a.mp3");
    tree.file("media/sub/b.mp4");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    scanAndNumberMediaIndex(
        root, [&](std::uint64_t d, std::uint64_t t) { progress.emplace_back(d, t); }, false);
    // During the walk the total stays 0 while the first number grows, once for the root and once
    // for sub. The song phase then starts at 0 of 2 and ends at 2 of 2.
    EXPECT_EQ(progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                            {1, 0}, {2, 0}, {0, 2}, {2, 2}}));
}

// The first load has no cache to read, so it must scan and write one.
TEST_F(MediaIndexFixture, TrustedCacheSkipsSongChecksButNotFolders) {
    tree.file("media/a.mp3");
    tree.file("media/sub/b.mp3");
    EXPECT_TRUE(load(kMediaIndexTrustCache).scanned);

    // Removing a song file is not noticed when the cache is trusted: the cached songs, including
    // the deleted a.mp3, come back unscanned.
    tree.remove("media/a.mp3");
    MediaIndexLoadResult result = load(kMediaIndexTrustCache);
    EXPECT_FALSE(result.scanned);
    EXPECT_EQ(describeSongs(result.songs, root),
              (std::vector<std::string>{"1 a.mp3", "2 sub/b.mp3"}));

    // Removing a folder changes what the loader checks even in trust mode, so it rescans and finds
    // no songs left.
    tree.remove("media/sub");
    result = load(kMediaIndexTrustCache);
    EXPECT_TRUE(result.scanned);
    EXPECT_TRUE(result.songs.empty());
    // The rescan wrote a fresh cache, so the next trusted load reads it instead of scanning.
    EXPECT_FALSE(load(kMediaIndexTrustCache).scanned);
}

// One line per load: whether it scanned, its songs, and what it left out.
std::string describeLoad(const MediaIndexLoadResult& result, const std::string& root) {
    std::string text = result.scanned ? "scanned:" : "cached:";
    for (const std::string& song : describeSongs(result.songs, root)) text += " " + song;
    text += " skipped " + std::to_string(result.skipped.folders) + "+" +
            std::to_string(result.skipped.files);
    // The skipped path is cut after the root and its slash, so "/tmp/x/media/bad" prints as "bad".
    // It is only printed when something was skipped.
    if (result.skipped.any()) text += " first " + result.skipped.first.substr(root.size() + 1);
    return text + "\n";
}

// The loads of a library with entries the scan cannot read or name: the scan
// leaves them out, and the cache it writes gives the same songs in both the
// trusting and the verifying mode, without scanning again.
std::string loadsInEveryMode(const std::string& root, const std::string& cache) {
    std::string text;
    // Rebuild runs first so the cache it writes is the one the trusting and verifying loads then
    // read.
    for (const MediaIndexLoadMode mode :
         {kMediaIndexRebuild, kMediaIndexTrustCache, kMediaIndexVerifyCache}) {
        text += describeLoad(loadOrScanMediaIndex(root, cache, mode, {}), root);
    }
    return text;
}

TEST_F(MediaIndexFixture, NamesThatAreNotUtf8StayOutOfTheIndexAndItsCache) {
    tree.file("media/fine.mp3");
    tree.file("media/fine.cdg");
    tree.file("media/bad\xFF.mp3");
    tree.file("media/bad\xFE/x.mp4");
    tree.file("media/sub/y\xC0.cdg");
    tree.file("media/sub/y.mp4");
    // One folder and two files are skipped: bad\xFE, bad\xFF.mp3 and sub/y\xC0.cdg, so sub/y.mp4
    // has no lyrics. The cached loads report 0+0 because the cache holds only the songs it kept.
    EXPECT_EQ(loadsInEveryMode(root, cache),
              "scanned: 1 fine.mp3|fine.cdg 2 sub/y.mp4 skipped 1+2 first bad\xFE\n"
              "cached: 1 fine.mp3|fine.cdg 2 sub/y.mp4 skipped 0+0\n"
              "cached: 1 fine.mp3|fine.cdg 2 sub/y.mp4 skipped 0+0\n");
}

// The root and data folders are opened up so the unprivileged user can reach the media and write
// the cache there.
TEST_F(MediaIndexFixture, UnreadableSubfoldersStayOutOfTheIndexAndItsCache) {
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.folder("data").c_str(), 0777);
    tree.file("media/a.mp3");
    tree.file("media/b/c.mp4");
    tree.file("media/lost+found/d.mp3");
    tree.file("media/b/unsearchable/e.mp3");
    // lost+found cannot be listed at all, and b/unsearchable can be listed but not searched; each
    // counts as one skipped folder.
    const FolderMode locked(tree.path("media/lost+found"), 0);
    const FolderMode unsearchable(tree.path("media/b/unsearchable"), 0444);
    const std::optional<std::string> loads = runUnprivileged([&] {
        return loadsInEveryMode(root, cache) +
               raisedError([&] {
                   loadOrScanMediaIndex(tree.path("media/lost+found"), cache, kMediaIndexRebuild,
                                        {});
               }).what();
    });
    // runUnprivileged gives no value when it cannot run as an ordinary user, and the test is then
    // skipped.
    if (!loads) GTEST_SKIP() << "could not load as a user without root's rights";
    // b/unsearchable is reported first because "b/unsearchable" sorts before "lost+found". Loading
    // the unreadable folder as the root itself fails instead of being skipped.
    EXPECT_EQ(*loads,
              "scanned: 1 a.mp3 2 b/c.mp4 skipped 2+0 first b/unsearchable\n"
              "cached: 1 a.mp3 2 b/c.mp4 skipped 0+0\n"
              "cached: 1 a.mp3 2 b/c.mp4 skipped 0+0\n"
              "Could not open media folder");
}

TEST_F(MediaIndexFixture, VerifyModeUpgradesAVersion4Cache) {
    tree.file("media/a.mp3");
    tree.file("media/a.cdg");
    load(kMediaIndexRebuild);
    std::string text = readWholeFile(cache);
    // Turning the header into V4 and making the two paths absolute gives the older layout, in
    // which paths include the root.
    text.replace(text.find("V5"), 2, "V4");
    text.replace(text.find("\ta.mp3\t"), 7, "\t" + root + "/a.mp3\t");
    text.replace(text.find("\ta.cdg"), 6, "\t" + root + "/a.cdg");
    std::ofstream(cache, std::ios::binary) << text;

    // Verify mode accepts the old cache without scanning and rewrites it as V5, with a CRLF-ended
    // header and paths relative to the root again.
    const MediaIndexLoadResult result = load(kMediaIndexVerifyCache);
    EXPECT_FALSE(result.scanned);
    EXPECT_EQ(describeSongs(result.songs, root), (std::vector<std::string>{"1 a.mp3|a.cdg"}));
    const std::string upgraded = readWholeFile(cache);
    EXPECT_EQ(upgraded.rfind("JEXO_MEDIA_INDEX_V5\r\n", 0), 0u);
    EXPECT_NE(upgraded.find("\ta.mp3\t"), std::string::npos);

    tree.file("media/new.mp4");
    // A new media file makes verify mode rescan. Rebuild scans every time, and so does an unlisted
    // mode value such as 7.
    EXPECT_TRUE(load(kMediaIndexVerifyCache).scanned);
    EXPECT_TRUE(load(kMediaIndexRebuild).scanned);
    EXPECT_TRUE(load(kMediaIndexRebuild).scanned);
    EXPECT_TRUE(load(7).scanned);
}

TEST_F(MediaIndexFixture, FolderThatKeepsChangingDoesNotStabilize) {
    tree.file("media/a.mp3");
    int attempts = 0;
    // The callback runs after each scan attempt and adds a file every time, so three attempts all
    // see a changed folder. The scan then gives up with state_not_recoverable and the root as the
    // error path.
    const FileSystemError error = raisedError([&] {
        scanUntilStable(root, {}, false,
                        [&] { tree.file("media/new" + std::to_string(++attempts) + ".mp3"); });
    });
    EXPECT_STREQ(error.what(), "Media folder did not stabilize during scan");
    EXPECT_EQ(error.path(), root);
    EXPECT_EQ(error.code(), std::errc::state_not_recoverable);
    EXPECT_EQ(attempts, 3);

    attempts = 0;
    // Only the first attempt is disturbed, so the second one matches and is kept. The songs are
    // a.mp3, new1 to new3 and late.mp3, which makes 5.
    const MediaIndex index = scanUntilStable(root, {}, false, [&] {
        if (++attempts == 1) tree.file("media/late.mp3");
    });
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(index.songs.size(), 5u);
}

TEST_F(MediaIndexFixture, LimitErrorIsNotRetried) {
    std::string levels;
    // 65 nested "d" folders put the deepest one a single level past the limit.
    for (int level = 1; level <= 65; ++level) levels += "d/";
    tree.folder("media/" + levels);
    int reports = 0;
    const FileSystemError error = raisedError([&] {
        scanUntilStable(
            root, [&](std::uint64_t, std::uint64_t) { ++reports; }, false);
    });
    EXPECT_STREQ(error.what(), "Media folder nesting exceeded the safe depth limit");
    EXPECT_EQ(error.code(), std::errc::value_too_large);
    // The 65 reports are the root plus 64 levels, one per folder walked as in the progress test. A
    // retry would have added more.
    EXPECT_EQ(reports, 65);
}

TEST_F(MediaIndexFixture, SubfoldersMustStayInsideTheRoot) {
    tree.folder("outside");
    tree.link(tree.path("outside"), "media/escape");
    // media/escape is a link, and the subfolder check refuses it as not a directory before asking
    // where it points.
    FileSystemError error =
        raisedError([&] { checkSubfolderSafe(root, tree.path("media/escape")); });
    EXPECT_STREQ(error.what(), "Media folder changed or became unsafe during scan");
    EXPECT_EQ(error.code(), std::errc::not_a_directory);

    // A real folder outside the root is refused as an escape. resolveMediaSubfolder follows the
    // link and reaches the same verdict.
    error = raisedError([&] { checkSubfolderSafe(root, tree.path("outside")); });
    EXPECT_STREQ(error.what(), "Media subfolder escaped its root");
    EXPECT_EQ(error.code(), std::errc::invalid_argument);
    error = raisedError([&] { resolveMediaSubfolder(root, tree.path("media/escape")); });
    EXPECT_STREQ(error.what(), "Media subfolder escaped its root");

    tree.folder("media/in/side");
    EXPECT_EQ(resolveMediaSubfolder(root, tree.path("media/in/side")), "in/side");
    // The root itself resolves to ".", the same name the index uses for it in its folder list.
    EXPECT_EQ(resolveMediaSubfolder(root, root), ".");
    // isPathInside accepts a path that does not exist yet. It rejects a sibling whose name merely
    // starts with "media", and a path that leads out through a link.
    EXPECT_TRUE(isPathInside(root, tree.path("media/in/not-yet.mp3")));
    EXPECT_FALSE(isPathInside(root, tree.path("media-other/x.mp3")));
    EXPECT_FALSE(isPathInside(root, tree.path("media/escape/x.mp3")));

    tree.file("outside/x.mp3");
    error = raisedError([&] {
        // A song path that reaches outside the root through a link fails the build, even though
        // the file exists.
        buildIndexedSong(root, {tree.path("media/escape/x.mp3"), false}, false);
    });
    EXPECT_STREQ(error.what(), "Media file escaped its root during scan");
}

}  // namespace
}  // namespace jexo::core
