#pragma once

// Loading the library of a media folder: from the media index cache when it is
// usable, otherwise by the indexed scan, whose result is written to the cache
// for the next time.
//
// The indexed scan walks the folder tree breadth first, one listing per folder;
// it never follows symbolic links, proves that every folder it enters lies
// inside the media folder, fingerprints each folder's listing, notices a folder
// that changes while it is listed, repeats the scan until a second walk finds
// the same folders with the same fingerprints, and builds the songs on worker
// threads. Failures raise FileSystemError (core/base/FileSystem.h) with a fixed
// message, the path concerned and an error code. A subfolder the scan may not
// list or search, and a name that is not UTF-8, is left out and counted
// (MediaScanSkips) rather than failing the load; the second walk leaves out
// the same, so such a folder stays out of the cache as well. No state
// outlives a call.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Records.h"
#include "core/media/MediaIndexCache.h"
#include "core/media/MediaScan.h"

namespace jexo::core {

// How loadOrScanMediaIndex treats the cache; any other value behaves as
// kMediaIndexRebuild after a reading of the cache whose result is ignored.
using MediaIndexLoadMode = std::uint32_t;
// Read the cache without checking files; scan quickly when it is unusable.
inline constexpr MediaIndexLoadMode kMediaIndexTrustCache = 0;
// Read the cache checking every file and compare its folders with the disk;
// scan carefully when anything differs.
inline constexpr MediaIndexLoadMode kMediaIndexVerifyCache = 1;
// Ignore the cache and scan carefully.
inline constexpr MediaIndexLoadMode kMediaIndexRebuild = 2;

struct MediaIndexLoadResult {
    std::vector<Song> songs;  // ids 1..n
    bool scanned = false;     // false when the songs came from the cache
    // What the scan left out; nothing when the songs came from the cache.
    MediaScanSkips skipped;
};

// One folder's listing: subfolders and (when asked) media files in path order,
// the names that make up its signature, (when asked) the stems of its lyrics
// files, its media file count and its last-write time (100-ns ticks since
// 1601). Subfolders and media and lyrics files whose names are not UTF-8 are
// only counted in `skipped`. `unreadable` is set, and nothing else, for a
// folder the program may not list or search.
struct MediaDirectoryListing {
    std::vector<std::string> subfolders;
    std::vector<std::string> mediaFiles;
    std::vector<std::string> names;
    StringSet lyricsStems;
    std::uint64_t mediaCount = 0;
    std::int64_t lastWriteTime = 0;
    MediaScanSkips skipped;
    bool unreadable = false;
};

// A media file to build a song from.
struct MediaFileCandidate {
    std::string path;
    bool pairCdg = false;
};

// The limits of one walk plus its entry counter, shared by all its listings.
struct ScanCounters {
    MediaScanLimits limits;
    std::uint64_t entries = 0;
};

// Called between a scan attempt and its check; used by tests.
using StabilizationHook = std::function<void()>;

// The songs of `folder` from the cache at `cachePath` or from a scan. Every scan
// rewrites the cache; in verify mode a usable version 4 cache whose folders
// match is rewritten as version 5. Raises scan errors; a failed load leaves the
// cache as it was.
MediaIndexLoadResult loadOrScanMediaIndex(const std::string& folder, const std::string& cachePath,
                                          MediaIndexLoadMode mode,
                                          const MediaIndexProgress& progress);

// Up to three scans, each checked by a second walk; the first whose folders and
// signatures agree with that walk is returned. A limit error or a path that is
// not UTF-8 is raised at once; another file-system error is raised when it
// happens in the third attempt. Three attempts without agreement raise "Media
// folder did not stabilize during scan". `assumeCdgPartners` chooses the quick
// scan, which decides lyrics files from the folder listings alone.
MediaIndex scanUntilStable(const std::string& root, const MediaIndexProgress& progress,
                           bool assumeCdgPartners, const StabilizationHook& beforeCheck = {});

// One indexed scan with folders sorted by relativePath and songs by path (byte
// order), songs numbered 1..n.
MediaIndex scanAndNumberMediaIndex(const std::string& root, const MediaIndexProgress& progress,
                                   bool assumeCdgPartners);

// The breadth-first walk; without `collectSongs` only the folder records. A
// subfolder that cannot be listed or searched has no record and is counted in
// the index's `skipped`; the media folder itself raises "Could not open media
// folder" instead.
MediaIndex scanMediaFolderIndexed(const std::string& root, bool collectSongs,
                                  const MediaIndexProgress& progress, bool assumeCdgPartners,
                                  const MediaScanLimits& limits = {});

// True when a new walk of `root` finds the same folders (by relativePath, entry
// count and signature, not time) as `index`; false when root is no folder.
bool verifyIndexDirectories(const std::string& root, const MediaIndex& index);

// Lists one folder for the walk. Raises when the folder's last-write time
// changes while it is listed ("Media folder changed during scan") or cannot be
// read or held in 100-ns ticks ("Could not read media-folder timestamp"), and
// when it cannot be opened for a reason other than permission.
MediaDirectoryListing listMediaDirectory(const std::string& folder, bool collectMedia,
                                         ScanCounters& counters);

// Raises unless `folder` is a real folder (not a link) whose canonical form is
// `root` or lies inside it.
void checkSubfolderSafe(const std::string& root, const std::string& folder);

// The folder's path relative to root with '/' separators, "." for root itself;
// raises when it lies outside.
std::string resolveMediaSubfolder(const std::string& root, const std::string& folder);

// True when the folder holds lyrics files and one of them belongs to `file`:
// "<stem>.cdg" or "<stem>.CDG" on disk, or its stem among `lyricsStems`.
bool hasCdgPartnerInListing(const std::string& file, const StringSet& lyricsStems);

// The entry signature of a folder: FNV-1a 64 over its names in byte order, each
// followed by one zero byte.
std::uint64_t entrySignatureOf(std::vector<std::string> names);

// Builds the songs of one scan (ids 0). The quick form takes fields from the
// path alone; the careful form checks that the file is still a regular file
// inside the root and finds its lyrics file on disk. The root is resolved once
// and the partner search is shared, so one builder serves all worker threads;
// each thread passes its own FolderMemo.
class IndexedSongBuilder {
  public:
    // The last folder a thread resolved: consecutive files of one folder share
    // its canonical form (a regular file's canonical form is its folder's plus
    // its name). A folder swapped for a link meanwhile is caught by the scan's
    // second walk.
    struct FolderMemo {
        std::string folder;
        std::string canonical;
        bool inside = false;
    };

    IndexedSongBuilder(const std::string& root, bool assumeCdgPartners);

    Song build(const MediaFileCandidate& candidate, FolderMemo& memo);

  private:
    bool assumeCdgPartners_;
    bool rootResolved_ = false;
    std::string canonicalRoot_;
    CdgPartnerFinder finder_;
};

// One song as IndexedSongBuilder builds it.
Song buildIndexedSong(const std::string& root, const MediaFileCandidate& candidate,
                      bool assumeCdgPartners);

// The song's fields from its lexically normal path, without touching the disk;
// `cdgPath` is the path with the extension ".cdg". Id 0.
Song songFieldsFromPath(const MediaFileCandidate& candidate);

}  // namespace jexo::core
