#include "platform/qt/store/recovery/RecoverySave.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "platform/qt/store/OrderedJsonWriter.h"
#include "platform/qt/store/SettingsFile.h"
#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/store/recovery/RecoveryItems.h"
#include "platform/qt/store/recovery/RecoverySongFiles.h"
#include "platform/qt/system/BackgroundPool.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {
namespace {

using jexo::core::HistoryEntry;
using jexo::core::QueueEntry;
using jexo::core::Singer;
namespace key = recoverykey;

bool fitsSingerId(std::uint32_t id) { return id >= 1 && id <= kRecoveryMaxSingerId; }

bool queuedEntryFits(const QueueEntry& entry) {
    return fitsSingerId(entry.singerId) && checkQueueItemLimits(entry.song);
}

bool finishedEntryFits(const HistoryEntry& entry) {
    return entry.singerId <= kRecoveryMaxSingerId && std::isfinite(entry.playedAt) &&
           entry.playedAt >= 0.0 &&
           textFitsLimit(entry.singer, kRecoverySingerNameMaxBytes, true) &&
           checkQueueItemLimits(entry.song);
}

// Whether the event, with the current performance and the history as `saved`
// holds them, can be written faithfully in the format.
bool eventFitsLimits(const RecoveryEvent& event, const RecoveryPerformances& saved,
                     const std::string& mediaFolder, std::uint64_t playbackPositionMs) {
    if (!isAcceptableMediaFolder(mediaFolder)) return false;
    if (event.singers.size() > jexo::core::kMaxSingers ||
        event.queue.size() > jexo::core::kMaxQueueEntries ||
        event.history.size() > jexo::core::kMaxHistoryEntries) {
        return false;
    }
    if (!std::isfinite(event.musicVolume) || playbackPositionMs > kRecoveryMaxPlaybackPositionMs) {
        return false;
    }
    for (const Singer& singer : event.singers) {
        if (!fitsSingerId(singer.id) ||
            !textFitsLimit(singer.name, kRecoverySingerNameMaxBytes, false) ||
            !hasNonSpaceCharacter(singer.name)) {
            return false;
        }
    }
    GivingWay way;
    for (const QueueEntry& entry : event.queue) {
        if (!queuedEntryFits(entry)) return false;
        way.step();
    }
    if (saved.current != nullptr && !queuedEntryFits(*saved.current)) return false;
    for (const HistoryEntry& entry : saved.history) {
        if (!finishedEntryFits(entry)) return false;
        way.step();
    }
    // Its singer is in the rotation like any current performance's.
    return !saved.completed ||
           (fitsSingerId(saved.completed->singerId) && finishedEntryFits(*saved.completed));
}

void writeQueuedItem(OrderedJsonWriter& out, const QueueEntry& entry, RecoverySongFiles& files) {
    out.beginObject();
    const RecoverySongFiles::SongFile& file = files.fileOf(entry.song, true);
    songToRecoveryJson(out, RecoveryItemKind::Queued, entry.singerId, entry.song, file.relative,
                       file.stamp);
    out.endObject();
}

void writeFinishedItem(OrderedJsonWriter& out, const HistoryEntry& entry,
                       RecoverySongFiles& files) {
    out.beginObject();
    songToRecoveryJson(out, RecoveryItemKind::Finished, entry.singerId, entry.song,
                       files.fileOf(entry.song, false).relative, std::nullopt);
    out.key(key::kSinger);
    out.stringValue(entry.singer);
    out.key(key::kPlayedAt);
    out.numberValue(entry.playedAt);
    out.key(key::kCdgPath);
    out.stringValue(entry.song.cdgPath);
    out.endObject();
}

void writeSingers(OrderedJsonWriter& out, const RecoveryEvent& event) {
    out.key(key::kSingers);
    out.beginArray();
    for (const Singer& singer : event.singers) {
        out.beginObject();
        out.key(key::kId);
        out.integerValue(singer.id);
        out.key(key::kName);
        out.stringValue(singer.name);
        out.endObject();
    }
    out.endArray();
}

void writeSingerStates(OrderedJsonWriter& out, const RecoveryEvent& event) {
    out.key(key::kSingerStates);
    out.beginArray();
    for (const Singer& singer : event.singers) {
        if (singer.state == jexo::core::SingerState::Ready) continue;
        out.beginObject();
        out.key(key::kSingerId);
        out.integerValue(singer.id);
        out.key(key::kState);
        out.stringValue(recoverySingerStateText(singer.state));
        out.endObject();
    }
    out.endArray();
}

// Makes the backup hold the primary as it is. The primary's bytes were read
// back and flushed when it was written, so a second name for it (a link
// renamed over the backup, its folder then flushed) is that verified copy
// without writing the bytes again. Where no link can be made, the bytes are
// copied.
FileResult keepPrimaryAsBackup(const std::string& primary, const std::string& backup) {
    std::string linked;
    TempFileGuard guard(linked);
    for (unsigned attempt = 0; attempt < kTempNameAttempts && linked.empty(); ++attempt) {
        std::string name = makeUniqueSiblingName(backup, kCopyTempSuffix, attempt);
        if (fileCalls().link(primary.c_str(), name.c_str()) == 0) {
            linked = std::move(name);
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (linked.empty()) return copyFileReplaceVerified(primary, backup);
    if (!isMissingOrRegularFile(backup)) return FileResult::failed(FileFailure::Changed, backup);
    FileResult moved = moveFileReplaceWriteThrough(linked, backup);
    // A failed sync of the folder comes after the move: the backup is in
    // place. A backup that already was the primary (a save cut short between
    // the two renames) is left as it is, and the link stays to be removed.
    struct stat status {};
    if ((moved || moved.failure == FileFailure::Sync) &&
        fileCalls().lstat(linked.c_str(), &status) != 0) {
        guard.disarm();
    }
    return moved;
}

// Replaces the primary by a verified file holding `text`, after making the
// backup a verified copy of the primary it replaces.
FileResult replaceRecoveryFiles(const std::string& primary, const std::string& backup,
                                PathKind kindPrimary, PathKind kindBackup,
                                const std::string& text) {
    std::string temporary;
    FileResult result = writeVerifiedTempFile(primary, text, temporary);
    if (!result) return result;
    TempFileGuard guard(temporary);
    // Someone else may have put something in either place meanwhile; nothing
    // that was not there when the save began is replaced.
    if (classifyPathKind(primary) != kindPrimary) {
        return FileResult::failed(FileFailure::Changed, primary);
    }
    if (classifyPathKind(backup) != kindBackup) {
        return FileResult::failed(FileFailure::Changed, backup);
    }
    if (kindPrimary == PathKind::RegularFile) {
        result = keepPrimaryAsBackup(primary, backup);
        if (!result) return result;
    }
    if (classifyPathKind(primary) != kindPrimary) {
        return FileResult::failed(FileFailure::Changed, primary);
    }
    if (!isMissingOrRegularFile(backup)) return FileResult::failed(FileFailure::Changed, backup);
    if (classifyPathKind(temporary) != PathKind::RegularFile) {
        return FileResult::failed(FileFailure::Changed, temporary);
    }
    result = moveFileReplaceWriteThrough(temporary, primary);
    // A failed sync of the folder comes after the move: the new file is in place.
    if (result || result.failure == FileFailure::Sync) guard.disarm();
    return result;
}

// A bound of the document's size within kRecoveryFileMaxBytes, as
// recoveryFileSizeBound judges it; the texts are read for it only when the
// quick ceiling does not fit.
std::optional<std::uint64_t> documentSizeBound(const RecoveryEvent& event,
                                               const std::string& mediaFolder,
                                               std::optional<double> currentCompletedAt) {
    const std::optional<std::uint64_t> ceiling =
        recoveryFileSizeCeiling(event, mediaFolder, currentCompletedAt);
    return ceiling ? ceiling : recoveryFileSizeBound(event, mediaFolder, currentCompletedAt);
}

// The memory of the last document written, kept for the next one; one for
// every save of the process.
class KeptDocumentMemory {
  public:
    std::string take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(text_, std::string());
    }
    // A save that ran meanwhile may have kept memory of its own: the larger
    // stays.
    void keep(std::string text) {
        const std::lock_guard lock(mutex_);
        if (text.capacity() > text_.capacity()) text_ = std::move(text);
    }

  private:
    std::mutex mutex_;
    std::string text_;
};

KeptDocumentMemory& keptDocumentMemory() {
    // Never destroyed: a save on the writer's thread may still run while the
    // process ends.
    static KeptDocumentMemory* kept = new KeptDocumentMemory;
    return *kept;
}

// recoveryDocumentText of the performances `saved` holds, with the event's
// size bound, when known, taken as the room to reserve.
std::string documentText(const RecoveryEvent& event, const RecoveryPerformances& saved,
                         const std::string& mediaFolder, std::uint64_t playbackPositionMs,
                         std::optional<std::uint64_t> bound, std::string storage) {
    OrderedJsonWriter out(std::move(storage));
    if (bound) out.reserve(static_cast<std::size_t>(*bound));
    RecoverySongFiles& files = recoverySongFiles();
    const std::lock_guard lock(files.mutex());
    files.beginSave(mediaFolder);

    out.beginObject();
    out.key(key::kVersion);
    out.integerValue(kRecoveryFileVersion);
    out.key(key::kMediaFolder);
    out.stringValue(mediaFolder);
    out.key(key::kMusicVolume);
    out.numberValue(event.musicVolume);
    // A completed performance kept as history has left nothing to resume.
    out.key(key::kPlaybackPositionMs);
    out.integerValue(saved.completed ? 0 : static_cast<std::int64_t>(playbackPositionMs));
    out.key(key::kPlaybackStatus);
    out.stringValue(saved.completed ? kPlaybackStatusStopped
                                    : recoveryPlaybackStatusText(event.playbackStatus));
    writeSingers(out, event);
    writeSingerStates(out, event);
    // Tens of thousands of entries take milliseconds on the writer's thread.
    GivingWay way;
    out.key(key::kQueue);
    out.beginArray();
    for (const QueueEntry& entry : event.queue) {
        writeQueuedItem(out, entry, files);
        way.step();
    }
    out.endArray();
    if (saved.current != nullptr) {
        out.key(key::kCurrent);
        writeQueuedItem(out, *saved.current, files);
    }
    out.key(key::kHistory);
    out.beginArray();
    for (const HistoryEntry& entry : saved.history) {
        writeFinishedItem(out, entry, files);
        way.step();
    }
    if (saved.completed) writeFinishedItem(out, *saved.completed, files);
    out.endArray();
    out.endObject();
    return out.take();
}

FileResult prepareEventRecoveryOrThrow(const RecoveryEvent& event, const std::string& mediaFolder,
                                       std::uint64_t playbackPositionMs,
                                       std::optional<double> currentCompletedAt,
                                       RecoveryWrite& write) {
    const RecoveryPerformances saved = recoveryPerformances(event, currentCompletedAt);
    if (!eventFitsLimits(event, saved, mediaFolder, playbackPositionMs)) {
        return FileResult::failed(FileFailure::Refused, {});
    }
    const std::optional<std::uint64_t> bound =
        documentSizeBound(event, mediaFolder, currentCompletedAt);
    if (!bound || *bound > kRecoveryFileMaxBytes) {
        return FileResult::failed(FileFailure::TooLarge, {});
    }

    write.primary = eventRecoveryPath();
    write.backup = eventRecoveryBackupPath();
    if (write.primary.empty() || write.backup.empty()) {
        return FileResult::failed(FileFailure::NoPath, {});
    }
    const std::string folder = std::filesystem::path(write.primary).parent_path().string();
    if (!createRealFolder(folder)) {
        return FileResult::failed(FileFailure::MakeFolder, folder, errno);
    }
    if (!isMissingOrRegularFile(write.primary)) {
        return FileResult::failed(FileFailure::NotRegularFile, write.primary);
    }
    // Something else in the backup's place is set aside by the write.
    if (classifyPathKind(write.backup) == PathKind::Unreadable) {
        return FileResult::failed(FileFailure::NotRegularFile, write.backup);
    }

    write.text = documentText(event, saved, mediaFolder, playbackPositionMs, bound,
                              keptDocumentMemory().take());
    if (write.text.empty() || write.text.size() > kRecoveryFileMaxBytes) {
        return FileResult::failed(FileFailure::TooLarge, write.primary);
    }
    return FileResult::success();
}

// The files of writeEventRecovery.
FileResult writeRecoveryFiles(const RecoveryWrite& write) {
    try {
        // What each place holds as the write begins; nothing that was not
        // there then is replaced.
        const PathKind kindPrimary = classifyPathKind(write.primary);
        PathKind kindBackup = classifyPathKind(write.backup);
        const auto usable = [](PathKind kind) {
            return kind == PathKind::Missing || kind == PathKind::RegularFile;
        };
        if (!usable(kindPrimary)) {
            return FileResult::failed(FileFailure::NotRegularFile, write.primary);
        }
        // The backup is the program's own copy: a folder, link or FIFO in its
        // place would fail every save, so it is set aside (renamed, never
        // deleted or followed) and the save goes on.
        if (kindBackup == PathKind::NotRegularFile && preserveCorruptRecoveryBackup()) {
            kindBackup = classifyPathKind(write.backup);
        }
        if (!usable(kindBackup))
            return FileResult::failed(FileFailure::NotRegularFile, write.backup);
        return replaceRecoveryFiles(write.primary, write.backup, kindPrimary, kindBackup,
                                    write.text);
    } catch (const std::bad_alloc&) {
        return FileResult::failed(FileFailure::OutOfMemory, {});
    }
}

}  // namespace

std::string recoveryDocumentText(const RecoveryEvent& event, const std::string& mediaFolder,
                                 std::uint64_t playbackPositionMs,
                                 std::optional<double> currentCompletedAt, std::string storage) {
    return documentText(
        event, recoveryPerformances(event, currentCompletedAt), mediaFolder, playbackPositionMs,
        documentSizeBound(event, mediaFolder, currentCompletedAt), std::move(storage));
}

FileResult prepareEventRecovery(const RecoveryEvent& event, const std::string& mediaFolder,
                                std::uint64_t playbackPositionMs, RecoveryWrite& write,
                                std::optional<double> currentCompletedAt) {
    try {
        return prepareEventRecoveryOrThrow(event, mediaFolder, playbackPositionMs,
                                           currentCompletedAt, write);
    } catch (const std::bad_alloc&) {
        // Only allocations can fail here: the files are as they were, and the
        // caller retries later.
        return FileResult::failed(FileFailure::OutOfMemory, {});
    }
}

FileResult writeEventRecovery(RecoveryWrite& write) {
    const FileResult result = writeRecoveryFiles(write);
    keptDocumentMemory().keep(std::move(write.text));
    write.text.clear();
    return result;
}

FileResult writeRecoverySnapshot(const RecoverySnapshot& snapshot) {
    RecoveryWrite write;
    const FileResult prepared =
        prepareEventRecovery(snapshot.records, snapshot.mediaFolder, snapshot.playbackPositionMs,
                             write, snapshot.currentCompletedAt);
    if (!prepared) return prepared;
    return writeEventRecovery(write);
}

FileResult saveEventRecovery(const RecoveryEvent& event, const std::string& mediaFolder,
                             std::uint64_t playbackPositionMs,
                             std::optional<double> currentCompletedAt) {
    RecoveryWrite write;
    const FileResult prepared =
        prepareEventRecovery(event, mediaFolder, playbackPositionMs, write, currentCompletedAt);
    if (!prepared) return prepared;
    // A newer event must not be overwritten by an older one still on its way.
    fileWriter().drain();
    return writeEventRecovery(write);
}

FileResult saveEventRecovery(const RecoverySaveHost& host) {
    try {
        return saveEventRecovery(host.eventModel(), host.currentMediaFolder(),
                                 host.rememberedPlaybackPositionMs());
    } catch (const std::bad_alloc&) {
        return FileResult::failed(FileFailure::OutOfMemory, {});
    }
}

}  // namespace jexo::desktop
