#pragma once

// The plain media folder scan: walks a media folder and all its subfolders,
// keeps the media files, pairs them with their CD+Graphics lyrics files, takes
// artist and title from the file names and numbers the songs in path order. The
// indexed scan reuses the extension sets, the limits, the error shape,
// makeSongFromMediaFile and the partner search.
//
// Every failure raises FileSystemError (core/FileSystem.h) with a fixed message,
// the path concerned and an error code; a scan returns the whole list or raises.
// What a scan cannot read or name inside the media folder (a subfolder it may
// not list or search, a name that is not UTF-8) is left out and counted
// instead, so that one such entry never costs the rest of the library.
// Symbolic links are neither listed nor entered. Safe on any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/Records.h"

namespace jexo::core {

inline constexpr std::uint64_t kMaxScanDepth = 64;
inline constexpr std::uint64_t kMaxScanEntries = 1000000;
inline constexpr std::uint64_t kMaxScanDirectories = 100000;
inline constexpr std::uint64_t kMaxScanSongs = 500000;

// The safety limits of every media folder scan: the nesting level of a subfolder
// (one directly inside the media folder has level 1), directory entries of every
// kind, folders (the media folder counts as the first) and media files.
struct MediaScanLimits {
    std::uint64_t depth = kMaxScanDepth;
    std::uint64_t entries = kMaxScanEntries;
    std::uint64_t directories = kMaxScanDirectories;
    std::uint64_t songs = kMaxScanSongs;
};

// A set of texts that also looks up string_views without building a string.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

// What a scan left out because it could not read it or name it: subfolders it
// may not list or search (permission denied) or whose names are not valid
// UTF-8, and media and lyrics files whose names are not valid UTF-8. `first`
// is the path of the one of them that sorts first in byte order, as it stands
// on disk (it may hold bytes that are not UTF-8).
struct MediaScanSkips {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::string first;

    bool any() const { return folders + files > 0; }
    // Counts one more folder (or file) at `path`.
    void add(bool folder, const std::string& path);
    void merge(const MediaScanSkips& other);

    bool operator==(const MediaScanSkips&) const = default;
};

// True for the errors that say the program may not read or search a folder.
bool isPermissionDenied(const std::error_code& error);

// Selects the message of a limit failure.
enum class ScanLimitKind : std::uint32_t { Depth = 1, Entry = 2, Directory = 3, Song = 4 };

// True when the last element's extension, A-Z lowered, is one of ".m4v", ".mkv",
// ".mov", ".mp3", ".mp4", ".webm".
bool isMediaExtension(std::string_view path);

// True when the last element's extension, A-Z lowered, is ".cdg".
bool isCdgExtension(std::string_view path);

// Raises FileSystemError(message, path, code); an empty code becomes I/O error.
[[noreturn]] void throwMediaScanError(const std::string& message, const std::string& path,
                                      std::error_code code);

// Raises the limit's fixed message with `path` and the code value too large.
[[noreturn]] void throwScanLimit(ScanLimitKind kind, const std::string& path);

// The canonical form of the media folder (links resolved). Raises "Could not
// resolve media folder" with `folder` as given, or "Media folder is not a
// directory" with the resolved path.
std::string resolveMediaRoot(const std::string& folder);

// The songs of `folder` (resolved to its canonical form first), numbered 1..n in
// path order. An empty folder gives an empty list. A media file pairs with a
// lyrics file whose path without extension is byte for byte its own.
std::vector<Song> scanMediaFolder(const std::string& folder);

// The songs of a plain scan and what it left out.
struct MediaFolderScan {
    std::vector<Song> songs;
    MediaScanSkips skipped;
};

// scanMediaFolder, also telling what it left out, under `limits`; `afterWalk`,
// when given, runs between the walk and the building of the songs (tests use
// both). The media folder itself must be readable: one that cannot be listed
// or searched raises "Could not open media folder".
MediaFolderScan scanMediaFolderWithSkips(const std::string& folder,
                                         const MediaScanLimits& limits = {},
                                         const std::function<void()>& afterWalk = {});

// Answers findCdgPartner for many media files. Its case-sensitive fallback lists
// each folder at most once, so a flat folder of thousands of songs whose lyrics
// files are named ".Cdg" costs one listing, not one per song. Safe to share
// between threads.
class CdgPartnerFinder {
  public:
    // As findCdgPartner. When `mediaPathIsCanonical`, a partner found beside the
    // media file is canonical already (same folder, not a link) and is returned
    // without resolving it again.
    std::string find(const std::string& mediaPath, bool mediaPathIsCanonical = false);

  private:
    const std::vector<std::string>& lyricsFilesIn(const std::string& folder);

    std::mutex mutex_;
    // Folder -> its regular ".cdg" files (any case), in path order; empty when
    // the listing failed.
    std::unordered_map<std::string, std::vector<std::string>> folders_;
};

// The lyrics file of a media file: "<stem>.cdg", then "<stem>.CDG", then the
// first in path order of the folder's regular files with the same stem (exact
// bytes) and a ".cdg" extension in any case; its canonical form, or an empty
// string. Never raises for file-system errors.
std::string findCdgPartner(const std::string& mediaPath);

// A song for the media file: its weakly canonical path, artist and title from
// the stem (the whole stem as title when no title is found), the lower-case
// extension as format and, with `pairCdg`, the partner's path. Raises only when
// a path is not valid UTF-8.
Song makeSongFromMediaFile(std::uint32_t id, const std::string& path, bool pairCdg);
Song makeSongFromMediaFile(std::uint32_t id, const std::string& path, bool pairCdg,
                           CdgPartnerFinder& finder);

// makeSongFromMediaFile for a path that is already its own weakly canonical form.
Song makeSongFromNormalPath(std::uint32_t id, std::string path, bool pairCdg,
                            CdgPartnerFinder& finder);

}  // namespace jexo::core
