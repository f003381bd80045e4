// Filling and replacing the library of EventModel while keeping the event
// consistent with it.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/SoleOwner.h"
#include "core/base/Text.h"
#include "core/event/EventModel.h"
#include "core/media/MediaIndex.h"
#include "core/media/MediaScan.h"
#include "core/media/WorkerPool.h"

namespace jexo::core {
namespace {

std::size_t hashPath(std::string_view path) { return std::hash<std::string_view>{}(path); }

// The slot of a flat table with linear probing (one flat table costs a few
// bytes per path where a node-based map would cost dozens) that names `path`,
// or the free slot where it belongs. A slot names a song by its position + 1
// in the list `pathAt` reads; the hash bits kept in each slot spare most path
// comparisons.
template <class PathAt>
LibraryBasis::Slot& findSlot(std::vector<LibraryBasis::Slot>& slots, std::string_view path,
                             std::size_t hash, const PathAt& pathAt) {
    const std::size_t mask = slots.size() - 1;
    const auto tag = static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
        LibraryBasis::Slot& slot = slots[index];
        if (slot.ref == 0) {
            slot.tag = tag;
            return slot;
        }
        if (slot.tag == tag && pathAt(slot.ref - 1) == path) {
            return slot;
        }
    }
}

// Room for `keys` paths at most half full.
std::vector<LibraryBasis::Slot> makeSlots(std::size_t keys) {
    return std::vector<LibraryBasis::Slot>(std::bit_ceil(std::max<std::size_t>(keys, 8) * 2));
}

// Below this many songs, starting threads costs more than numbering on one.
constexpr std::size_t kParallelNumberingSongs = 8192;

// The position + 1 in `basis` of the path of each of `songs` (0 for a new
// path), looked up by `workers` threads side by side, when the songs come in
// strictly ascending path order without an empty path, as the media index
// gives them: then no path repeats and none is dropped. Nothing otherwise.
std::optional<std::vector<std::uint32_t>> findOrderedOldRefs(std::span<const Song> songs,
                                                             const LibraryBasis& basis,
                                                             std::uint32_t workers) {
    const std::size_t count = songs.size();
    std::vector<std::uint32_t> oldRefs(count);
    std::atomic<bool> unordered{false};
    std::atomic<bool> stop{false};
    runWorkerThreads(workers, stop, [&](std::uint32_t worker) {
        const WorkerRange range = workerRange(worker, workers, count);
        for (std::size_t i = range.begin; i < range.end; ++i) {
            const std::string& path = songs[i].path;
            if (path.empty() || (i + 1 < count && !(path < songs[i + 1].path)) ||
                unordered.load(std::memory_order_relaxed)) {
                unordered.store(true, std::memory_order_relaxed);
                return;
            }
            oldRefs[i] = basis.findRef(path, hashPath(path));
        }
    });
    if (unordered.load()) {
        return std::nullopt;
    }
    return oldRefs;
}

// Turns `songs` in place into the new library: drops songs without a path,
// merges a path met again into its first occurrence (the later fields win),
// gives a path of the basis its old id and every other path the next id of
// `nextSongId`, first raised above every old id (`firstNewId` tells the raised
// value), and sets `oldRefs` to the position + 1 in `basis` of each new song's
// path (0 for a new path). With more than one worker, songs in strictly
// ascending path order are looked up side by side, and `pathOrdered` tells
// that they were. False when the counter runs out, with `songs` spoilt.
bool numberNewLibrary(std::vector<Song>& songs, const LibraryBasis& basis,
                      std::uint32_t& nextSongId, std::uint32_t& firstNewId, std::uint32_t workers,
                      bool& pathOrdered, std::vector<std::uint32_t>& oldRefs) {
    if (basis.largestId() >= nextSongId) {
        nextSongId = basis.largestId() + 1;
    }
    firstNewId = nextSongId;
    pathOrdered = false;
    const std::span<const Song> old = basis.songs();
    if (workers > 1 && songs.size() >= kParallelNumberingSongs) {
        std::optional<std::vector<std::uint32_t>> found;
        try {
            found = findOrderedOldRefs(songs, basis, workers);
        } catch (const std::system_error&) {
            // No thread to spare: the songs are numbered one by one below.
        }
        if (found) {
            for (std::size_t i = 0; i < songs.size(); ++i) {
                if ((*found)[i] != 0) {
                    songs[i].id = old[(*found)[i] - 1].id;
                } else if (isUsableModelId(nextSongId)) {
                    songs[i].id = nextSongId++;
                } else {
                    return false;
                }
            }
            oldRefs = std::move(*found);
            pathOrdered = true;
            return true;
        }
    }
    oldRefs.assign(songs.size(), 0);
    // Library positions stay below 2^31: each library song holds its own id,
    // and ids stay below 2^31.
    std::vector<LibraryBasis::Slot> seen = makeSlots(songs.size());
    const auto keptPath = [&songs](std::size_t position) -> std::string_view {
        return songs[position].path;
    };
    std::size_t kept = 0;
    for (Song& song : songs) {
        if (song.path.empty()) {
            continue;
        }
        const std::size_t hash = hashPath(song.path);
        LibraryBasis::Slot& slot = findSlot(seen, song.path, hash, keptPath);
        if (slot.ref != 0) {
            Song& first = songs[slot.ref - 1];
            first.title = std::move(song.title);
            first.artist = std::move(song.artist);
            first.format = std::move(song.format);
            first.cdgPath = std::move(song.cdgPath);
            continue;
        }
        const std::uint32_t oldRef = basis.findRef(song.path, hash);
        if (oldRef != 0) {
            song.id = old[oldRef - 1].id;
        } else if (isUsableModelId(nextSongId)) {
            song.id = nextSongId++;
        } else {
            return false;
        }
        oldRefs[kept] = oldRef;
        Song& place = songs[kept];
        if (&place != &song) {
            place = std::move(song);
        }
        slot.ref = static_cast<std::uint32_t>(++kept);
    }
    songs.erase(songs.begin() + static_cast<std::ptrdiff_t>(kept), songs.end());
    oldRefs.resize(kept);
    return true;
}

// The relinking table of `songs`, numbered against `basis` with `oldRefs`
// (PreparedLibrary::relink), compared on `workers` threads side by side; empty
// when the ids of the basis are too sparse for a table indexed by them.
std::vector<std::uint32_t> makeRelinkTable(std::span<const Song> songs,
                                           std::span<const std::uint32_t> oldRefs,
                                           const LibraryBasis& basis, std::uint32_t workers) {
    const std::span<const Song> old = basis.songs();
    if (basis.largestId() / 4 > old.size() + 1024) {
        return {};
    }
    std::vector<std::uint32_t> relink(std::size_t{basis.largestId()} + 1);
    // Each old song is the basis of one new song at most, so ranges of new
    // songs write apart.
    const auto fill = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (oldRefs[i] == 0) {
                continue;
            }
            const Song& before = old[oldRefs[i] - 1];
            relink[before.id] = static_cast<std::uint32_t>(i + 1) |
                                (songs[i] == before ? PreparedLibrary::kRelinkSame : 0u);
        }
    };
    if (workers > 1 && songs.size() >= kParallelNumberingSongs) {
        try {
            std::atomic<bool> stop{false};
            runWorkerThreads(workers, stop, [&](std::uint32_t worker) {
                const WorkerRange range = workerRange(worker, workers, songs.size());
                fill(range.begin, range.end);
            });
            return relink;
        } catch (const std::system_error&) {
            // No thread to spare: the table is filled on this one below.
        }
    }
    fill(0, songs.size());
    return relink;
}

