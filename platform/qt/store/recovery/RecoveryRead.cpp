#include "platform/qt/store/recovery/RecoveryRead.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/event/IdHashMap.h"
#include "platform/qt/store/recovery/RecoveryItems.h"
#include "platform/qt/system/StorePaths.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using jexo::core::EventModelRecords;
using jexo::core::PlaybackStatus;
using jexo::core::QueueEntry;
using jexo::core::Singer;
using jexo::core::Song;

// Builds the event of a checked document in a fresh model. Every member it
// reads has passed openRecoveryDocument, so a read here cannot fail; only the
// library and the model's own refusals can.
class RecoveredEventBuilder {
  public:
    explicit RecoveredEventBuilder(const RecoveryDocument& document)
        : document_(document),
          paths_(document.version, document.recordedFolder, document.libraryFolder,
                 document.rebasing) {}

    // False when the model refused a record.
    bool build() {
        loadLibrary();
        // The rotation, queue and current performance go in as one set of
        // records: the model checks them with hash lookups, where adding
        // them one by one would look up a singer by walking the rotation.
        EventModelRecords records;
        addSingers(records);
        addSingerStates(records);
        addQueue(records);
        addCurrent(records);
        if (!model_.restoreRecords(std::move(records)) || !addHistory()) return false;
        applyPlayback();
        return true;
    }

    EventModel& model() { return model_; }
    std::uint64_t playbackPositionMs() const { return playbackPositionMs_; }
    bool mediaUnavailable() const { return mediaUnavailable_; }

