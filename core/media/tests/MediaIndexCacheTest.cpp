#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/media/MediaIndexCache.h"
#include "core/media/MediaIndexCacheFields.h"
#include "core/testing/MediaTestSupport.h"
#include "core/testing/TempTree.h"

namespace jexo::core {
namespace {

using testing::readWholeFile;
using testing::TempTree;

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void replaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A media folder with the folders "." and "a", and the cache text for it, line
// by line as the writer puts it.
class CacheFixture : public ::testing::Test {
  protected:
    CacheFixture() {
        tree.file("media/a/x.mp3");
        tree.file("media/a/x.cdg");
        tree.file("media/b.mp4");
        root = tree.path("media");
        cache = tree.path("data/media-index-cache.tsv");
        tree.folder("data");
    }

    static std::string line(std::initializer_list<std::string> fields) {
        std::string text;
        for (const std::string& field : fields) text += (text.empty() ? "" : "\t") + field;
        return text + "\r\n";
    }

    std::string cacheText() const {
        return line({"JEXO_MEDIA_INDEX_V5"}) + line({"ROOT", root}) + line({"DIRS", "2"}) +
               line({"DIR", ".", "1", "2", "3"}) + line({"DIR", "a", "4", "5", "6"}) +
               line({"SONGS", "2"}) + line({"SONG", "1", "a/x.mp3", "x", "", "mp3", "a/x.cdg"}) +
               line({"SONG", "2", "b.mp4", "b", "", "mp4", ""});
    }

    std::vector<Song> expectedSongs() const {
        return {{1, root + "/a/x.mp3", "x", "", "mp3", root + "/a/x.cdg"},
                {2, root + "/b.mp4", "b", "", "mp4", ""}};
    }

    // Reads the cache into `directories` and `songs`, which stay empty when it
    // is unusable.
    bool read(bool verifyFiles = false, bool* wasV4 = nullptr) {
        std::optional<MediaIndexCacheContent> cached =
            readMediaIndexCache(cache, root, {}, verifyFiles);
        directories =
            cached ? std::move(cached->index.directories) : std::vector<MediaIndexDirectory>{};
        songs = cached ? std::move(cached->index.songs) : std::vector<Song>{};
        if (wasV4 != nullptr) *wasV4 = cached && cached->wasV4;
        return cached.has_value();
    }

