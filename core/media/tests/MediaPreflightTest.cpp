/*
 * Tests the preflight probe that gives each song one status: ok, missing or unreadable media, or
 * missing or unreadable lyrics. It also tests the report that runs the probe over a song list with
 * several workers and keeps the issues in song order up to a cap. songAt builds the songs, and the
 * worker count is set through the JEXO_PREFLIGHT_WORKERS variable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "core/media/MediaPreflight.h"
#include "core/testing/ScopedEnv.h"
#include "core/testing/TempTree.h"
#include "core/testing/Unprivileged.h"

namespace jexo::core {
namespace {

using testing::runUnprivileged;
using testing::ScopedEnv;
using testing::TempTree;

// The title and artist are fixed because the probe is only checked on paths and format.
Song songAt(std::uint32_t id, std::string path, std::string format, std::string cdgPath = "") {
    return Song{id, std::move(path), "Title", "Artist", std::move(format), std::move(cdgPath)};
}

TEST(MediaPreflightTest, ProbeGivesEachSongItsStatus) {
    TempTree tree;
    struct Case {
        const char* name;
        Song song;
        PreflightStatus status;
    };
    tree.file("paired.mp3");
    const std::string pairedCdg = tree.file("paired.cdg");
    tree.file("moved.mp3");
    tree.file("moved.cdg");
    tree.file("lonely.mp3");
    tree.file("caps.MP3");
    const std::string video = tree.file("video.mp4");
    tree.folder("folder.mp4");
    tree.link(video, "link.mp4");
    tree.file("target.cdg");
    tree.file("linked.mp3");
    tree.link(tree.path("target.cdg"), "linked.cdg");
    // Lyrics are required only for mp3, whatever the case of the format; video is Ok even when its
    // lyrics path does not exist. A lyrics file beside the media stands in for a stale lyrics
    // path. Folders and links are not accepted as media or lyrics.
    const Case cases[] = {
        {"paired", songAt(1, tree.path("paired.mp3"), "mp3", pairedCdg), PreflightStatus::Ok},
        {"video without lyrics", songAt(2, video, "mp4", tree.path("video.cdg")),
         PreflightStatus::Ok},
        {"moved lyrics found beside the media",
         songAt(3, tree.path("moved.mp3"), "mp3", tree.path("old/moved.cdg")), PreflightStatus::Ok},
        {"mp3 without lyrics", songAt(4, tree.path("lonely.mp3"), "mp3"),
         PreflightStatus::MissingCdg},
        {"format in capitals", songAt(5, tree.path("caps.MP3"), "MP3"),
         PreflightStatus::MissingCdg},
        {"folder in the media's place", songAt(6, tree.path("folder.mp4"), "mp4"),
         PreflightStatus::MissingMedia},
        {"link in the media's place", songAt(7, tree.path("link.mp4"), "mp4"),
         PreflightStatus::MissingMedia},
        {"absent media", songAt(8, tree.path("gone.mp4"), "mp4"), PreflightStatus::MissingMedia},
        {"lyrics only through a link",
         songAt(9, tree.path("linked.mp3"), "mp3", tree.path("linked.cdg")),
         PreflightStatus::MissingCdg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probeSongMedia(c.song), c.status);
    }
    // The stale path old/moved.cdg resolves to the file beside the media, and a song with no
    // lyrics resolves to "".
    EXPECT_EQ(resolveSongCdgPath(cases[2].song), tree.path("moved.cdg"));
    EXPECT_EQ(resolveSongCdgPath(cases[3].song), "");
}

TEST(MediaPreflightTest, FilesLockedAgainstReadingAreUnreadable) {
    TempTree tree;
    ::chmod(tree.root().c_str(), 0755);
    // Root is opened to 0755 so the unprivileged user can reach these files after they are set to
    // mode 0.
    const std::string lockedMedia = tree.file("locked.mp4");
    const std::string song = tree.file("song.mp3");
    const std::string lockedCdg = tree.file("song.cdg");
    ::chmod(lockedMedia.c_str(), 0);
    ::chmod(lockedCdg.c_str(), 0);
    const std::optional<std::string> statuses = runUnprivileged([&] {
        // Each status is packed as one char so the three results return from the unprivileged run
        // as a single string.
        return std::string{
            static_cast<char>(probeSongMedia(songAt(1, lockedMedia, "mp4"))),
            static_cast<char>(probeSongMedia(songAt(2, song, "mp3", lockedCdg))),
            static_cast<char>(isReadableFile(lockedCdg) ? 1 : 0),
        };
    });
    if (!statuses) GTEST_SKIP() << "could not run the probe as a user without root's rights";
    EXPECT_EQ(*statuses, (std::string{static_cast<char>(PreflightStatus::UnreadableMedia),
                                      static_cast<char>(PreflightStatus::UnreadableCdg), 0}));
}

TEST(MediaPreflightTest, ReportListsIssuesInSongOrderOverSeveralWorkers) {
    TempTree tree;
    const std::string video = tree.file("video.mp4");
    const ScopedEnv workers("JEXO_PREFLIGHT_WORKERS", "4");

    std::vector<Song> songs;
    std::vector<PreflightIssue> expected;
    // Every third id (3, 6, 9, ...) points at a missing file, which gives 1000 issues out of 3000.
    // They must come back in id order even with 4 workers.
    for (std::uint32_t id = 1; id <= 3000; ++id) {
        const bool missing = id % 3 == 0;
        songs.push_back(songAt(id, missing ? tree.path("gone.mp4") : video, "mp4"));
        if (missing) expected.push_back(PreflightIssue{id, PreflightStatus::MissingMedia});
    }
    PreflightReport report = preflightSongs(songs);
    EXPECT_EQ(report.songsChecked, 3000u);
    EXPECT_EQ(report.issuesListed, 1000u);
    EXPECT_FALSE(report.moreIssues);
    EXPECT_EQ(report.issues, expected);

    songs.clear();
    for (std::uint32_t id = 1; id <= 15000; ++id)
        songs.push_back(songAt(id, tree.path("gone.mp4"), "mp4"));
    // With every song missing, the list stops at kMaxPreflightIssues and moreIssues is set.
    // songsChecked still counts all 15000, and the listed issues are ids 1 upward with none
    // missing or out of order.
    report = preflightSongs(songs);
    EXPECT_EQ(report.songsChecked, 15000u);
    EXPECT_EQ(report.issuesListed, kMaxPreflightIssues);
    EXPECT_TRUE(report.moreIssues);
    ASSERT_EQ(report.issues.size(), kMaxPreflightIssues);
    for (std::uint32_t i = 0; i < kMaxPreflightIssues; ++i) {
        ASSERT_EQ(report.issues[i], (PreflightIssue{i + 1, PreflightStatus::MissingMedia}));
    }

    // An empty list gives an empty report rather than failing.
    report = preflightSongs({});
    EXPECT_EQ(report.songsChecked, 0u);
    EXPECT_EQ(report.issuesListed, 0u);
    EXPECT_FALSE(report.moreIssues);
    EXPECT_TRUE(report.issues.empty());
}

}  // namespace
}  // namespace jexo::core
