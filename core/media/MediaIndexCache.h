#pragma once

// The media index cache file ("media-index-cache.tsv" in the per-user data
// folder): one MediaIndex as text lines of TAB-separated fields, so that a large
// media folder loads without building every song again.
//
//   JEXO_MEDIA_INDEX_V5
//   ROOT  <media folder>
//   DIRS  <n>
//   DIR   <relative folder>  <last-write time>  <entry count>  <entry signature>   (n lines)
//   SONGS <m>
//   SONG  <id>  <relative path>  <title>  <artist>  <format>  <relative lyrics path> (m lines)
//
// Lines end in CR LF; the reader also takes a bare LF. Text fields are escaped
// with escapeIndexField. Song paths are relative to the media folder (version
// 4 files, still read, hold absolute paths). The reader trusts nothing: any
// deviation means there is no usable cache. The writer never damages an
// existing cache. Neither raises; both run on the caller's thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/PosixFile.h"
#include "core/base/Records.h"
#include "core/media/MediaScan.h"

namespace jexo::core {

// One folder of the media folder tree with the fingerprint of its listing.
struct MediaIndexDirectory {
    // Relative to the media folder, elements separated by '/', "." for the media
    // folder itself.
    std::string relativePath;
    // 100-ns ticks since 1601-01-01 UTC.
    std::int64_t lastWriteTime = 0;
    std::uint64_t entryCount = 0;
    std::uint64_t entrySignature = 0;

    bool operator==(const MediaIndexDirectory&) const = default;
};

// Folders sorted by relativePath and songs by path, both in byte order; song
// ids are 1..n in that order. `skipped` tells what the scan that made the
// index left out; the cache does not keep it.
struct MediaIndex {
    std::vector<MediaIndexDirectory> directories;
    std::vector<Song> songs;
    MediaScanSkips skipped;
};

// Optional progress callback taking (done, total); total 0 means not yet known.
using MediaIndexProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

inline constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
inline constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a 64 of `bytes`, continuing from `hash`.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnvOffsetBasis);

// A usable cache as readMediaIndexCache found it.
struct MediaIndexCacheContent {
    MediaIndex index;
    bool wasV4 = false;  // the file was version 4
};

// Reads the cache at `cachePath` written for `mediaFolder` (compared byte for
// byte with its ROOT line). The whole index when the cache is usable, nothing
// otherwise. Every listed folder must still exist as a real folder, both
// before the songs are read and after the last line; with `verifyFiles` every
// song and lyrics file must too. Progress is (0, m) before the songs, then
// (k, m) every 256 songs and at the last. Never raises.
std::optional<MediaIndexCacheContent> readMediaIndexCache(const std::string& cachePath,
                                                          const std::string& mediaFolder,
                                                          const MediaIndexProgress& progress,
                                                          bool verifyFiles);

// Writes `index` as a version 5 cache for `mediaFolder`: to a temporary sibling
// first, synced, and moved over `cachePath` only when every line was written
// within the limits; the folder is synced after the move. Writes nothing for
// more than 100000 folders or 500000 songs, or for a song or lyrics path
// outside the media folder (Refused, with that path); the existing cache then
// stays as it was and no temporary file is left. Never raises; the answer
// names the step that failed.
FileResult writeMediaIndexCache(const std::string& cachePath, const std::string& mediaFolder,
                                const MediaIndex& index);

}  // namespace jexo::core