// The song of `songs` with exactly these path bytes among those of
// `pathIndex`, positions ordered by path bytes; or null.
template <class Position>
const Song* findByPath(std::span<const Song> songs, std::span<const Position> pathIndex,
                       std::string_view path) {
    const auto place = std::lower_bound(pathIndex.begin(), pathIndex.end(), path,
                                        [songs](Position position, std::string_view wanted) {
                                            return std::string_view(songs[position].path) < wanted;
                                        });
    if (place == pathIndex.end() || songs[*place].path != path) {
        return nullptr;
    }
    return &songs[*place];
}

struct SongIndexes {
    std::vector<std::size_t> byId;
    std::vector<std::size_t> byPath;
};

// Positions into `songs` ordered by song id and by path bytes; with
// `pathOrdered` the songs are known to be in path order already.
SongIndexes indexSongs(std::span<const Song> songs, bool pathOrdered) {
    // A replaced library holds hundreds of thousands of songs. Sorting keys
    // kept beside the positions, rather than reaching into the songs on every
    // comparison, keeps the two sorts within the processor caches.
    const std::size_t count = songs.size();
    std::vector<std::pair<std::uint32_t, std::size_t>> ids(count);
    for (std::size_t i = 0; i < count; ++i) {
        ids[i] = {songs[i].id, i};
    }
    // A library installed from the media index comes in path order and keeps
    // most of its ids in that order, so each sort is often a single check.
    if (!std::is_sorted(ids.begin(), ids.end())) {
        std::sort(ids.begin(), ids.end());
    }
    std::vector<std::size_t> byId(count);
    for (std::size_t i = 0; i < count; ++i) {
        byId[i] = ids[i].second;
    }
    ids = {};
    if (pathOrdered) {
        std::vector<std::size_t> byPath(count);
        std::iota(byPath.begin(), byPath.end(), std::size_t{0});
        return {std::move(byId), std::move(byPath)};
    }

    // Library paths share the media folder as a long prefix; the eight bytes
    // after the prefix common to all of them tell most paths apart.
    std::size_t common = count == 0 ? 0 : songs[0].path.size();
    for (const Song& song : songs) {
        const std::string_view first = songs[0].path;
        common = std::mismatch(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(common),
                               song.path.begin(), song.path.end())
                     .first -
                 first.begin();
    }
    struct PathKey {
        std::uint64_t head;
        std::string_view tail;
        std::size_t position;
    };
    std::vector<PathKey> paths(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view tail = std::string_view(songs[i].path).substr(common);
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            head = head << 8 | (b < tail.size() ? static_cast<unsigned char>(tail[b]) : 0u);
        }
        paths[i] = {head, tail, i};
    }
    // Equal heads leave the order to the whole tails, so a path that ends
    // inside its head still sorts before a longer one.
    const auto keyLess = [](const PathKey& a, const PathKey& b) {
        return a.head != b.head ? a.head < b.head : a.tail < b.tail;
    };
    if (!std::is_sorted(paths.begin(), paths.end(), keyLess)) {
        std::sort(paths.begin(), paths.end(), keyLess);
    }
    std::vector<std::size_t> byPath(count);
    for (std::size_t i = 0; i < count; ++i) {
        byPath[i] = paths[i].position;
    }
    return {std::move(byId), std::move(byPath)};
}

}  // namespace