    TempTree tree;
    std::string root;
    std::string cache;
    std::vector<MediaIndexDirectory> directories;
    std::vector<Song> songs;
};

TEST_F(CacheFixture, ReaderAcceptsOnlyTheExactFormat) {
    using Mutation = std::function<void(std::string&)>;
    const std::string songLine1 = "SONG\t1\ta/x.mp3\tx\t\tmp3\ta/x.cdg";
    const std::string songLine2 = "SONG\t2\tb.mp4\tb\t\tmp4\t";
    const auto padSongToBytes = [&](std::size_t bytes) {
        return [=](std::string& text) {
            const std::string padded =
                "SONG\t2\tb.mp4\t" + std::string(bytes + 1 - songLine2.size(), 'b') + "\t\tmp4\t";
            replaceFirst(text, songLine2, padded);
        };
    };
    const auto asVersion4 = [&](std::string& text) {
        replaceFirst(text, "V5", "V4");
        replaceFirst(text, "\ta/x.mp3\t", "\t" + root + "/a/x.mp3\t");
        replaceFirst(text, "\ta/x.cdg", "\t" + root + "/a/x.cdg");
        replaceFirst(text, "\tb.mp4\t", "\t" + root + "/b.mp4\t");
    };
    struct Case {
        const char* name;
        Mutation mutate;
        bool usable;
    };
    const Case cases[] = {
        {"as written", [](std::string&) {}, true},
        {"LF only", [](std::string& t) { replaceAll(t, "\r\n", "\n"); }, true},
        {"no final line end", [](std::string& t) { t.resize(t.size() - 2); }, true},
        {"empty lines at the end", [](std::string& t) { t += "\r\n\n\r\n"; }, true},
        {"leading zeros", [](std::string& t) { replaceFirst(t, "SONG\t2\t", "SONG\t002\t"); },
         true},
        {"negative time", [](std::string& t) { replaceFirst(t, "\ta\t4\t", "\ta\t-4\t"); }, true},
        {"line of the largest length", padSongToBytes(1048576), true},
        {"version 4", asVersion4, true},
        {"byte-order mark", [](std::string& t) { t.insert(0, "\xEF\xBB\xBF"); }, false},
        {"ROOT in lower case", [](std::string& t) { replaceFirst(t, "ROOT\t", "root\t"); }, false},
        {"media folder in other letter case",
         [&](std::string& t) { replaceFirst(t, "/media\r\n", "/MEDIA\r\n"); }, false},
        {"a field too many", [&](std::string& t) { replaceFirst(t, songLine1, songLine1 + "\t"); },
         false},
        {"a field too few",
         [&](std::string& t) { replaceFirst(t, songLine1, "SONG\t1\ta/x.mp3\tx\t\tmp3"); }, false},
        {"id out of sequence", [](std::string& t) { replaceFirst(t, "SONG\t2\t", "SONG\t3\t"); },
         false},
        {"id 0", [](std::string& t) { replaceFirst(t, "SONG\t1\t", "SONG\t0\t"); }, false},
        {"paths not increasing",
         [](std::string& t) {
             replaceFirst(t, "\ta/x.mp3\t", "\tb.mp4\t");
             replaceFirst(t, "\t2\tb.mp4\t", "\t2\ta/x.mp3\t");
         },
         false},
        {"a path twice", [](std::string& t) { replaceFirst(t, "\t2\tb.mp4\t", "\t2\ta/x.mp3\t"); },
         false},
        {"NUL in a song path",
         [](std::string& t) { replaceFirst(t, "\tb.mp4\t", std::string("\tb.mp4\0.mp4\t", 12)); },
         false},
        {"NUL in a title",
         [](std::string& t) { replaceFirst(t, "\tx\t", std::string("\tx\0\t", 4)); }, false},
        {"'..' in a song path",
         [](std::string& t) { replaceFirst(t, "\tb.mp4\t", "\ta/../b.mp4\t"); }, false},
        {"leading separator", [](std::string& t) { replaceFirst(t, "\tb.mp4\t", "\t/b.mp4\t"); },
         false},
        {"song in an unlisted folder",
         [](std::string& t) { replaceFirst(t, "\tb.mp4\t", "\tc/b.mp4\t"); }, false},
        {"lyrics without the lyrics extension",
         [](std::string& t) { replaceFirst(t, "\ta/x.cdg", "\ta/x.mp3"); }, false},
        {"over-long line", padSongToBytes(1048577), false},
        {"folder count above the byte bound",
         [](std::string& t) { replaceFirst(t, "DIRS\t2", "DIRS\t20"); }, false},
        {"song count above the byte bound",
         [](std::string& t) { replaceFirst(t, "SONGS\t2", "SONGS\t20"); }, false},
        {"folder line twice",
         [](std::string& t) {
             replaceFirst(t, "DIRS\t2", "DIRS\t3");
             replaceFirst(t, "DIR\ta\t4\t5\t6\r\n", "DIR\ta\t4\t5\t6\r\nDIR\ta\t4\t5\t6\r\n");
         },
         false},
        {"media folder not listed",
         [](std::string& t) {
             replaceFirst(t, "DIRS\t2", "DIRS\t1");
             replaceFirst(t, "DIR\t.\t1\t2\t3\r\n", "");
         },
         false},
        {"'+' before a number", [](std::string& t) { replaceFirst(t, "\ta\t4\t", "\ta\t+4\t"); },
         false},
        {"trailing text", [](std::string& t) { t += "# comment\r\n"; }, false},
        {"empty file", [](std::string& t) { t.clear(); }, false},
        {"version 4 song outside the folder",
         [&](std::string& t) {
             asVersion4(t);
             replaceFirst(t, root + "/b.mp4", tree.path("b.mp4"));
         },
         false},
        {"version 4 with relative paths", [](std::string& t) { replaceFirst(t, "V5", "V4"); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = cacheText();
        c.mutate(text);
        writeFile(cache, text);
        bool wasV4 = false;
        // Checking the files on disk must not let through what the plain read refuses.
        if (!c.usable) {
            EXPECT_FALSE(read(true));
        }
        EXPECT_EQ(read(false, &wasV4), c.usable);
        if (c.usable && std::string(c.name) != "line of the largest length") {
            EXPECT_EQ(songs, expectedSongs());
            EXPECT_EQ(wasV4, std::string(c.name) == "version 4");
        }
        if (!c.usable) {
            EXPECT_TRUE(songs.empty() && directories.empty());
        }
    }
}

TEST_F(CacheFixture, FoldersAreAlwaysCheckedAndFilesOnlyWhenAsked) {
    writeFile(cache, cacheText());
    tree.remove("media/a/x.mp3");
    EXPECT_TRUE(read(false));
    EXPECT_FALSE(read(true));
    tree.remove("media/a");
    tree.link(tree.path("media"), "media/a");
    EXPECT_FALSE(read(false));

    // A folder swapped for a link while the songs are read is caught too.
    tree.remove("media/a");
    tree.folder("media/a");
    EXPECT_TRUE(read(false));
    const auto swapAfterTheSongs = [&](std::uint64_t done, std::uint64_t total) {
        if (done != total) return;
        tree.remove("media/a");
        tree.link(tree.path("media"), "media/a");
    };
    EXPECT_FALSE(readMediaIndexCache(cache, root, swapAfterTheSongs, false));
}

TEST_F(CacheFixture, WriteAndReadRoundTripEscapedFields) {
    tree.folder("media/a\\b");
    MediaIndex index;
    index.directories = {{".", -7, 3, 11}, {"a", 0, 1, 12}, {"a\\b", 9, 0, 13}};
    index.songs = {
        {1, root + "/a/t\tx\\y\n.mp3", "T\tab\nnew\rcr\\bs", "Art\\ist", "mp3",
         root + "/a/t\tx\\y\n.cdg"},
        {2, root + "/a\\b/z.mkv", "z", "", "mkv", ""},
    };
    EXPECT_TRUE(writeMediaIndexCache(cache, root, index));
    const std::string text = readWholeFile(cache);
    EXPECT_NE(text.find("\r\nSONG\t1\ta/t\\tx\\\\y\\n.mp3\tT\\tab\\nnew\\rcr\\\\bs\tArt\\\\ist\t"),
              std::string::npos);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    const std::optional<MediaIndexCacheContent> cached = readMediaIndexCache(
        cache, root, [&](std::uint64_t d, std::uint64_t t) { progress.emplace_back(d, t); }, false);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->index.directories, index.directories);
    EXPECT_EQ(cached->index.songs, index.songs);
    EXPECT_EQ(progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}, {2, 2}}));
    EXPECT_EQ(unescapeIndexField("a\\qb\\"), "aqb\\");
}

