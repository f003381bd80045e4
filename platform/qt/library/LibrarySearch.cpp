/*
 * Holds the widget-free side of the library search. A snapshot shares the model's songs without
 * copying them. It builds their folded file-name text lazily and measures their file sizes once,
 * each under std::call_once, so any thread may trigger the work; fileBytes polls atomics instead
 * of blocking. The search answers from the common-word cache when that holds the query, otherwise
 * from the file-name text index, otherwise by testing songs one by one. It stops at
 * kMaxPublishedSearchResults rows. A saturating estimate sizes each result for a search cache.
 */
#include "platform/qt/library/LibrarySearch.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_set>

#include "core/base/FileSystem.h"
#include "core/search/SongSearch.h"

namespace jexo::desktop {

using jexo::core::Song;

std::uint64_t totalLibraryFileBytes(std::span<const Song> songs) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The views point into the songs' own path strings, which outlive the set. A CDG named by two
    // songs is counted once.
    std::unordered_set<std::string_view> seen;
    std::uint64_t total = 0;
    const auto add = [&](const std::string& path) {
        if (path.empty() || !seen.insert(path).second) return;
        const jexo::core::FileStatus status = jexo::core::followedStatus(path);
        if (status.error || status.kind != jexo::core::FileKind::Regular) return;
        // The total clamps at the u64 maximum instead of wrapping when one more file would pass
        // it.
        total = status.size > kMax - total ? kMax : total + status.size;
    };
    for (const Song& song : songs) {
        add(song.path);
        add(song.cdgPath);
    }
    return total;
}

LibrarySongs::LibrarySongs(jexo::core::SongStorage songs) : songs_(std::move(songs)) {
    // An empty library has nothing to measure, so its size is known at once as zero.
    if (songs_->empty()) bytesKnown_.store(true, std::memory_order_release);
}

LibrarySongs::LibrarySongs(std::vector<Song> songs)
    : LibrarySongs(std::make_shared<const std::vector<Song>>(std::move(songs))) {}

std::optional<std::uint64_t> LibrarySongs::fileBytes() const {
    // This acquire pairs with the release store in measureFileBytes. Once the flag reads true, the
    // relaxed load sees the measured total.
    if (!bytesKnown_.load(std::memory_order_acquire)) return std::nullopt;
    return fileBytes_.load(std::memory_order_relaxed);
}

void LibrarySongs::measureFileBytes() const {
    // If the measurement throws, call_once leaves the flag unset, and the next caller measures
    // again.
    std::call_once(bytesMeasured_, [this] {
        fileBytes_.store(totalLibraryFileBytes(*songs_), std::memory_order_relaxed);
        bytesKnown_.store(true, std::memory_order_release);
    });
}

const jexo::core::SongSearchText& LibrarySongs::fileNameText() const {
    std::call_once(textBuilt_, [this] {
        fileNameText_ = jexo::core::buildSongSearchText(*songs_, jexo::core::kSearchFieldFileName);
    });
    return fileNameText_;
}

// Only bad_alloc becomes null. The songs are shared, not copied.
LibrarySnapshot shareLibrarySnapshot(jexo::core::SongStorage songs) noexcept {
    try {
        return std::make_shared<const LibrarySongs>(std::move(songs));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void makeSearchResultRow(std::vector<SearchResultRow>& rows, const Song& song) {
    SearchResultRow row;
    row.songId = song.id;
    row.title = song.title;
    row.artist = song.artist;
    row.fileName = std::string(jexo::core::searchFileName(song.path));
    rows.push_back(std::move(row));
}

std::vector<SearchResultRow> searchLibrarySnapshot(
    const LibrarySnapshot& snapshot, const std::string& normalizedQuery, std::int32_t field,
    std::int32_t matchMode,
    const std::shared_ptr<const jexo::core::CommonFilenameWordCache>& cache) {
    std::vector<SearchResultRow> rows;
    if (!snapshot) return rows;
    const std::vector<Song>& songs = snapshot->songs();
    // Reserves no more than the row limit, however large the library is.
    rows.reserve(std::min(songs.size(), kMaxPublishedSearchResults));

    std::span<const std::uint32_t> cached;
    // On a cache hit, the cached song positions answer in stored order. A position past this
    // snapshot's songs is skipped.
    if (cache && cache->lookup(normalizedQuery, cached)) {
        for (const std::uint32_t position : cached) {
            if (rows.size() == kMaxPublishedSearchResults) break;
            if (position < songs.size()) makeSearchResultRow(rows, songs[position]);
        }
        return rows;
    }
    const auto mode = static_cast<std::uint32_t>(matchMode);
    // The file-name field uses the prebuilt text index. That index already stops at the limit, so
    // its positions are used as given.
    if (field == kFieldFileName) {
        for (const std::size_t position : jexo::core::findMatchingSongs(
                 snapshot->fileNameText(), normalizedQuery, mode, kMaxPublishedSearchResults)) {
            makeSearchResultRow(rows, songs[position]);
        }
        return rows;
    }
    // The artist and title fields test each song in library order and stop at the limit.
    for (const Song& song : songs) {
        if (!jexo::core::songMatchesQuery(song, normalizedQuery, static_cast<std::uint32_t>(field),
                                          mode)) {
            continue;
        }
        makeSearchResultRow(rows, song);
        if (rows.size() == kMaxPublishedSearchResults) break;
    }
    return rows;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::uint64_t estimateSearchCacheEntryBytes(const std::string& query,
                                            const std::vector<SearchResultRow>& rows) {
    // The estimate starts at 120 plus the query buffer. For example, a query of capacity 15 and 2
    // rows with room for 2, each with three texts of capacity 15, gives 135 + 32 + 208 + 2 × (32 +
    // 45) = 529.
    std::uint64_t bytes = saturatingAdd(120, query.capacity());
    if (rows.empty()) return bytes;
    bytes = saturatingAdd(bytes, 32);
    const std::uint64_t room = rows.capacity();
    // The per-row room is clamped before multiplying, so room × 104 cannot overflow.
    bytes = saturatingAdd(bytes, room > std::numeric_limits<std::uint64_t>::max() / 104
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : room * 104);
    for (const SearchResultRow& row : rows) {
        bytes = saturatingAdd(bytes, 32);
        bytes = saturatingAdd(bytes, row.title.capacity());
        bytes = saturatingAdd(bytes, row.artist.capacity());
        bytes = saturatingAdd(bytes, row.fileName.capacity());
    }
    return bytes;
}

}  // namespace jexo::desktop
