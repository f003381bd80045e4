// Filling and replacing the library of EventModel while keeping the event
// consistent with it.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Text.h"
#include "core/event/EventModel.h"
#include "core/media/MediaIndex.h"
#include "core/media/MediaScan.h"

namespace jexo::core {
namespace {

// The paths of an old and a new library while the new one is numbered, each
// naming the song that holds it. One flat table with linear probing costs a
// few bytes per path where a node-based map would cost dozens, and the hash
// bits kept in each slot spare most path comparisons.
class PathTable {
  public:
    struct Slot {
        std::uint32_t tag = 0;
        // 0 for a free slot, else a song's position + 1, with kNewSong for
        // the new library.
        std::uint32_t ref = 0;
    };
    static constexpr std::uint32_t kNewSong = 0x80000000u;

    // Room for `keys` paths of the two lists, which must not move meanwhile.
    PathTable(std::span<const Song> oldSongs, const std::vector<Song>& newSongs, std::size_t keys)
        : oldSongs_(oldSongs), newSongs_(newSongs) {
        const std::size_t count = std::bit_ceil(std::max<std::size_t>(keys, 8) * 2);
        slots_.resize(count);
        mask_ = count - 1;
    }

    // Library positions stay below kNewSong: each library song holds its own
    // id, and ids stay below 2^31.
    static std::uint32_t refTo(std::size_t position, bool isNew) {
        return static_cast<std::uint32_t>(position + 1) | (isNew ? kNewSong : 0);
    }
    static std::size_t positionOf(std::uint32_t ref) { return (ref & ~kNewSong) - 1; }

    // The slot naming `path`, or the free slot where it belongs.
    Slot& find(std::string_view path) {
        const std::size_t hash = std::hash<std::string_view>{}(path);
        const auto tag = static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
        for (std::size_t index = hash & mask_;; index = (index + 1) & mask_) {
            Slot& slot = slots_[index];
            if (slot.ref == 0) {
                slot.tag = tag;
                return slot;
            }
            if (slot.tag == tag && pathOf(slot.ref) == path) {
                return slot;
            }
        }
    }

  private:
    std::string_view pathOf(std::uint32_t ref) const {
        const std::span<const Song> songs =
            (ref & kNewSong) != 0 ? std::span<const Song>(newSongs_) : oldSongs_;
        return songs[positionOf(ref)].path;
    }

    std::span<const Song> oldSongs_;
    const std::vector<Song>& newSongs_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Turns `songs` in place into the new library: drops songs without a path,
// merges a path met again into its first occurrence (the later fields win),
// gives a path of `oldSongs` its old id and every other path the next id of
// `nextSongId`, first raised above every old id. False when the counter runs
// out, with `songs` spoilt.
bool numberNewLibrary(std::vector<Song>& songs, std::span<const Song> oldSongs,
                      std::uint32_t& nextSongId) {
    PathTable table(oldSongs, songs, oldSongs.size() + songs.size());
    std::uint32_t largestOldId = 0;
    for (std::size_t i = 0; i < oldSongs.size(); ++i) {
        table.find(oldSongs[i].path).ref = PathTable::refTo(i, false);
        largestOldId = std::max(largestOldId, oldSongs[i].id);
    }
    if (largestOldId >= nextSongId) {
        nextSongId = largestOldId + 1;
    }

    std::size_t kept = 0;
    for (Song& song : songs) {
        if (song.path.empty()) {
            continue;
        }
        PathTable::Slot& slot = table.find(song.path);
        if ((slot.ref & PathTable::kNewSong) != 0) {
            Song& first = songs[PathTable::positionOf(slot.ref)];
            first.title = std::move(song.title);
            first.artist = std::move(song.artist);
            first.format = std::move(song.format);
            first.cdgPath = std::move(song.cdgPath);
            continue;
        }
        if (slot.ref != 0) {
            song.id = oldSongs[PathTable::positionOf(slot.ref)].id;
        } else if (isUsableModelId(nextSongId)) {
            song.id = nextSongId++;
        } else {
            return false;
        }
        Song& place = songs[kept];
        if (&place != &song) {
            place = std::move(song);
        }
        slot.ref = PathTable::refTo(kept++, true);
    }
    songs.erase(songs.begin() + static_cast<std::ptrdiff_t>(kept), songs.end());
    return true;
}

struct SongIndexes {
    std::vector<std::size_t> byId;
    std::vector<std::size_t> byPath;
};

// Positions into `songs` ordered by song id and by path bytes.
SongIndexes indexSongs(std::span<const Song> songs) {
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

void EventModel::rebuildSongIndexes() {
    SongIndexes indexes = indexSongs(library_);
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
    if (library_.size() > combined.max_size() - count) {
        throw std::length_error("Additive media library is too large");
    }
    combined.reserve(library_.size() + count);
    combined.insert(combined.end(), library_.begin(), library_.end());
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
    return library_.size();
}

void EventModel::replaceLibrary(std::vector<Song> songs) {
    if (!reconcileLibrary(std::move(songs))) {
        throw std::overflow_error("Song identity space is exhausted");
    }
}

bool EventModel::reconcileLibrary(std::vector<Song> songs) {
    PreparedLibrary prepared =
        prepareLibrary(std::move(songs), library_, nextSongId_, libraryRevision_);
    return prepared.numbered && swapInLibrary(prepared);
}

PreparedLibrary EventModel::prepareLibrary(std::vector<Song> songs,
                                           std::span<const Song> librarySongs,
                                           std::uint32_t nextSongId,
                                           std::uint64_t libraryRevision) {
    PreparedLibrary prepared =
        numberLibrary(std::move(songs), librarySongs, nextSongId, libraryRevision);
    indexPreparedLibrary(prepared);
    return prepared;
}

PreparedLibrary EventModel::numberLibrary(std::vector<Song> songs,
                                          std::span<const Song> librarySongs,
                                          std::uint32_t nextSongId, std::uint64_t libraryRevision) {
    PreparedLibrary prepared;
    prepared.basisRevision = libraryRevision;
    prepared.basisNextSongId = nextSongId;
    prepared.nextSongId = nextSongId;
    prepared.numbered = numberNewLibrary(songs, librarySongs, prepared.nextSongId);
    prepared.songs = std::move(songs);
    return prepared;
}

void EventModel::indexPreparedLibrary(PreparedLibrary& prepared) {
    if (!prepared.numbered) {
        return;
    }
    SongIndexes indexes = indexSongs(prepared.songs);
    prepared.idIndex = std::move(indexes.byId);
    prepared.pathIndex = std::move(indexes.byPath);
}

LibraryInstall EventModel::installPreparedLibrary(PreparedLibrary& prepared) {
    if (prepared.basisRevision != libraryRevision_ || prepared.basisNextSongId != nextSongId_) {
        if (!prepared.numbered) {
            throw std::overflow_error("Song identity space is exhausted");
        }
        // The prepared songs hold each path once, so numbering them again
        // gives what numbering the songs they came from would have given.
        replaceLibrary(std::move(prepared.songs));
        prepared = PreparedLibrary();
        return LibraryInstall::Renumbered;
    }
    if (prepared.numbered && prepared.pathIndex.size() != prepared.songs.size()) {
        indexPreparedLibrary(prepared);
    }
    if (!prepared.numbered || !swapInLibrary(prepared)) {
        throw std::overflow_error("Song identity space is exhausted");
    }
    return LibraryInstall::AsPrepared;
}

bool EventModel::swapInLibrary(PreparedLibrary& prepared) {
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
    libraryRevision_ = newLibraryRevision();
    return true;
}

}  // namespace jexo::core
