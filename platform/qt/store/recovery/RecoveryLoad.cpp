#include "platform/qt/store/recovery/RecoveryLoad.h"

#include <filesystem>

#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/store/recovery/RecoveryRead.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {
namespace {

bool holdsEvent(RecoveryLoadResult result) {
    return result == RecoveryLoadResult::Loaded || result == RecoveryLoadResult::MediaUnavailable;
}

// Makes the primary a verified copy of the backup, creating its folder first.
bool repairPrimary(const std::string& backup, const std::string& primary) {
    return createRealFolder(std::filesystem::path(primary).parent_path().string()) &&
           copyFileReplaceVerified(backup, primary);
}

// The event of one file; its members stay empty unless the file held an event.
RecoveredEvent readRecoveredEvent(const std::string& path, const std::string& mediaFolderOverride) {
    RecoveredEvent event;
    event.result = readEventRecoveryFile(path, event.model, event.mediaFolder,
                                         event.playbackPositionMs, mediaFolderOverride);
    return event;
}

}  // namespace

RecoveredEvent loadEventRecovery(const std::string& mediaFolderOverride) {
    // The files as the last save left them.
    fileWriter().drain();
    const std::string primary = eventRecoveryPath();
    RecoveredEvent fromPrimary = readRecoveredEvent(primary, mediaFolderOverride);
    fromPrimary.primaryResult = fromPrimary.result;
    if (fromPrimary.result != RecoveryLoadResult::NotFound &&
        fromPrimary.result != RecoveryLoadResult::Damaged) {
        return fromPrimary;
    }

    const std::string backup = eventRecoveryBackupPath();
    RecoveredEvent fallback = readRecoveredEvent(backup, mediaFolderOverride);
    fallback.primaryResult = fromPrimary.result;
    fallback.backupResult = fallback.result;
    fromPrimary.backupResult = fallback.result;
    if (!holdsEvent(fallback.result)) {
        return fallback.result == RecoveryLoadResult::NewerVersion ? std::move(fallback)
                                                                   : std::move(fromPrimary);
    }

    // Moving an event onto a replacement folder only reads the files: the
    // operator has not taken the moved event yet. A damaged primary is then
    // left alone, and so the backup cannot take its place.
    const bool rebasing = !mediaFolderOverride.empty();
    if (fromPrimary.result == RecoveryLoadResult::Damaged &&
        (rebasing || !preserveCorruptRecoveryFile())) {
        return fromPrimary;
    }
    if (!rebasing && !repairPrimary(backup, primary)) {
        fallback.result = RecoveryLoadResult::BackupNotRepaired;
    }
    return fallback;
}

}  // namespace jexo::desktop
