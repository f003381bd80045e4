#pragma once

// The operator window's library search without any widget: the published
// library snapshot, the rows a search produces, the search itself and the
// size estimate of a cached result. A test or a benchmark can use all of it
// without a window.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/Records.h"
#include "core/event/EventModel.h"
#include "core/search/CommonFilenameWordCache.h"
#include "core/search/SongSearchText.h"

namespace jexo::desktop {

// The summed size of every distinct media and lyrics file of the library: each
// path is counted once however many songs name it; a path that is not a
// regular file, or whose size cannot be read, adds nothing. Saturates at the
// largest u64. One file status per distinct path: keep it off the UI thread.
std::uint64_t totalLibraryFileBytes(std::span<const jexo::core::Song> songs);

// The event's library as every reader shares it: the model's song storage
// itself, which nobody changes once it is shared. Its folded file-name text is
// built once, on first use, by whichever thread needs it first (a background
// search or the word-cache build), and the size of its files is measured once
// on a background thread, so that publishing a snapshot on the UI thread
// costs no copy.
class LibrarySongs {
  public:
    // Shares `songs`, which must not be null.
    explicit LibrarySongs(jexo::core::SongStorage songs);
    explicit LibrarySongs(std::vector<jexo::core::Song> songs);

    const std::vector<jexo::core::Song>& songs() const { return *songs_; }
    // The file names of songs(), folded for search. Thread-safe; the first
    // caller builds it and later callers wait for that build. Allocation
    // failures propagate, and the next caller tries again.
    const jexo::core::SongSearchText& fileNameText() const;
    // totalLibraryFileBytes of songs() once measureFileBytes has finished (at
    // once for an empty library); nothing before. Thread-safe, never blocks.
    std::optional<std::uint64_t> fileBytes() const;
    // Measures the size of the files, once: later and concurrent calls wait
    // for the first and do nothing. Thread-safe; call it off the UI thread.
    // Allocation failures propagate, and the next caller tries again.
    void measureFileBytes() const;

  private:
    jexo::core::SongStorage songs_;
    mutable std::once_flag textBuilt_;
    mutable jexo::core::SongSearchText fileNameText_;
    mutable std::once_flag bytesMeasured_;
    mutable std::atomic<bool> bytesKnown_{false};
    mutable std::atomic<std::uint64_t> fileBytes_{0};
};

// Null: no snapshot. Two snapshots are the same library only when they are
// the same object.
using LibrarySnapshot = std::shared_ptr<const LibrarySongs>;

// A snapshot of `songs` (not null) without a copy; null when memory runs out.
LibrarySnapshot shareLibrarySnapshot(jexo::core::SongStorage songs) noexcept;

// Search fields and match modes as the window's combo boxes give them.
inline constexpr std::int32_t kFieldFileName = 0;
inline constexpr std::int32_t kFieldArtist = 1;
inline constexpr std::int32_t kFieldTitle = 2;
inline constexpr std::int32_t kEveryToken = 0;
inline constexpr std::int32_t kAnyToken = 1;

// The most rows one search produces and shows.
inline constexpr std::size_t kMaxPublishedSearchResults = 250;

struct SearchResultRow {
    std::uint32_t songId = 0;
    std::string title;
    std::string artist;
    // The name part of the path, as the file-name search sees it.
    std::string fileName;

    friend bool operator==(const SearchResultRow&, const SearchResultRow&) = default;
};

void makeSearchResultRow(std::vector<SearchResultRow>& rows, const jexo::core::Song& song);

// The rows of up to kMaxPublishedSearchResults songs of `snapshot` matching
// `normalizedQuery`, in library order. When `cache` is given (it must have
// been built from this snapshot) and holds the whole query as one word, its
// song list answers without a scan; every other query scans. A null snapshot
// gives no rows. Allocation failures propagate.
std::vector<SearchResultRow> searchLibrarySnapshot(
    const LibrarySnapshot& snapshot, const std::string& normalizedQuery, std::int32_t field,
    std::int32_t matchMode,
    const std::shared_ptr<const jexo::core::CommonFilenameWordCache>& cache);

// The estimated bytes of a cached search result: 120 plus the query's
// capacity, and with rows 32 plus 104 per row of room plus per row 32 and
// the capacities of its three texts; every addition saturates.
std::uint64_t estimateSearchCacheEntryBytes(const std::string& query,
                                            const std::vector<SearchResultRow>& rows);

// a + b, or the largest u64 when that would overflow.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b);

}  // namespace jexo::desktop
