#include "platform/qt/store/recovery/RecoveryRead.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "platform/qt/store/PlatformJson.h"
#include "platform/qt/store/recovery/RecoveryItems.h"
#include "platform/qt/system/StorePaths.h"

namespace JexoWindows {
namespace {

using jexo::core::EventModel;
using jexo::core::PlaybackStatus;
using jexo::core::Song;
namespace key = recoverykey;

constexpr std::int32_t kMaxSingerId = static_cast<std::int32_t>(kRecoveryMaxSingerId);

std::string textOr(const QJsonObject& item, std::string_view name, std::size_t maxBytes,
                   std::string_view fallback) {
    return readOptionalStringMember(item, name, maxBytes, true).value_or(std::string(fallback));
}

// Builds the event of a checked document in a fresh model. Every member it
// reads has passed openRecoveryDocument, so a read here cannot fail; only the
// library and the model's own refusals can.
class RecoveredEventBuilder {
  public:
    explicit RecoveredEventBuilder(const RecoveryDocument& document) : document_(document) {}

    // False when the model refused a record.
    bool build() {
        loadLibrary();
        if (!addSingers()) return false;
        addSingerStates();
        if (!addQueue() || !addCurrent() || !addHistory()) return false;
        applyPlayback();
        return true;
    }

    EventModel& model() { return model_; }
    SingerStateMap& singerStates() { return singerStates_; }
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
        } catch (...) {
            // Media that cannot be loaded never damages the file: the event
            // comes back without its library and stays protected.
            mediaUnavailable_ = true;
            model_ = EventModel();
        }
    }

    bool addSingers() {
        recordedSingers_.reserve(static_cast<std::size_t>(document_.singers.size()));
        for (const QJsonValue value : document_.singers) {
            const QJsonObject singer = value.toObject();
            const std::int32_t id = *readIntInRange(singer, key::kId, 1, kMaxSingerId);
            const std::uint32_t newId = model_.addSinger(
                *readOptionalStringMember(singer, key::kName, kRecoverySingerNameMaxBytes, false));
            if (newId < 1) return false;
            recordedSingers_[id] = newId;
        }
        return true;
    }

    void addSingerStates() {
        if (!document_.singerStates) return;
        for (const QJsonValue value : *document_.singerStates) {
            const QJsonObject entry = value.toObject();
            const std::int32_t id = *readIntInRange(entry, key::kSingerId, 1, kMaxSingerId);
            std::string state =
                *readOptionalStringMember(entry, key::kState, kRecoverySingerStateMaxBytes, false);
            // A singer without an entry is ready.
            if (state == kSingerStateReady) continue;
            singerStates_[recordedSingers_.at(id)] = std::move(state);
        }
    }

    // Items of the same song resolve alike, and resolving queries the file
    // system for every element of the path: each distinct pair of recorded
    // and relative path is resolved once per load.
    std::string resolvePath(const QJsonObject& item) {
        std::string pair = textOr(item, key::kSongPath, kRecoveryPathMaxBytes, "");
        pair += '\0';
        pair += textOr(item, key::kRelativePath, kRecoveryPathMaxBytes, "");
        const auto [entry, added] = resolvedPaths_.try_emplace(std::move(pair));
        if (added) {
            entry->second =
                resolveRecoveredSongPath(item, document_.version, document_.recordedFolder,
                                         document_.libraryFolder, document_.rebasing);
        }
        return entry->second;
    }

    // The id of the library song a queue element or `current` still names,
    // or 0 when its media is unavailable.
    std::uint32_t matchedSongId(const QJsonObject& item) {
        const std::string path = resolvePath(item);
        const Song* song = path.empty() ? nullptr : model_.findSongByPath(path);
        if (song == nullptr) return 0;
        if (document_.version >= 4 &&
            !matchesRecoveredSong(item, document_.version, *song, stamps_.stampOf(*song))) {
            return 0;
        }
        return song->id;
    }

    std::uint32_t queuedSingerId(const QJsonObject& item) const {
        return recordedSingers_.at(*readIntInRange(item, key::kSingerId, 1, kMaxSingerId));
    }