LibraryBasis::LibraryBasis(std::span<const Song> songs, std::uint32_t nextSongId,
                           std::uint64_t libraryRevision)
    : songs_(songs),
      nextSongId_(nextSongId),
      libraryRevision_(libraryRevision),
      slots_(makeSlots(songs.size())) {
    const auto pathAt = [this](std::size_t position) -> std::string_view {
        return songs_[position].path;
    };
    for (std::size_t i = 0; i < songs_.size(); ++i) {
        const std::string_view path = songs_[i].path;
        findSlot(slots_, path, hashPath(path), pathAt).ref = static_cast<std::uint32_t>(i + 1);
        largestId_ = std::max(largestId_, songs_[i].id);
    }
}

const Song* LibraryBasis::find(std::string_view path, std::size_t hash) const {
    const std::uint32_t ref = findRef(path, hash);
    return ref == 0 ? nullptr : &songs_[ref - 1];
}

std::uint32_t LibraryBasis::findRef(std::string_view path, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        if (slot.ref == 0 || (slot.tag == tag && songs_[slot.ref - 1].path == path)) {
            return slot.ref;
        }
    }
}

void EventModel::rebuildSongIndexes() {
    SongIndexes indexes = indexSongs(songs(), false);
    idIndex_ = std::move(indexes.byId);
    pathIndex_ = std::move(indexes.byPath);
}

