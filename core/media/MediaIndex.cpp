/*
 * Builds the media index of a root folder and decides when a cached index may stand in for a new
 * scan. The walk goes breadth-first through a work list; each folder is checked to still be a
 * directory inside the canonical root, listed between two timestamp reads, and recorded with its
 * relative path, entry count and a name signature, while media files become candidates. Songs are
 * built from the candidates after the walk, then sorted by path and numbered. Verification repeats
 * the walk without songs and compares the folder records, which is also how scanUntilStable
 * decides whether a scan must be repeated.
 */
#include "core/media/MediaIndex.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/base/FileSystem.h"
#include "core/media/WorkerPool.h"

namespace jexo::core {

namespace {

// A scan whose folders change while it runs, or that hits a retried error, is run again up to this
// many times.
constexpr int kScanAttempts = 3;

// Seconds and nanoseconds must both match; any write to the folder during the listing changes the
// pair.
bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

timespec folderTimestamp(const std::string& folder) {
    const FileStatus status = followedStatus(folder);
    if (status.error) {
        throwMediaScanError("Could not read media-folder timestamp", folder, status.error);
    }
    return status.lastWrite;
}

// The relative text of a canonical folder inside the canonical root.
std::string relativeInRoot(const std::string& canonicalRoot, const std::string& canonicalFolder,
                           const std::string& folder) {
    if (canonicalFolder == canonicalRoot) return ".";
    if (!isInsideCanonicalFolder(canonicalRoot, canonicalFolder)) {
        throwMediaScanError("Media subfolder escaped its root", folder,
                            std::make_error_code(std::errc::invalid_argument));
    }
    // Skips the root and its separator: root "/m" and folder "/m/a/b" give skip 3 and "a/b"; root
    // "/" and folder "/x" give skip 1 and "x".
    const std::size_t skip =
        canonicalRoot.back() == '/' ? canonicalRoot.size() : canonicalRoot.size() + 1;
    return canonicalFolder.substr(skip);
}

// checkSubfolderSafe with the root resolved once per walk; returns the folder's
// canonical form.
std::string checkSafeFolder(const std::string& canonicalRoot, const std::string& folder) {
    const char* const unsafe = "Media folder changed or became unsafe during scan";
    // The folder's own status is read before canonicalPath, so a folder that has become something
    // other than a directory is reported as unsafe rather than resolved.
    const FileStatus status = ownStatus(folder);
    if (status.error) throwMediaScanError(unsafe, folder, status.error);
    if (status.kind != FileKind::Directory) {
        throwMediaScanError(unsafe, folder, std::make_error_code(std::errc::not_a_directory));
    }
    std::error_code error;
    std::string canonical = canonicalPath(folder, error);
    if (error) throwMediaScanError("Could not resolve media subfolder", folder, error);
    if (canonical != canonicalRoot && !isInsideCanonicalFolder(canonicalRoot, canonical)) {
        throwMediaScanError("Media subfolder escaped its root", folder,
                            std::make_error_code(std::errc::invalid_argument));
    }
    return canonical;
}

std::string weaklyCanonicalOrThrow(const std::string& path, const char* message,
                                   const std::string& errorPath) {
    std::error_code error;
    std::string canonical = weaklyCanonicalPath(path, error);
    if (error) throwMediaScanError(message, errorPath, error);
    return canonical;
}

bool isRetriedScanError(const FileSystemError& error) {
    // These two codes come from names or timestamps that a second scan would meet again, so they
    // are thrown at once; every other file-system error is retried.
    return error.code() != std::errc::value_too_large &&
           error.code() != std::errc::illegal_byte_sequence;
}

// Both orders matter: verifyIndexDirectories compares directories position by position, and song
// ids are given in path order.
void sortIndex(MediaIndex& index) {
    std::sort(index.directories.begin(), index.directories.end(),
              [](const MediaIndexDirectory& a, const MediaIndexDirectory& b) {
                  return a.relativePath < b.relativePath;
              });
    std::sort(index.songs.begin(), index.songs.end(),
              [](const Song& a, const Song& b) { return a.path < b.path; });
}

MediaIndexLoadResult scannedAndWritten(const std::string& root, const std::string& cachePath,
                                       const MediaIndexProgress& progress, bool assume) {
    MediaIndex index = scanUntilStable(root, progress, assume);
    // The cache is written before returning, and the flag in the result is true only on this
    // scanning path; the cache-answered paths set it false.
    writeMediaIndexCache(cachePath, root, index);
    return {std::move(index.songs), true, std::move(index.skipped)};
}

}  // namespace

MediaIndexLoadResult loadOrScanMediaIndex(const std::string& folder, const std::string& cachePath,
                                          MediaIndexLoadMode mode,
                                          const MediaIndexProgress& progress) {
    const std::string root = resolveMediaRoot(folder);
    // Trust mode returns cached songs without re-walking the folders; only a missing or unreadable
    // cache leads to a scan, and that scan pairs CDG files from listed names alone.
    if (mode == kMediaIndexTrustCache) {
        if (std::optional<MediaIndexCacheContent> cached =
                readMediaIndexCache(cachePath, root, progress, false)) {
            return {std::move(cached->index.songs), false, {}};
        }
        return scannedAndWritten(root, cachePath, progress, true);
    }
    if (mode == kMediaIndexRebuild) return scannedAndWritten(root, cachePath, progress, false);

    std::optional<MediaIndexCacheContent> cached =
        readMediaIndexCache(cachePath, root, progress, true);
    // Cached songs are used only in verify mode and only when a fresh walk matches their folder
    // records; a cache read in an older layout is rewritten first. Any other mode reaching here
    // rescans.
    if (cached && mode == kMediaIndexVerifyCache && verifyIndexDirectories(root, cached->index)) {
        if (cached->wasV4) writeMediaIndexCache(cachePath, root, cached->index);
        return {std::move(cached->index.songs), false, {}};
    }
    return scannedAndWritten(root, cachePath, progress, false);
}

MediaIndex scanUntilStable(const std::string& root, const MediaIndexProgress& progress,
                           bool assumeCdgPartners, const StabilizationHook& beforeCheck) {
    // The hook runs between scanning and verifying; a mismatch starts the next attempt, and after
    // three unstable attempts the call throws state_not_recoverable.
    for (int attempt = 1; attempt <= kScanAttempts; ++attempt) {
        try {
            MediaIndex index = scanAndNumberMediaIndex(root, progress, assumeCdgPartners);
            if (beforeCheck) beforeCheck();
            if (verifyIndexDirectories(root, index)) return index;
        } catch (const FileSystemError& error) {
            if (!isRetriedScanError(error) || attempt == kScanAttempts) throw;
        }
    }
    throwMediaScanError("Media folder did not stabilize during scan", root,
                        std::make_error_code(std::errc::state_not_recoverable));
}

MediaIndex scanAndNumberMediaIndex(const std::string& root, const MediaIndexProgress& progress,
                                   bool assumeCdgPartners) {
    MediaIndex index = scanMediaFolderIndexed(root, true, progress, assumeCdgPartners);
    sortIndex(index);
    // Ids start at 1 and follow the sorted paths, so the first path is song 1.
    for (std::size_t i = 0; i < index.songs.size(); ++i) {
        index.songs[i].id = static_cast<std::uint32_t>(i + 1);
    }
    return index;
}

MediaIndex scanMediaFolderIndexed(const std::string& root, bool collectSongs,
                                  const MediaIndexProgress& progress, bool assumeCdgPartners,
                                  const MediaScanLimits& limits) {
    // The root is resolved once, and every folder of the walk is checked against that one
    // canonical form.
    const std::string canonicalRoot =
        weaklyCanonicalOrThrow(root, "Could not resolve media subfolder", root);
    MediaIndex index;
    ScanCounters counters{limits, 0};
    // The vector serves as a queue read by index; each folder is moved into a local before its
    // subfolders are appended, so growing the vector cannot disturb it.
    std::vector<std::pair<std::string, std::uint64_t>> work;
    work.reserve(256);
    work.emplace_back(root, 0);
    // Counts the root too, and is checked against the directory limit before each subfolder is
    // queued.
    std::uint64_t folders = 1;
    std::uint64_t filesFound = 0;
    std::vector<MediaFileCandidate> candidates;

    for (std::size_t next = 0; next < work.size(); ++next) {
        const std::string folder = std::move(work[next].first);
        const std::uint64_t depth = work[next].second;
        const std::string canonicalFolder = checkSafeFolder(canonicalRoot, folder);
        MediaDirectoryListing listing = listMediaDirectory(folder, collectSongs, counters);
        // An unreadable subfolder is counted as skipped and leaves no directory record; an
        // unreadable root throws.
        if (listing.unreadable) {
            // One folder the program may not read costs its own songs, not
            // the library; the media folder itself is the whole library.
            if (next == 0) {
                throwMediaScanError("Could not open media folder", folder,
                                    std::make_error_code(std::errc::permission_denied));
            }
            index.skipped.add(true, folder);
            continue;
        }
        index.skipped.merge(listing.skipped);
        filesFound += listing.mediaCount;
        // During the walk progress reports files found with 0 as total; before songs are built it
        // reports 0 and the candidate count, and a walk without songs ends with found equal to
        // total.
        if (progress) progress(filesFound, 0);

        if (collectSongs) {
            for (std::string& file : listing.mediaFiles) {
                // The song limit is checked before each candidate is added.
                if (candidates.size() >= limits.songs) throwScanLimit(ScanLimitKind::Song, folder);
                const bool pairCdg = assumeCdgPartners
                                         ? listing.lyricsStems.contains(stemOf(file))
                                         : hasCdgPartnerInListing(file, listing.lyricsStems);
                candidates.push_back({std::move(file), pairCdg});
            }
        }

        // Names are moved into the signature after their count is taken.
        index.directories.push_back({relativeInRoot(canonicalRoot, canonicalFolder, folder),
                                     listing.lastWriteTime, listing.names.size(),
                                     entrySignatureOf(std::move(listing.names))});

        for (std::string& subfolder : listing.subfolders) {
            // The root is depth 0, so a subfolder whose depth would pass limits.depth throws
            // before it is queued.
            if (depth + 1 > limits.depth) throwScanLimit(ScanLimitKind::Depth, subfolder);
            if (folders >= limits.directories) throwScanLimit(ScanLimitKind::Directory, subfolder);
            ++folders;
            work.emplace_back(std::move(subfolder), depth + 1);
        }
    }

    if (!collectSongs) {
        if (progress) progress(filesFound, filesFound);
        return index;
    }
    if (progress) progress(0, candidates.size());
    index.songs = buildSongsParallel(root, candidates, assumeCdgPartners, progress);
    return index;
}

bool verifyIndexDirectories(const std::string& root, const MediaIndex& index) {
    const FileStatus status = followedStatus(root);
    // A missing root or one that is no longer a directory answers false, and the caller scans
    // instead.
    if (status.error || status.kind != FileKind::Directory) return false;
    MediaIndex walked = scanMediaFolderIndexed(root, false, {}, false);
    sortIndex(walked);
    // The four-iterator form also requires equal lengths; the write time is not compared, only
    // path, entry count and signature.
    return std::equal(walked.directories.begin(), walked.directories.end(),
                      index.directories.begin(), index.directories.end(),
                      [](const MediaIndexDirectory& a, const MediaIndexDirectory& b) {
                          return a.relativePath == b.relativePath && a.entryCount == b.entryCount &&
                                 a.entrySignature == b.entrySignature;
                      });
}

MediaDirectoryListing listMediaDirectory(const std::string& folder, bool collectMedia,
                                         ScanCounters& counters) {
    const timespec before = folderTimestamp(folder);
    DirectoryReader reader(folder);
    MediaDirectoryListing listing;
    // The open error wins over the lookup error; permission denied marks the listing unreadable
    // instead of throwing, and the caller decides by folder whether that is fatal.
    const std::error_code unreadable =
        reader.openError() ? reader.openError() : reader.lookupError();
    if (isPermissionDenied(unreadable)) {
        listing.unreadable = true;
        return listing;
    }
    if (unreadable) throwMediaScanError("Could not open media folder", folder, unreadable);
    std::error_code error;
    while (reader.next(error)) {
        // The entry count lives in counters across the whole walk, so the limit covers all folders
        // together.
        if (counters.entries >= counters.limits.entries) {
            throwScanLimit(ScanLimitKind::Entry, folder);
        }
        ++counters.entries;
        const std::string_view name = reader.name();
        const FileKind kind = reader.entryKind(error);
        if (error)
            throwMediaScanError("Could not inspect media entry", joinPath(folder, name), error);
        const bool media = kind == FileKind::Regular && isMediaExtension(name);
        const bool lyrics = kind == FileKind::Regular && isCdgExtension(name);
        // Entries that are neither folders, media nor CDG files are dropped before the UTF-8
        // check, so they count toward the entry limit but never toward names or the signature.
        if (kind != FileKind::Directory && !media && !lyrics) continue;
        // A name that is not UTF-8 can be neither shown nor kept in the
        // cache: it is counted, not listed, and takes no part in the
        // signature.
        if (!isValidUtf8(name)) {
            listing.skipped.add(kind == FileKind::Directory, joinPath(folder, name));
            continue;
        }
        if (kind == FileKind::Directory) {
            // The trailing '/' gives a folder a different name from a file of the same name, so
            // turning one into the other changes the signature.
            listing.names.push_back(std::string(name) + "/");
            listing.subfolders.push_back(joinPath(folder, name));
        } else if (media) {
            listing.names.emplace_back(name);
            ++listing.mediaCount;
            if (collectMedia) listing.mediaFiles.push_back(joinPath(folder, name));
        } else {
            listing.names.emplace_back(name);
            if (collectMedia) listing.lyricsStems.emplace(stemOf(name));
        }
    }
    if (error) {
        throwMediaScanError("Media folder changed or became unreadable during scan", folder, error);
    }
    const timespec after = folderTimestamp(folder);
    if (!sameTime(before, after)) {
        throwMediaScanError("Media folder changed during scan", folder,
                            std::make_error_code(std::errc::state_not_recoverable));
    }
    // A timestamp that cannot be turned into ticks throws value_too_large, which the retry loop
    // does not retry.
    const std::optional<std::int64_t> ticks = fileTimeTicks(after);
    if (!ticks) {
        throwMediaScanError("Could not read media-folder timestamp", folder,
                            std::make_error_code(std::errc::value_too_large));
    }
    listing.lastWriteTime = *ticks;
    // Every path of the listing is the folder's path joined with a name, and a
    // name holds no '/', so plain byte order is pathLess order here; it compares
    // the long shared folder prefix many bytes at a time.
    std::sort(listing.subfolders.begin(), listing.subfolders.end());
    std::sort(listing.mediaFiles.begin(), listing.mediaFiles.end());
    return listing;
}

void checkSubfolderSafe(const std::string& root, const std::string& folder) {
    // The root is resolved on every call here, unlike during a walk.
    checkSafeFolder(weaklyCanonicalOrThrow(root, "Could not resolve media subfolder", folder),
                    folder);
}

std::string resolveMediaSubfolder(const std::string& root, const std::string& folder) {
    const char* const unresolved = "Could not resolve media subfolder";
    return relativeInRoot(weaklyCanonicalOrThrow(root, unresolved, folder),
                          weaklyCanonicalOrThrow(folder, unresolved, folder), folder);
}

bool hasCdgPartnerInListing(const std::string& file, const StringSet& lyricsStems) {
    // With no lyrics file in the listing the answer is false without any disk check.
    if (lyricsStems.empty()) return false;
    // A listed stem answers without touching the disk; the file checks below can
    // only add a "true".
    if (lyricsStems.contains(stemOf(file))) return true;
    // Tries both spellings of the extension, each as a regular file.
    for (std::string_view extension : {".cdg", ".CDG"}) {
        const FileStatus status = ownStatus(replaceExtension(file, extension));
        if (!status.error && status.kind == FileKind::Regular) return true;
    }
    return false;
}

std::uint64_t entrySignatureOf(std::vector<std::string> names) {
    // Sorting first makes the signature independent of listing order; each name is hashed with the
    // running value as seed, then multiplied by the prime.
    std::sort(names.begin(), names.end());
    std::uint64_t hash = kFnvOffsetBasis;
    for (const std::string& name : names) hash = fnv1a64(name, hash) * kFnvPrime;
    return hash;
}

IndexedSongBuilder::IndexedSongBuilder(const std::string& root, bool assumeCdgPartners)
    : assumeCdgPartners_(assumeCdgPartners) {
    std::error_code error;
    // A root that fails to resolve is recorded, not thrown; every later non-assuming build then
    // throws as escaped, since no folder can be inside it.
    canonicalRoot_ = weaklyCanonicalPath(root, error);
    rootResolved_ = !error;
}

Song IndexedSongBuilder::build(const MediaFileCandidate& candidate, FolderMemo& memo) {
    // In assume mode the disk is not read: a paired candidate takes its fields from its path
    // alone, and an unpaired one is built from the media file.
    if (assumeCdgPartners_) {
        if (candidate.pairCdg) return songFieldsFromPath(candidate);
        return makeSongFromMediaFile(0, candidate.path, false, finder_);
    }
    const FileStatus status = ownStatus(candidate.path);
    if (status.error || status.kind != FileKind::Regular) {
        throwMediaScanError("Media file changed or became unreadable during scan", candidate.path,
                            status.error);
    }
    const std::string_view folder = parentPathOf(candidate.path);
    // Candidates of one folder arrive together, in listing order, so the canonical parent and the
    // inside test are worked out once per folder.
    if (memo.folder != folder) {
        memo.folder = folder;
        std::error_code error;
        memo.canonical = canonicalPath(memo.folder, error);
        memo.inside = !error && rootResolved_ &&
                      (memo.canonical == canonicalRoot_ ||
                       isInsideCanonicalFolder(canonicalRoot_, memo.canonical));
    }
    if (!memo.inside) {
        throwMediaScanError("Media file escaped its root during scan", candidate.path,
                            std::make_error_code(std::errc::invalid_argument));
    }
    // The song path is rebuilt from the canonical folder and the file's name.
    return makeSongFromNormalPath(0, joinPath(memo.canonical, fileNameOf(candidate.path)),
                                  candidate.pairCdg, finder_);
}

Song buildIndexedSong(const std::string& root, const MediaFileCandidate& candidate,
                      bool assumeCdgPartners) {
    IndexedSongBuilder::FolderMemo memo;
    // A fresh memo is used, so each call resolves the folder again.
    return IndexedSongBuilder(root, assumeCdgPartners).build(candidate, memo);
}

Song songFieldsFromPath(const MediaFileCandidate& candidate) {
    CdgPartnerFinder unused;
    Song song = makeSongFromNormalPath(0, lexicallyNormal(candidate.path), false, unused);
    // The CDG path is set by replacing the extension with lowercase ".cdg", without checking the
    // disk.
    song.cdgPath = requireUtf8Path(replaceExtension(song.path, ".cdg"));
    return song;
}

}  // namespace jexo::core
