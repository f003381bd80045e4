#pragma once

// Media preflight: before an event, check that every song's media file still
// exists and opens, and that every MP3 song still has a readable CD+Graphics
// lyrics file. It only reads the disk: every file-system problem becomes a
// status, never an exception.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base/Records.h"

namespace jexo::core {

enum class PreflightStatus : std::uint32_t {
    Ok = 0,
    // The song's path is not a regular file: absent, a folder, a symbolic link,
    // or its status cannot be read.
    MissingMedia = 1,
    // A regular file that cannot be opened for reading.
    UnreadableMedia = 2,
    // An MP3 song without any lyrics file.
    MissingCdg = 3,
    // An MP3 song whose lyrics file is not a regular file that opens for reading.
    UnreadableCdg = 4,
};

struct PreflightIssue {
    std::uint32_t songId = 0;
    PreflightStatus status = PreflightStatus::Ok;

    bool operator==(const PreflightIssue&) const = default;
};

// The most issues a report lists.
inline constexpr std::size_t kMaxPreflightIssues = 10000;

struct PreflightReport {
    std::uint64_t songsChecked = 0;
    std::uint64_t issuesListed = 0;
    // More problems were found than are listed.
    bool moreIssues = false;
    // The first problems in song order, one per song at most.
    std::vector<PreflightIssue> issues;
};

// Checks every song and lists the first kMaxPreflightIssues problems in song
// order. Large lists are split over worker threads (JEXO_PREFLIGHT_WORKERS).
// File-system problems never raise; a worker's unexpected failure (running out
// of memory) is raised here once every worker has stopped.
PreflightReport preflightSongs(std::span<const Song> songs);

// The status of one song. Only songs whose format is "mp3" (ASCII case
// ignored) are checked for lyrics, whatever their cdgPath says.
PreflightStatus probeSongMedia(const Song& song);

// True when `path` itself (a link is not followed) is a regular file that opens
// for reading.
bool isReadableFile(const std::string& path);

// The song's lyrics file: its recorded cdgPath while that is a regular file,
// else whatever the partner search finds beside the media file now; empty when
// there is none.
std::string resolveSongCdgPath(const Song& song);

}  // namespace jexo::core