std::uint32_t EventModel::addSong(std::string_view path, std::string_view title,
                                  std::string_view artist, std::string_view format) {
    if (!isStorablePath(path)) {
        return 0;
    }
    std::string givenTitle = trimAsciiWhitespace(title);
    std::string givenFormat = trimAsciiWhitespace(format);
    Song song;
    if (givenTitle.empty()) {
        song = makeSongFromMediaFile(0, std::string(path), true);
        if (!givenFormat.empty()) {
            song.format = std::move(givenFormat);
        }
    } else {
        song.path = path;
        song.title = std::move(givenTitle);
        song.artist = trimAsciiWhitespace(artist);
        song.format = std::move(givenFormat);
        song.cdgPath = findCdgPartner(song.path);
    }
    if (!songFitsCaps(song)) {
        return 0;
    }
    return insertSong(std::move(song));
}

std::size_t EventModel::scanFolderIntoLibrary(const std::string& folder) {
    std::vector<Song> found = scanMediaFolder(folder);
    if (found.size() > static_cast<std::uint64_t>(kInt32Max)) {
        throw std::length_error("Media folder contains too many songs");
    }
    if (found.empty()) {
        return 0;
    }
    const std::size_t count = found.size();
    std::vector<Song> combined;
    const std::span<const Song> library = songs();
    if (library.size() > combined.max_size() - count) {
        throw std::length_error("Additive media library is too large");
    }
    combined.reserve(library.size() + count);
    combined.insert(combined.end(), library.begin(), library.end());
    combined.insert(combined.end(), std::make_move_iterator(found.begin()),
                    std::make_move_iterator(found.end()));
    found = {};
    replaceLibrary(std::move(combined));
    return count;
}

std::size_t EventModel::replaceLibraryFromIndex(const std::string& mediaFolder,
                                                const std::string& cachePath,
                                                const MediaIndexProgress& progress) {
    MediaIndexLoadResult loaded =
        loadOrScanMediaIndex(mediaFolder, cachePath, kMediaIndexVerifyCache, progress);
    replaceLibrary(std::move(loaded.songs));
    return songs().size();
}

void EventModel::replaceLibrary(std::vector<Song> songs) {
    if (!reconcileLibrary(std::move(songs))) {
        throw std::overflow_error("Song identity space is exhausted");
    }
}

bool EventModel::reconcileLibrary(std::vector<Song> songs) {
    PreparedLibrary prepared = prepareLibrary(
        std::move(songs), LibraryBasis(this->songs(), nextSongId_, libraryRevision_));
    return prepared.numbered && swapInLibrary(prepared);
}

PreparedLibrary EventModel::prepareLibrary(std::vector<Song> songs, const LibraryBasis& basis) {
    PreparedLibrary prepared = numberLibrary(std::move(songs), basis);
    indexPreparedLibrary(prepared);
    return prepared;
}