  private:
    void loadLibrary() {
        const std::string& folder = document_.libraryFolder;
        if (folder.empty()) return;
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error) || error) {
            mediaUnavailable_ = true;
            return;
        }
        try {
            const std::string cachePath = mediaIndexCachePath();
            if (cachePath.empty()) {
                model_.scanFolderIntoLibrary(folder);
            } else {
                model_.replaceLibraryFromIndex(folder, cachePath, {});
            }
        } catch (const std::exception&) {
            // Media that cannot be loaded never damages the file: the event
            // comes back without its library and stays protected.
            mediaUnavailable_ = true;
            model_ = EventModel();
        }
    }

    // New ids run from 1 in file order, as a fresh model would give them.
    void addSingers(EventModelRecords& records) {
        recordedSingers_ = jexo::core::IdHashMap<std::uint32_t>(document_.singers.size());
        records.singers.reserve(static_cast<std::size_t>(document_.singers.size()));
        for (const RecoverySinger& singer : document_.singers) {
            const auto newId = static_cast<std::uint32_t>(records.singers.size() + 1);
            records.singers.push_back(Singer{newId, singer.name});
            recordedSingers_.set(static_cast<std::uint32_t>(singer.id), newId);
        }
        records.nextSingerId = static_cast<std::uint32_t>(records.singers.size() + 1);
    }

    // A singer without an entry is ready; of several entries for one singer
    // the last that is not "Ready" counts.
    void addSingerStates(EventModelRecords& records) {
        if (!document_.singerStates) return;
        for (const RecoverySingerState& entry : *document_.singerStates) {
            const std::optional<jexo::core::SingerState> state = recoverySingerState(entry.state);
            if (!state || *state == jexo::core::SingerState::Ready) continue;
            records.singers.at(newSingerId(entry.singerId) - 1).state = *state;
        }
    }

    std::string resolvePath(const RecoveryItem& item) { return paths_.resolve(item); }

    // The library song the item's relative path names as it stands, which
    // spares resolving the path on the disk; null when there is none. The
    // answer is kept per relative path: a crowded queue names the same few
    // thousand songs over and over.
    const Song* songAtLexicalPath(const RecoveryItem& item) {
        const auto [known, inserted] = songsByRelativePath_.try_emplace(item.relativePath);
        if (inserted) {
            const std::string path = paths_.lexicalPath(item);
            known->second = path.empty() ? nullptr : model_.findSongByPath(path);
        }
        return known->second;
    }

    // The library song a queue element or `current` still names, or null
    // when its media is unavailable.
    const Song* matchedSong(const RecoveryItem& item) {
        const Song* song = songAtLexicalPath(item);
        if (song == nullptr) {
            const std::string path = resolvePath(item);
            song = path.empty() ? nullptr : model_.findSongByPath(path);
        }
        if (song == nullptr) return nullptr;
        if (document_.version >= 4 &&
            !matchesRecoveredSong(item, document_.version, *song, stamps_.stampOf(*song))) {
            return nullptr;
        }
        return song;
    }

    // The new id of the singer the file gave `recordedId`; 0 for none.
    std::uint32_t newSingerId(std::int32_t recordedId) const {
        const std::uint32_t* newId = recordedSingers_.find(static_cast<std::uint32_t>(recordedId));
        return newId == nullptr ? 0 : *newId;
    }

    std::uint32_t queuedSingerId(const RecoveryItem& item) const {
        return newSingerId(item.singerId);
    }

    // An entry under the next queue-entry id; the model fills in the song,
    // found by its id and path, and the singer's name from its own records.
    QueueEntry queuedEntry(const RecoveryItem& item, const Song& song,
                           EventModelRecords& records) const {
        QueueEntry entry;
        entry.id = records.nextQueueEntryId++;
        entry.singerId = queuedSingerId(item);
        entry.song.id = song.id;
        entry.song.path = song.path;
        return entry;
    }

    void addQueue(EventModelRecords& records) {
        stamps_.reserve(
            std::min(static_cast<std::size_t>(document_.queue.size()) + 1, model_.songs().size()));
        records.queue.reserve(static_cast<std::size_t>(document_.queue.size()));
        for (const RecoveryItem& item : document_.queue) {
            const Song* song = matchedSong(item);
            if (song == nullptr) {
                mediaUnavailable_ = true;
                continue;
            }
            records.queue.push_back(queuedEntry(item, *song, records));
        }
    }

    void addCurrent(EventModelRecords& records) {
        if (!document_.current) return;
        const Song* song = matchedSong(*document_.current);
        // History entries compare no stamps.
        stamps_.clear();
        if (song == nullptr) {
            mediaUnavailable_ = true;
            return;
        }
        records.current = queuedEntry(*document_.current, *song, records);
    }

    bool addHistory() {
        for (const RecoveryItem& item : document_.history) {
            if (!addHistoryEntry(item)) return false;
        }
        return true;
    }

    bool addHistoryEntry(const RecoveryItem& item) {
        const std::string_view recordedPath = item.songPath;
        const Song* direct = songAtLexicalPath(item);
        std::string path = direct != nullptr ? direct->path : resolvePath(item);
        // A song that cannot be named under the library folder (it lay
        // outside the recorded folder, or its relative path now leads out of
        // the library) keeps its recorded path: a history record is a stored
        // copy, and missing media never damages the file.
        if (path.empty()) path.assign(recordedPath);

        const std::uint32_t singerId = newSingerId(item.singerId);
        const std::string singerName(item.singer.value_or("Singer"));

        Song stored{0,
                    std::move(path),
                    std::string(item.title),
                    std::string(item.artist),
                    std::string(item.format),
                    std::string(item.cdgPath)};
        const Song* song = model_.findSongByPath(stored.path);
        if (song != nullptr) {
            if (document_.version < 4 ||
                (stored.title == song->title && stored.artist == song->artist &&
                 stored.format == song->format)) {
                return model_.restoreHistoryEntry(song->id, static_cast<std::int32_t>(singerId),
                                                  singerName, item.playedAt);
            }
            // The path now holds another song: the record keeps what was
            // recorded, the path included.
            stored.path.assign(recordedPath);
        }
        return model_.appendHistoryRecord(std::move(stored), static_cast<std::int32_t>(singerId),
                                          singerName, item.playedAt);
    }

    void applyPlayback() {
        playbackPositionMs_ = document_.playbackPositionMs;
        if (document_.playbackStatus != PlaybackStatus::Stopped) {
            if (model_.current()) {
                // A recovered event never resumes playing on its own.
                model_.setPlaybackStatus(PlaybackStatus::Playing);
                model_.pausePlayback();
            } else {
                playbackPositionMs_ = 0;
            }
        }
        model_.setMusicVolume(document_.musicVolume);
    }

    const RecoveryDocument& document_;
    RecoveredSongPaths paths_;
    EventModel model_;
    // Recorded singer id to the id the new model gave.
    jexo::core::IdHashMap<std::uint32_t> recordedSingers_;
    // An item's relativePath (a view into the document, which outlives the
    // builder) to the library song it names as it stands.
    std::unordered_map<std::string_view, const Song*> songsByRelativePath_;
    MediaStampCache stamps_;
    std::uint64_t playbackPositionMs_ = 0;
    bool mediaUnavailable_ = false;
};

}  // namespace

RecoveryLoadResult readEventRecoveryFile(const std::string& path, EventModel& model,
                                         std::string& mediaFolder,
                                         std::uint64_t& playbackPositionMs,
                                         const std::string& mediaFolderOverride) {
    RecoveryDocument document;
    const RecoveryLoadResult opened = openRecoveryDocument(path, mediaFolderOverride, document);
    if (opened != RecoveryLoadResult::Loaded) return opened;
    RecoveredEventBuilder builder(document);
    if (!builder.build()) return RecoveryLoadResult::Damaged;

    // Nothing below can fail, so the outputs change together or not at all.
    model = std::move(builder.model());
    mediaFolder.swap(document.libraryFolder);
    playbackPositionMs = builder.playbackPositionMs();
    return builder.mediaUnavailable() ? RecoveryLoadResult::MediaUnavailable
                                      : RecoveryLoadResult::Loaded;
}

}  // namespace jexo::desktop
