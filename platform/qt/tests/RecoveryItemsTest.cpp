/*
 * Checks how the recovery reader validates item objects, matches them with scanned songs and
 * resolves their song paths. Each item is read from JSON text by readRecoveryItemMembers and then
 * parsed by parseRecoveryQueueItem, which applies the rules of a file version and whether a media
 * stamp is required. matchesRecoveredSong compares a parsed item with a song and its MediaStamp.
 * resolveRecoveredSongPath turns an item into a path under the recorded or current library folder,
 * following symbolic links. Item texts are views, so the tests keep the strings they name alive in
 * deques.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>

#include "core/base/FileSystem.h"
#include "platform/qt/store/JsonCursor.h"
#include "platform/qt/store/recovery/RecoveryItems.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using jexo::core::Song;
using testing::TempFolder;
using testing::writeFileBytes;

// The item object `json` as the file's reader reads it; nothing when it is
// not well formed for `version`. The texts that its views name are kept for
// the rest of the run.
std::optional<RecoveryItem> readItem(const std::string& json, std::int32_t version,
                                     bool requireStamp) {
    // Kept static because returned items view these strings; a deque leaves earlier strings in
    // place when one is added, where a vector could move them.
    static std::deque<std::string> texts;
    // Static for the same reason as texts: the decoded texts must outlive the items read through
    // it.
    static RecoveryTexts decoded;
    JsonCursor cursor(texts.emplace_back(json));
    RecoveryItemMembers members;
    // A failure to read the members counts as a test failure, while a failed parse is a case
    // outcome and gives nullopt.
    EXPECT_TRUE(readRecoveryItemMembers(cursor, members, decoded)) << json;
    RecoveryItem item;
    if (!parseRecoveryQueueItem(members, version, requireStamp, item)) return std::nullopt;
    return item;
}

std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A version 4 queue item with `extra` members appended.
std::string queueItem(const std::string& extra = "") {
    // The stamp texts equal MediaStamp{12, 132444736001234567}, which the matching test relies on.
    return R"({"singerId":3,"songPath":"/m/Pop/a.mp3","title":"T","artist":"A","format":"mp3",)"
           R"("mediaSize":"12","mediaModified":"132444736001234567")" +
           extra + "}";
}

TEST(RecoveryItemsTest, SpacesAreTheSixAsciiOnes) {
    EXPECT_FALSE(hasNonSpaceCharacter(" \t\n\v\f\r"));
    EXPECT_FALSE(hasNonSpaceCharacter(""));
    // A two-byte UTF-8 character is not among the six, so it counts as a non-space character.
    EXPECT_TRUE(hasNonSpaceCharacter("\xC3\xA9"));
    EXPECT_TRUE(hasNonSpaceCharacter("  a "));
}

TEST(RecoveryItemsTest, ItemValidationFollowsTheVersion) {
    struct Case {
        const char* name;
        std::string item;
        std::int32_t version;
        bool requireStamp;
        bool valid;
    };
    // History items carry the version 4 texts but no stamp, so they parse when requireStamp is
    // false and fail when it is true.
    const std::string history =
        R"({"singerId":0,"songPath":"/m/a.mp3","title":"T","artist":"A","format":"mp3")";
    // The table pins these rules. singerId must be a whole number from 0 to 1000000000. songPath
    // must be absolute, non-empty and within its cap. relativePath is refused in version 2 and
    // must be safe text when present. Version 4 needs title, artist and format, plus a stamp when
    // requireStamp is set. A stamp text must be non-empty and at most 32 bytes, yet the word
    // unavailable is accepted.
    const Case cases[] = {
        {"version 4 queue item", queueItem(), 4, true, true},
        {"with relative path", queueItem(R"(,"relativePath":"Pop/a.mp3")"), 4, true, true},
        {"singer id at the limit", R"({"singerId":1000000000,"songPath":"/m/a"})", 1, false, true},
        {"singer id above the limit", R"({"singerId":1000000001,"songPath":"/m/a"})", 1, false,
         false},
        {"negative singer id", R"({"singerId":-1,"songPath":"/m/a"})", 1, false, false},
        {"fractional singer id", R"({"singerId":1.5,"songPath":"/m/a"})", 1, false, false},
        {"singer id as text", R"({"singerId":"1","songPath":"/m/a"})", 1, false, false},
        {"singer id past 32 bits", R"({"singerId":2147483648,"songPath":"/m/a"})", 1, false, false},
        {"no singer id", R"({"songPath":"/m/a"})", 1, false, false},
        {"relative song path", R"({"singerId":1,"songPath":"Pop/a.mp3"})", 1, false, false},
        {"empty song path", R"({"singerId":1,"songPath":""})", 1, false, false},
        {"song path too long",
         R"({"singerId":1,"songPath":"/)" + std::string(131072, 'p') + R"("})", 1, false, false},
        {"relative path leaving the folder", queueItem(R"(,"relativePath":"../other.mp3")"), 3,
         true, false},
        {"absolute relative path", queueItem(R"(,"relativePath":"/Songs/a.mp3")"), 3, true, false},
        {"empty relative path", queueItem(R"(,"relativePath":"")"), 3, true, false},
        {"relative path in version 2", queueItem(R"(,"relativePath":"Pop/a.mp3")"), 2, true, false},
        {"relative path as a number", queueItem(R"(,"relativePath":5)"), 4, true, false},
        {"title as a number in version 1", R"({"singerId":1,"songPath":"/m/a","title":5})", 1,
         false, false},
        {"title too long in version 2",
         R"({"singerId":1,"songPath":"/m/a","title":")" + std::string(32769, 't') + R"("})", 2,
         false, false},
        {"NUL byte in the title", R"({"singerId":1,"songPath":"/m/a","title":"a\u0000b"})", 1,
         false, false},
        // 513 characters, 1026 bytes: caps count bytes of UTF-8.
        {"format over its cap in bytes",
         R"({"singerId":1,"songPath":"/m/a","format":")" + repeat("\u00e9", 513) + R"("})", 1,
         false, false},
        {"version 3 needs no texts", R"({"singerId":1,"songPath":"/m/a"})", 3, true, true},
        {"version 4 history without singer and lyrics path", history + "}", 4, false, true},
        {"version 4 history with singer and lyrics path",
         history + R"(,"singer":"Ann","playedAt":5,"cdgPath":""})", 4, false, true},
        {"version 4 history without format",
         R"({"singerId":0,"songPath":"/m/a.mp3","title":"T","artist":"A"})", 4, false, false},
        {"version 4 queue item without stamp", history + "}", 4, true, false},
        {"version 4 stamp empty",
         R"({"singerId":1,"songPath":"/m/a","title":"","artist":"","format":"",)"
         R"("mediaSize":"","mediaModified":"1"})",
         4, true, false},
        {"version 4 stamp too long",
         R"({"singerId":1,"songPath":"/m/a","title":"","artist":"","format":"",)"
         R"("mediaSize":"1","mediaModified":")" +
             std::string(33, '1') + R"("})",
         4, true, false},
        {"an unreadable stamp still parses",
         R"({"singerId":1,"songPath":"/m/a","title":"","artist":"","format":"",)"
         R"("mediaSize":"unavailable","mediaModified":"unavailable"})",
         4, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only whether parsing succeeded is compared, not the parsed fields.
        EXPECT_EQ(readItem(c.item, c.version, c.requireStamp).has_value(), c.valid);
    }
}

TEST(RecoveryItemsTest, Version4ItemsMatchOnlyTheSameSongAndFileState) {
    const Song song{7, "/m/Pop/a.mp3", "T", "A", "mp3", ""};
    const MediaStamp stamp{12, 132444736001234567};
    // The item carries size 12 and the same tick count as stamp, and title, artist and format
    // equal the song's, so this is the one matching combination.
    const RecoveryItem item = *readItem(queueItem(), 4, true);
    EXPECT_TRUE(matchesRecoveredSong(item, 4, song, stamp));

    Song retitled = song;
    retitled.title = "T2";
    EXPECT_FALSE(matchesRecoveredSong(item, 4, retitled, stamp));
    // Rewritten with the same size: only the time differs.
    EXPECT_FALSE(matchesRecoveredSong(item, 4, song, MediaStamp{12, 132444736001234568}));
    // A change of size alone, with the same time, also breaks the match.
    EXPECT_FALSE(matchesRecoveredSong(item, 4, song, MediaStamp{13, 132444736001234567}));
    // With no stamp readable for the file, a version 4 item cannot match.
    EXPECT_FALSE(matchesRecoveredSong(item, 4, song, std::nullopt));
    const RecoveryItem unavailable =
        *readItem(R"({"singerId":3,"songPath":"/m/Pop/a.mp3","title":"T","artist":"A",)"
                  R"("format":"mp3","mediaSize":"unavailable","mediaModified":"unavailable"})",
                  4, true);
    // An item saved with an unavailable stamp parses but never matches a stamped file.
    EXPECT_FALSE(matchesRecoveredSong(unavailable, 4, song, stamp));
    // Older files are matched by path alone.
    RecoveryItem older;
    older.singerId = 3;
    older.songPath = "/x";
    // For version 3 the answer is true although songPath /x differs from the song's path and no
    // stamp is given, so neither is compared for this version here.
    EXPECT_TRUE(matchesRecoveredSong(older, 3, song, std::nullopt));
}

TEST(RecoveryItemsTest, SongPathsResolveUnderTheLibraryFolder) {
    const TempFolder temp;
    const std::string oldFolder = temp.file("Old");
    const std::string newFolder = temp.file("New");
    writeFileBytes(newFolder + "/Pop/a.mp3", "a");
    writeFileBytes(temp.file("outside/b.mp3"), "b");
    // Escape leads out of the new library, Inner leads to Pop inside it, and NewLink is a link to
    // the library itself.
    std::filesystem::create_directory_symlink(temp.file("outside"), newFolder + "/Escape");
    std::filesystem::create_directory_symlink(newFolder + "/Pop", newFolder + "/Inner");
    std::filesystem::create_directory_symlink(newFolder, temp.file("NewLink"));

    // The deque keeps each path text in place, since the made items only view them.
    std::deque<std::string> texts;
    const auto item = [&](const std::string& path, const std::string& relative) {
        RecoveryItem made;
        made.singerId = 1;
        made.songPath = texts.emplace_back(path);
        made.relativePath = texts.emplace_back(relative);
        return made;
    };
    const std::string inOld = oldFolder + "/Pop/a.mp3";
    struct Case {
        const char* name;
        RecoveryItem item;
        std::int32_t version;
        std::string recorded;
        std::string library;
        bool rebasing;
        std::string expected;
    };
    // Without rebasing, every case here gives songPath, except an unsafe relativePath, which gives
    // empty. With rebasing, versions 3 and 4 need a relativePath that stays inside the new library
    // after links resolve, and the result uses real paths. Versions 1 and 2 are rebased by
    // songPath's place under the recorded folder, and give empty outside it or without one.
    const Case cases[] = {
        {"moved through relativePath", item(inOld, "Pop/a.mp3"), 4, oldFolder, newFolder, true,
         newFolder + "/Pop/a.mp3"},
        {"moved without relativePath", item("/elsewhere/a.mp3", ""), 4, oldFolder, newFolder, true,
         ""},
        {"relativePath under the recorded folder", item(inOld, "Pop/a.mp3"), 3, oldFolder,
         oldFolder, false, inOld},
        {"missing file still resolves", item(newFolder + "/Gone/c.mp3", "Gone/c.mp3"), 4, newFolder,
         newFolder, false, newFolder + "/Gone/c.mp3"},
        {"outside the folder keeps songPath", item("/elsewhere/a.mp3", ""), 4, oldFolder, oldFolder,
         false, "/elsewhere/a.mp3"},
        {"no library folder keeps songPath", item("/x/a.mp3", "a.mp3"), 4, "", "", false,
         "/x/a.mp3"},
        {"link out of the library", item(inOld, "Escape/b.mp3"), 4, oldFolder, newFolder, true, ""},
        {"link within the library", item(inOld, "Inner/a.mp3"), 4, oldFolder, newFolder, true,
         newFolder + "/Pop/a.mp3"},
        {"the library folder itself", item(inOld, "."), 4, oldFolder, newFolder, true, newFolder},
        {"through the library's own link", item(inOld, "Pop/a.mp3"), 4, oldFolder,
         temp.file("NewLink"), true, newFolder + "/Pop/a.mp3"},
        {"unsafe relativePath", item(inOld, "../a.mp3"), 4, oldFolder, newFolder, false, ""},
        {"version 2 without rebasing", item(inOld, ""), 2, oldFolder, oldFolder, false, inOld},
        {"version 2 rebased by its path", item(inOld, ""), 2, oldFolder, newFolder, true,
         newFolder + "/Pop/a.mp3"},
        {"version 2 rebased outside the old folder", item("/elsewhere/a.mp3", ""), 1, oldFolder,
         newFolder, true, ""},
        {"version 2 rebased without a recorded folder", item(inOld, ""), 2, "", newFolder, true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveRecoveredSongPath(c.item, c.version, c.recorded, c.library, c.rebasing),
                  c.expected);
    }

    // A folder counts as inside itself, .. elements are folded before the test, and a link that
    // leads out is not inside.
    EXPECT_TRUE(jexo::core::isPathInside(newFolder, newFolder));
    EXPECT_TRUE(jexo::core::isPathInside(newFolder, newFolder + "/Pop/../Pop/a.mp3"));
    EXPECT_FALSE(jexo::core::isPathInside(newFolder, newFolder + "/Escape/b.mp3"));
    EXPECT_FALSE(jexo::core::isPathInside(newFolder, newFolder + "/../Old/a.mp3"));
}

}  // namespace
}  // namespace jexo::desktop