PreparedLibrary EventModel::numberLibrary(std::vector<Song> songs, const LibraryBasis& basis,
                                          std::uint32_t workers) {
    PreparedLibrary prepared;
    prepared.basisRevision = basis.libraryRevision();
    prepared.basisNextSongId = basis.nextSongId();
    prepared.nextSongId = basis.nextSongId();
    std::vector<std::uint32_t> oldRefs;
    prepared.numbered = numberNewLibrary(songs, basis, prepared.nextSongId, prepared.firstNewId,
                                         workers, prepared.pathOrdered, oldRefs);
    if (prepared.numbered) {
        prepared.relink = makeRelinkTable(songs, oldRefs, basis, workers);
    }
    prepared.songs = std::make_shared<std::vector<Song>>(std::move(songs));
    return prepared;
}

void EventModel::indexPreparedLibrary(PreparedLibrary& prepared) {
    if (!prepared.numbered) {
        return;
    }
    SongIndexes indexes = indexSongs(*prepared.songs, prepared.pathOrdered);
    prepared.idIndex = std::move(indexes.byId);
    prepared.pathIndex = std::move(indexes.byPath);
    // When every path is new, as at start-up, the path index serves.
    prepared.newPathIndex.clear();
    const std::size_t newPaths = prepared.nextSongId - prepared.firstNewId;
    if (newPaths == prepared.songs->size()) {
        return;
    }
    prepared.newPathIndex.reserve(newPaths);
    for (const std::size_t position : prepared.pathIndex) {
        if ((*prepared.songs)[position].id >= prepared.firstNewId) {
            prepared.newPathIndex.push_back(static_cast<std::uint32_t>(position));
        }
    }
}

LibraryInstall EventModel::installPreparedLibrary(PreparedLibrary& prepared) {
    if (prepared.basisRevision != libraryRevision_ || prepared.basisNextSongId != nextSongId_) {
        if (!prepared.numbered) {
            throw std::overflow_error("Song identity space is exhausted");
        }
        // The prepared songs hold each path once, so numbering them again
        // gives what numbering the songs they came from would have given.
        // Made first: once the library is replaced, nothing may throw.
        PreparedLibrary emptied;
        // Songs a reader shares are numbered again on a copy.
        std::vector<Song> songs;
        if (ownsAlone(prepared.songs)) {
            songs = std::move(*prepared.songs);
        } else {
            songs = *prepared.songs;
        }
        replaceLibrary(std::move(songs));
        prepared = std::move(emptied);
        return LibraryInstall::Renumbered;
    }
    if (prepared.numbered && prepared.pathIndex.size() != prepared.songs->size()) {
        indexPreparedLibrary(prepared);
    }
    if (!prepared.numbered || !swapInLibrary(prepared)) {
        throw std::overflow_error("Song identity space is exhausted");
    }
    return LibraryInstall::AsPrepared;
}

bool EventModel::swapInLibrary(PreparedLibrary& prepared) {
    if (songCopiesExact_ && !prepared.relink.empty()) {
        relinkLibrary(prepared);
        return true;
    }
    EventModelRecords records = captureRecords();
    // Swapped, not copied or freed here: a replacement of half a million
    // songs must not hold three libraries at once, and the caller may free
    // the old one on another thread.
    const auto swapLibraries = [&]() noexcept {
        std::swap(library_, prepared.songs);
        std::swap(idIndex_, prepared.idIndex);
        std::swap(pathIndex_, prepared.pathIndex);
        std::swap(nextSongId_, prepared.nextSongId);
    };
    swapLibraries();
    try {
        // restoreRecords copies the library song into every entry whose path
        // it finds; what is left here is to drop what it must not find.
        const auto lost = [this](const Song& song) { return findSongByPath(song.path) == nullptr; };
        std::erase_if(records.queue, [&](const QueueEntry& entry) { return lost(entry.song); });
        if (records.current && lost(records.current->song)) {
            records.current.reset();
            records.playbackStatus = PlaybackStatus::Stopped;
        }
        for (HistoryEntry& entry : records.history) {
            if (lost(entry.song)) {
                unlinkHistorySong(entry.song);
            }
        }
        if (!restoreRecords(std::move(records))) {
            swapLibraries();
            return false;
        }
    } catch (...) {
        swapLibraries();
        throw;
    }
    songCopiesExact_ = true;
    libraryRevision_ = newLibraryRevision();
    return true;
}

