#include "platform/qt/store/recovery/RecoveryArchive.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {
namespace {

// Read on the file writer's thread too: a save sets a misplaced backup aside.
constexpr std::int64_t kNoOverride = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> overriddenTicks{kNoOverride};

std::string folderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

bool isRealFolder(const std::string& path) {
    struct stat status {};
    return fileCalls().lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates a new archive folder under `root` (and `root` itself when needed)
// with the first attempt number not taken yet; empty when none could be made.
std::string createArchiveFolder(const std::string& root, std::int64_t ticks) {
    const std::string stem =
        root + "/" + std::string(kRecoveryArchivePrefix) + std::to_string(ticks) + "-";
    for (unsigned attempt = 0; attempt < kRecoveryArchiveAttempts; ++attempt) {
        const std::string candidate = stem + std::to_string(attempt);
        std::error_code error;
        const bool created = std::filesystem::create_directories(candidate, error);
        if (error) return {};
        if (created) return candidate;
    }
    return {};
}

// Moves whatever stands at `path` to "event-recovery.corrupt-<ticks>" +
// `suffix` beside it; a rename moves a folder, link or FIFO as it moves a
// file, and never replaces anything.
bool setAside(const std::string& path, std::string_view suffix) {
    const PathKind kind = path.empty() ? PathKind::Missing : classifyPathKind(path);
    if (kind == PathKind::Missing || kind == PathKind::Unreadable) return false;
    const std::string target = folderOf(path) + "/" + std::string(kCorruptRecoveryPrefix) +
                               std::to_string(recoveryNameTicks()) + std::string(suffix);
    return moveFileNoReplace(path, target);
}

}  // namespace

std::int64_t recoveryNameTicks() {
    const std::int64_t overridden = overriddenTicks.load();
    if (overridden != kNoOverride) return overridden;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
}

void overrideRecoveryNameTicks(std::optional<std::int64_t> ticks) {
    overriddenTicks.store(ticks.value_or(kNoOverride));
}

bool preserveCorruptRecoveryFile() {
    fileWriter().drain();
    return setAside(eventRecoveryPath(), kCorruptRecoverySuffix);
}

bool preserveCorruptRecoveryBackup() {
    return setAside(eventRecoveryBackupPath(), kCorruptRecoveryBackupSuffix);
}

std::optional<std::string> createRecoveryArchive() {
    fileWriter().drain();
    const std::string primary = eventRecoveryPath();
    const std::string backup = eventRecoveryBackupPath();
    if (primary.empty()) return std::nullopt;

    const PathKind primaryKind = classifyPathKind(primary);
    const PathKind backupKind = classifyPathKind(backup);
    const auto usable = [](PathKind kind) {
        return kind == PathKind::Missing || kind == PathKind::RegularFile;
    };
    if (!usable(primaryKind) || !usable(backupKind)) return std::nullopt;
    const bool hasPrimary = primaryKind == PathKind::RegularFile;
    const bool hasBackup = backupKind == PathKind::RegularFile;
    if (!hasPrimary && !hasBackup) return std::nullopt;

    std::string folder = createArchiveFolder(
        folderOf(primary) + "/" + std::string(kRecoveryArchivesFolder), recoveryNameTicks());
    if (folder.empty() || !isRealFolder(folder)) return std::nullopt;
    if (hasPrimary && !copyFileReplaceVerified(primary, folder + "/event-recovery.json")) {
        return std::nullopt;
    }
    if (hasBackup && !copyFileReplaceVerified(backup, folder + "/event-recovery.json.bak")) {
        return std::nullopt;
    }
    if ((hasPrimary && classifyPathKind(primary) != PathKind::RegularFile) ||
        (hasBackup && classifyPathKind(backup) != PathKind::RegularFile)) {
        return std::nullopt;
    }

    std::string backupAside;
    if (hasBackup && !renameAsideArchived(backup, backupAside)) return std::nullopt;
    std::string primaryAside;
    if (hasPrimary && !renameAsideArchived(primary, primaryAside)) {
        // Half an archive must not leave the event without its backup.
        if (!backupAside.empty()) moveFileNoReplace(backupAside, backup);
        return std::nullopt;
    }

    // Both files are safe in the archive now; a file that cannot be deleted
    // only leaves its ".archived." name behind.
    if (!primaryAside.empty()) fileCalls().unlink(primaryAside.c_str());
    if (!backupAside.empty()) fileCalls().unlink(backupAside.c_str());
    return folder;
}

}  // namespace jexo::desktop
