#include "platform/qt/store/recovery/RecoveryLoad.h"

#include <filesystem>

#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/store/recovery/RecoveryRead.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/VerifiedFile.h"

namespace JexoWindows {
namespace {

using jexo::core::EventModel;

bool holdsEvent(RecoveryLoadResult result) {
    return result == RecoveryLoadResult::Loaded || result == RecoveryLoadResult::MediaUnavailable;
}

// Makes the primary a verified copy of the backup, creating its folder first.
bool repairPrimary(const std::string& backup, const std::string& primary) {
    try {
        return createRealFolder(std::filesystem::path(primary).parent_path().string()) &&
               copyFileReplaceVerified(backup, primary);
    } catch (...) {
        return false;
    }
}

// The event of the backup, read into temporaries so that the caller's
// outputs stay as they were unless it is used.
struct BackupEvent {
    EventModel model;
    std::string mediaFolder;
    std::uint64_t playbackPositionMs = 0;
    SingerStateMap singerStates;
    RecoveryLoadResult result = RecoveryLoadResult::NotFound;
};

}  // namespace

RecoveryLoadResult loadEventRecovery(EventModel& model, std::string& mediaFolder,
                                     std::uint64_t& playbackPositionMs,
                                     SingerStateMap* singerStates,
                                     const std::string& mediaFolderOverride) {
    const std::string primary = eventRecoveryPath();
    const RecoveryLoadResult fromPrimary = readEventRecoveryFile(
        primary, model, mediaFolder, playbackPositionMs, singerStates, mediaFolderOverride);
    if (fromPrimary != RecoveryLoadResult::NotFound && fromPrimary != RecoveryLoadResult::Damaged) {
        return fromPrimary;
    }

    const std::string backup = eventRecoveryBackupPath();
    BackupEvent fallback;
    fallback.result = readEventRecoveryFile(backup, fallback.model, fallback.mediaFolder,
                                            fallback.playbackPositionMs, &fallback.singerStates,
                                            mediaFolderOverride);
    if (!holdsEvent(fallback.result)) {
        return fallback.result == RecoveryLoadResult::NewerVersion ? fallback.result : fromPrimary;
    }

    // Moving an event onto a replacement folder only reads the files: the
    // operator has not taken the moved event yet. A damaged primary is then
    // left alone, and so the backup cannot take its place.
    const bool rebasing = !mediaFolderOverride.empty();
    if (fromPrimary == RecoveryLoadResult::Damaged &&
        (rebasing || !preserveCorruptRecoveryFile())) {
        return RecoveryLoadResult::Damaged;
    }

    model = std::move(fallback.model);
    mediaFolder.swap(fallback.mediaFolder);
    playbackPositionMs = fallback.playbackPositionMs;
    if (singerStates != nullptr) singerStates->swap(fallback.singerStates);

    if (rebasing || repairPrimary(backup, primary)) return fallback.result;
    return RecoveryLoadResult::BackupNotRepaired;
}

}  // namespace JexoWindows
