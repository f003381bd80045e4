/*
 * Checks the file-system helpers: pure string functions on literal paths, and the functions that
 * touch the disk on a small tree TempTree builds for each test, with symbolic links showing where
 * links are resolved and where they are not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/base/FileSystem.h"
#include "core/testing/TempTree.h"

namespace jexo::core {
namespace {

using testing::TempTree;

TEST(FileSystemTest, ErrorTextIsExactlyTheMessage) {
    const FileSystemError error("Could not open media folder", "/m",
                                std::make_error_code(std::errc::permission_denied));
    EXPECT_STREQ(error.what(), "Could not open media folder");
    EXPECT_EQ(error.path(), "/m");
    EXPECT_EQ(error.code(), std::errc::permission_denied);
}

TEST(FileSystemTest, PathOrderComparesElementByElement) {
    std::vector<std::string> paths = {"/m/a b.mp3", "/m/a/z.mp3",  "/m/a.mp3",
                                      "/m/B.mp3",   "/m//a/y.mp3", "/m/a\\c.mp3"};
    std::sort(paths.begin(), paths.end(),
              [](const std::string& a, const std::string& b) { return pathLess(a, b); });
    // Elements compare whole, byte by byte: B precedes a, the folder a precedes a b.mp3 though a
    // space is below a slash, a doubled slash adds no element, and a backslash is an ordinary
    // byte.
    EXPECT_EQ(paths, (std::vector<std::string>{"/m/B.mp3", "/m//a/y.mp3", "/m/a/z.mp3",
                                               "/m/a b.mp3", "/m/a.mp3", "/m/a\\c.mp3"}));
    // A trailing slash makes a path greater; doubled slashes compare equal either way.
    EXPECT_TRUE(pathLess("/m/a", "/m/a/"));
    EXPECT_FALSE(pathLess("/m//a", "/m/a"));
    EXPECT_FALSE(pathLess("/m/a", "/m//a"));
}

TEST(FileSystemTest, PathPieces) {
    struct Case {
        const char* path;
        const char* extension;
        const char* stem;
    };
    // A dot opening the last element starts no extension, so .mp3 and .. have none while ..mp3 has
    // one; a trailing slash leaves an empty stem.
    const Case cases[] = {
        {"/m/Song.MP3", ".MP3", "Song"}, {"/m/.mp3", "", ".mp3"},     {"/m/..mp3", ".mp3", "."},
        {"/m/a.b.cdg", ".cdg", "a.b"},   {"/m.d/noext", "", "noext"}, {"/m/..", "", ".."},
        {"/m/a\\b.mp4", ".mp4", "a\\b"}, {"/m/dir/", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extensionOf(c.path), c.extension);
        EXPECT_EQ(stemOf(c.path), c.stem);
    }
    EXPECT_EQ(replaceExtension("/m/a.MP3", ".cdg"), "/m/a.cdg");
    EXPECT_EQ(replaceExtension("/m/a", ".cdg"), "/m/a.cdg");
    EXPECT_EQ(parentPathOf("/m//a"), "/m");
    EXPECT_EQ(parentPathOf("/a"), "/");
    EXPECT_EQ(joinPath("/", "a"), "/a");
}

TEST(FileSystemTest, SafeRelativePaths) {
    struct Case {
        const char* path;
        bool plain;
        bool normal;
    };
    // The plain form refuses empty and absolute paths and any .. element; Normal also refuses .
    // elements, empty elements and a trailing slash, while dots inside a name, as in a..b, pass.
    const Case cases[] = {
        {"Pop/Song.mp3", true, true},
        {"a..b/c...mp3", true, true},
        {"./a.mp3", true, false},
        {"a//b", true, false},
        {"a/", true, false},
        {"a/./b", true, false},
        {".", true, false},
        {"", false, false},
        {"/Songs/a.mp3", false, false},
        {"../a", false, false},
        {"Pop/../../a", false, false},
        {"Pop/..", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isSafeRelativePath(c.path), c.plain);
        EXPECT_EQ(isSafeRelativePath(c.path, RelativePathForm::Normal), c.normal);
    }
}

TEST(FileSystemTest, ContainmentComparesWholeElements) {
    EXPECT_TRUE(isInsideCanonicalFolder("/m", "/m"));
    EXPECT_TRUE(isInsideCanonicalFolder("/m", "/m/a"));
    EXPECT_TRUE(isInsideCanonicalFolder("/", "/m"));
    // /m is a byte prefix of /media/a but not a whole element of it.
    EXPECT_FALSE(isInsideCanonicalFolder("/m", "/media/a"));
    EXPECT_FALSE(isInsideCanonicalFolder("/m", "m/a"));
    EXPECT_FALSE(isInsideCanonicalFolder("", "/m"));

    TempTree tree;
    tree.folder("media/in");
    tree.folder("outside");
    tree.link(tree.path("outside"), "media/escape");
    const std::string root = tree.path("media");
    EXPECT_TRUE(isPathInside(root, root));
    // Links and .. are resolved on disk, so a missing last file still counts as inside and a link
    // leading out of the root does not.
    EXPECT_TRUE(isPathInside(root, tree.path("media/in/../in/not-yet.mp3")));
    EXPECT_FALSE(isPathInside(root, tree.path("media/escape/x.mp3")));
    EXPECT_FALSE(isPathInside(root, tree.path("media/../outside/x.mp3")));
}

TEST(FileSystemTest, FileTimeTicksCountFrom1601AndRefuseOverflow) {
    EXPECT_EQ(fileTimeTicks({0, 0}), 116444736000000000);
    EXPECT_EQ(fileTimeTicks({-11644473600, 0}), 0);
    // Ticks are 100-nanosecond steps: 999999999 nanoseconds adds 9999999 ticks, the partial tick
    // dropped.
    EXPECT_EQ(fileTimeTicks({1, 999999999}), 116444736019999999);
    // 922337203685 seconds is 9223372036850000000 ticks, just under the int64 limit, so adding the
    // 1601 offset overflows; a time before 1601 is refused as well.
    EXPECT_EQ(fileTimeTicks({922337203685, 0}), std::nullopt);
    EXPECT_EQ(fileTimeTicks({-1000000000000, 0}), std::nullopt);
}

TEST(FileSystemTest, WeaklyCanonicalResolvesTheExistingPart) {
    TempTree tree;
    tree.folder("real/sub");
    tree.link(tree.path("real"), "alias");
    std::error_code error;
    // The link and .. are resolved in the existing part; the missing rest is appended with its .
    // element dropped.
    EXPECT_EQ(weaklyCanonicalPath(tree.path("alias/sub/../missing/./x.mp3"), error),
              tree.path("real/missing/x.mp3"));
    EXPECT_FALSE(error);
    EXPECT_EQ(weaklyCanonicalPath(tree.path("alias/sub"), error), tree.path("real/sub"));
    EXPECT_EQ(canonicalPath(tree.path("missing"), error), "");
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(FileSystemTest, Utf8CheckNamesTheBadPath) {
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9 \xF0\x9F\x8E\xA4"));
    for (const char* bad : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
    }
    try {
        requireUtf8Path("/m/a\xFF.mp3");
        FAIL() << "no error";
    } catch (const FileSystemError& error) {
        // The message shows the bad byte as U+FFFD while path() keeps the raw bytes.
        EXPECT_STREQ(error.what(),
                     "Media folder holds a name that is not valid UTF-8: /m/a\xEF\xBF\xBD.mp3");
        EXPECT_EQ(error.path(), "/m/a\xFF.mp3");
        EXPECT_EQ(error.code(), std::errc::illegal_byte_sequence);
    }
}

TEST(FileSystemTest, ReaderListsWithoutFollowingLinks) {
    TempTree tree;
    tree.file("f.mp3");
    tree.folder("d");
    tree.link("d", "l");
    DirectoryReader reader(tree.root());
    ASSERT_FALSE(reader.openError());
    std::vector<std::pair<std::string, FileKind>> entries;
    std::error_code error;
    while (reader.next(error)) {
        entries.emplace_back(reader.name(), reader.entryKind(error));
        EXPECT_FALSE(error);
    }
    EXPECT_FALSE(error);
    // Sorted because directory order is not fixed.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries,
              (std::vector<std::pair<std::string, FileKind>>{{"d", FileKind::Directory},
                                                             {"f.mp3", FileKind::Regular},
                                                             {"l", FileKind::SymbolicLink}}));
    // A link to a folder is not opened as a folder.
    EXPECT_TRUE(DirectoryReader(tree.path("l")).openError());
}

}  // namespace
}  // namespace jexo::core
