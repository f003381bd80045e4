// Filling and replacing the library of EventModel while keeping the event
// consistent with it.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event/EventModel.h"
#include "core/media/MediaIndex.h"
#include "core/media/MediaScan.h"
#include "core/base/Text.h"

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
    PathTable(const std::vector<Song>& oldSongs, const std::vector<Song>& newSongs,
              std::size_t keys)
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
        const std::vector<Song>& songs = (ref & kNewSong) != 0 ? newSongs_ : oldSongs_;
        return songs[positionOf(ref)].path;
    }

    const std::vector<Song>& oldSongs_;
    const std::vector<Song>& newSongs_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Turns `songs` in place into the new library: drops songs without a path,
// merges a path met again into its first occurrence (the later fields win),
// gives a path of `oldSongs` its old id and every other path the next id of
// `nextSongId`, first raised above every old id. False when the counter runs
// out, with `songs` spoilt.
bool numberNewLibrary(std::vector<Song>& songs, const std::vector<Song>& oldSongs,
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

}  // namespace

std::uint32_t EventModel::addSong(std::string_view path, std::string_view title,
                                  std::string_view artist, std::string_view format) {
    if (path.empty()) {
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
    EventModelRecords records = captureRecords();
    // The old library is set aside, not copied: a replacement of half a
    // million songs must not hold three libraries at once.
    std::vector<Song> oldLibrary = std::move(library_);
    std::vector<std::size_t> oldIdIndex = std::move(idIndex_);
    std::vector<std::size_t> oldPathIndex = std::move(pathIndex_);
    const std::uint32_t oldNextSongId = nextSongId_;
    const auto putBack = [&] {
        library_ = std::move(oldLibrary);
        idIndex_ = std::move(oldIdIndex);
        pathIndex_ = std::move(oldPathIndex);
        nextSongId_ = oldNextSongId;
    };
    try {
        if (!numberNewLibrary(songs, oldLibrary, nextSongId_)) {
            putBack();
            return false;
        }
        library_ = std::move(songs);
        rebuildSongIndexes();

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
            putBack();
            return false;
        }
    } catch (...) {
        putBack();
        throw;
    }
    return true;
}

}  // namespace jexo::core