TEST_F(CacheFixture, RefusedWriteKeepsTheOldCache) {
    MediaIndex index;
    index.directories = {{".", 1, 0, 2}};
    writeMediaIndexCache(cache, root, index);
    const std::string before = readWholeFile(cache);
    EXPECT_NE(before.find("SONGS\t0\r\n"), std::string::npos);
    EXPECT_TRUE(read());
    EXPECT_TRUE(songs.empty());

    for (const Song& outside : {Song{1, tree.path("elsewhere/x.mp3"), "x", "", "mp3", ""},
                                Song{1, root + "/x.mp3", "x", "", "mp3", "/elsewhere/x.cdg"},
                                Song{1, root + "/", "x", "", "mp3", ""}}) {
        index.songs = {outside};
        const FileResult result = writeMediaIndexCache(cache, root, index);
        EXPECT_EQ(result.failure, FileFailure::Refused);
        EXPECT_EQ(result.path, outside.cdgPath.empty() ? outside.path : outside.cdgPath);
        EXPECT_EQ(readWholeFile(cache), before);
    }
    index.songs = {{1, root + "/x.mp3", std::string(1048576, 't'), "", "mp3", ""}};
    EXPECT_EQ(writeMediaIndexCache(cache, root, index).failure, FileFailure::TooLarge);
    index.songs.clear();
    index.directories.assign(100001, MediaIndexDirectory{".", 1, 0, 2});
    EXPECT_EQ(writeMediaIndexCache(cache, root, index).failure, FileFailure::Refused);
    EXPECT_EQ(readWholeFile(cache), before);

    // A cache folder that is a file: the temporary file cannot be made.
    tree.file("blocked");
    const FileResult blocked = writeMediaIndexCache(tree.path("blocked/cache.tsv"), root, {});
    EXPECT_EQ(blocked.failure, FileFailure::Open);
    EXPECT_EQ(blocked.error, ENOTDIR);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree.path("data"))) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"media-index-cache.tsv"}));
}

// Real calls, logging the syncs, closes and renames in their order.
class SyncLog : public PosixFileCalls {
  public:
    std::vector<std::string> calls;

    int fsync(int fd) override {
        struct stat status {};
        ::fstat(fd, &status);
        calls.push_back(S_ISDIR(status.st_mode) ? "fsync folder" : "fsync file");
        return PosixFileCalls::fsync(fd);
    }
    int close(int fd) override {
        calls.push_back("close");
        return PosixFileCalls::close(fd);
    }
    int rename(const char* from, const char* to) override {
        calls.push_back("rename");
        return PosixFileCalls::rename(from, to);
    }
};

TEST_F(CacheFixture, SaveSyncsTheFileBeforeTheMoveAndTheFolderAfter) {
    MediaIndex index;
    index.directories = {{".", 1, 0, 2}};
    SyncLog log;
    {
        const ScopedFileCalls scope(log);
        EXPECT_TRUE(writeMediaIndexCache(cache, root, index));
    }
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"fsync file", "close", "rename", "fsync folder", "close"}));
    EXPECT_TRUE(read());
}

TEST(MediaIndexCacheTest, TagSplits) {
    EXPECT_EQ(splitTagValue("ROOT\t/m")->second, "/m");
    EXPECT_FALSE(splitTagValue("ROOT\t/m\tx"));
    EXPECT_FALSE(splitTagValue("ROOT"));
}

}  // namespace
}  // namespace jexo::core