    bool addQueue() {
        stamps_.reserve(
            std::min(static_cast<std::size_t>(document_.queue.size()) + 1, model_.songs().size()));
        for (const QJsonValue value : document_.queue) {
            const QJsonObject item = value.toObject();
            const std::uint32_t songId = matchedSongId(item);
            if (songId == 0) {
                mediaUnavailable_ = true;
                continue;
            }
            if (model_.enqueueForSinger(songId, queuedSingerId(item)) < 1) return false;
        }
        return true;
    }

    bool addCurrent() {
        if (!document_.current) return true;
        const std::uint32_t songId = matchedSongId(*document_.current);
        // History entries compare no stamps.
        stamps_.clear();
        if (songId == 0) {
            mediaUnavailable_ = true;
            return true;
        }
        return model_.restoreCurrent(songId, queuedSingerId(*document_.current));
    }

    bool addHistory() {
        for (const QJsonValue value : document_.history) {
            if (!addHistoryEntry(value.toObject())) return false;
        }
        return true;
    }

    bool addHistoryEntry(const QJsonObject& item) {
        const std::string recordedPath = textOr(item, key::kSongPath, kRecoveryPathMaxBytes, "");
        std::string path = resolvePath(item);
        // A song that cannot be named under the library folder (it lay
        // outside the recorded folder, or its relative path now leads out of
        // the library) keeps its recorded path: a history record is a stored
        // copy, and missing media never damages the file.
        if (path.empty()) path = recordedPath;

        const std::int32_t recordedSinger = *readIntInRange(item, key::kSingerId, 0, kMaxSingerId);
        const auto singer = recordedSingers_.find(recordedSinger);
        const std::uint32_t singerId = singer == recordedSingers_.end() ? 0 : singer->second;
        const std::string singerName =
            textOr(item, key::kSinger, kRecoveryHistorySingerMaxBytes, "Singer");
        const double playedAt = jsonGetNumber(item, QString(jsonMemberName(key::kPlayedAt)), 0.0);

        Song stored{0,
                    std::move(path),
                    textOr(item, key::kTitle, kRecoveryTitleMaxBytes, ""),
                    textOr(item, key::kArtist, kRecoveryTitleMaxBytes, ""),
                    textOr(item, key::kFormat, kRecoveryFormatMaxBytes, ""),
                    textOr(item, key::kCdgPath, kRecoveryPathMaxBytes, "")};
        const Song* song = model_.findSongByPath(stored.path);
        if (song != nullptr) {
            if (document_.version < 4 ||
                (stored.title == song->title && stored.artist == song->artist &&
                 stored.format == song->format)) {
                return model_.restoreHistoryEntry(song->id, static_cast<std::int32_t>(singerId),
                                                  singerName, playedAt);
            }
            // The path now holds another song: the record keeps what was
            // recorded, the path included.
            stored.path = recordedPath;
        }
        return model_.appendHistoryRecord(std::move(stored), static_cast<std::int32_t>(singerId),
                                          singerName, playedAt);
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
    EventModel model_;
    // Recorded singer id to the id the new model gave.
    std::unordered_map<std::int32_t, std::uint32_t> recordedSingers_;
    SingerStateMap singerStates_;
    MediaStampCache stamps_;
    std::unordered_map<std::string, std::string> resolvedPaths_;
    std::uint64_t playbackPositionMs_ = 0;
    bool mediaUnavailable_ = false;
};

}  // namespace

RecoveryLoadResult readEventRecoveryFile(const std::string& path, EventModel& model,
                                         std::string& mediaFolder,
                                         std::uint64_t& playbackPositionMs,
                                         SingerStateMap* singerStates,
                                         const std::string& mediaFolderOverride) {
    try {
        RecoveryDocument document;
        const RecoveryLoadResult opened = openRecoveryDocument(path, mediaFolderOverride, document);
        if (opened != RecoveryLoadResult::Loaded) return opened;
        RecoveredEventBuilder builder(document);
        if (!builder.build()) return RecoveryLoadResult::Damaged;

        // Nothing below can fail, so the outputs change together or not at all.
        model = std::move(builder.model());
        if (singerStates != nullptr) singerStates->swap(builder.singerStates());
        mediaFolder.swap(document.libraryFolder);
        playbackPositionMs = builder.playbackPositionMs();
        return builder.mediaUnavailable() ? RecoveryLoadResult::MediaUnavailable
                                          : RecoveryLoadResult::Loaded;
    } catch (...) {
        return RecoveryLoadResult::Damaged;
    }
}

}  // namespace JexoWindows