void EventModel::relinkLibrary(PreparedLibrary& prepared) {
    const std::span<const Song> next = *prepared.songs;
    const std::vector<std::uint32_t>& relink = prepared.relink;
    // Every linked song is the library song of its id, so the table tells
    // its fate: 0 for a path that left, else the new song, which needs
    // copying only when its fields changed.
    const auto fate = [&relink](const Song& song) {
        return song.id < relink.size() ? relink[song.id] : 0u;
    };
    const auto nextSong = [next](std::uint32_t fate) -> const Song& {
        return next[(fate & ~PreparedLibrary::kRelinkSame) - 1];
    };
    const auto changed = [](std::uint32_t fate) {
        return fate != 0 && (fate & PreparedLibrary::kRelinkSame) == 0;
    };

    // Every copy is made before the model changes, so that a failure to
    // allocate changes nothing. The walks go by iterator, counting places:
    // a place looked up in a chunked list costs a search of its chunks.
    std::vector<std::pair<std::size_t, Song>> queueSongs;
    bool queueLoses = false;
    std::size_t place = 0;
    for (const QueueEntry& entry : queue_) {
        const std::size_t position = place++;
        const std::uint32_t entryFate = fate(entry.song);
        queueLoses = queueLoses || entryFate == 0;
        if (changed(entryFate)) {
            queueSongs.emplace_back(position, nextSong(entryFate));
        }
    }
    const std::uint32_t currentFate = current_ ? fate(current_->song) : 0;
    std::optional<Song> currentSong;
    if (changed(currentFate)) {
        currentSong = nextSong(currentFate);
    }
    std::vector<std::pair<std::size_t, Song>> historySongs;
    const bool allNew = prepared.nextSongId - prepared.firstNewId == next.size();
    place = 0;
    for (const HistoryEntry& entry : history_) {
        const std::size_t position = place++;
        const Song& song = entry.song;
        if (song.id == 0) {
            // An unlinked entry's path was no library path: it is linked
            // again only when its path is new to the library.
            const Song* found =
                allNew ? findByPath<std::size_t>(next, prepared.pathIndex, song.path)
                       : findByPath<std::uint32_t>(next, prepared.newPathIndex, song.path);
            if (found != nullptr) {
                historySongs.emplace_back(position, *found);
            }
            continue;
        }
        const std::uint32_t entryFate = fate(song);
        if (entryFate == 0) {
            historySongs.emplace_back(position, song);
            unlinkHistorySong(historySongs.back().second);
        } else if (changed(entryFate)) {
            historySongs.emplace_back(position, nextSong(entryFate));
        }
    }

    // The queue and the history change on copies of their handles, which
    // copy only the chunks they touch, before the library changes, for the
    // same reason.
    SharedVector<QueueEntry> queue = queue_;
    for (auto& [position, song] : queueSongs) {
        queue.edit(position).song = std::move(song);
    }
    if (queueLoses) {
        queue.eraseIf([&](const QueueEntry& entry) { return fate(entry.song) == 0; });
    }
    SharedVector<HistoryEntry> history = history_;
    for (auto& [position, song] : historySongs) {
        history.edit(position).song = std::move(song);
    }

    std::swap(library_, prepared.songs);
    std::swap(idIndex_, prepared.idIndex);
    std::swap(pathIndex_, prepared.pathIndex);
    std::swap(nextSongId_, prepared.nextSongId);
    queue_ = std::move(queue);
    history_ = std::move(history);
    if (current_ && currentFate == 0) {
        current_.reset();
        playbackStatus_ = PlaybackStatus::Stopped;
    } else if (currentSong) {
        current_->song = std::move(*currentSong);
    }
    libraryRevision_ = newLibraryRevision();
}

}  // namespace jexo::core
