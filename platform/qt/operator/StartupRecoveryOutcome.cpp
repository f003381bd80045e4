#include "platform/qt/operator/StartupRecoveryOutcome.h"

#include "platform/qt/lists/SongTexts.h"

namespace jexo::desktop {
namespace {

const QString kCleanEvent = QStringLiteral(" Jexo started a clean event.");

// "Recovered the previous event." with where it came from and where START
// takes the current song up again.
QString recoveredText(const StartupRecoveryFacts& facts) {
    QString text = QStringLiteral("Recovered the previous event.");
    if (facts.fromBackup) {
        text += facts.primaryDamaged
                    ? QStringLiteral(
                          " It came from the backup copy; the damaged recovery file "
                          "was preserved separately.")
                    : QStringLiteral(
                          " It came from the backup copy, as the recovery file was "
                          "missing.");
    }
    if (facts.resumePositionMs > 0) {
        text += QStringLiteral(" START resumes ") + facts.resumeSinger + QStringLiteral("'s \"") +
                facts.resumeTitle + QStringLiteral("\" at ") +
                formatDuration(static_cast<std::int64_t>(facts.resumePositionMs / 1000)) +
                QStringLiteral(".");
    }
    return text;
}

}  // namespace

StartupRecoveryOutcome startupRecoveryOutcome(const StartupRecoveryFacts& facts) {
    StartupRecoveryOutcome outcome;
    switch (facts.result) {
        case RecoveryLoadResult::NotFound:
            outcome.timingWord = QStringLiteral("not found");
            if (!facts.backupDamaged) break;
            // Only a damaged backup was found: kept aside before any save replaces it.
            outcome.locksEdits = !facts.damagedFilesPreserved;
            outcome.status =
                facts.damagedFilesPreserved
                    ? QStringLiteral("The damaged recovery backup was preserved separately.") +
                          kCleanEvent
                    : QStringLiteral(
                          "The recovery backup is damaged and could not be preserved "
                          "separately, so event edits are locked to protect it.");
            break;
        case RecoveryLoadResult::Loaded:
            outcome.timingWord = QStringLiteral("loaded");
            outcome.refreshesLists = true;
            outcome.appliesVolume = true;
            outcome.status = recoveredText(facts);
            break;
        case RecoveryLoadResult::MediaUnavailable:
            outcome.timingWord = QStringLiteral("media unavailable");
            outcome.refreshesLists = true;
            outcome.awaitsMediaFolder = true;
            outcome.locksEdits = true;
            outcome.status = QStringLiteral(
                "The previous event is protected because some media is unavailable. Reconnect it "
                "and choose its folder; if files are permanently gone, Jexo can archive the "
                "complete snapshot and continue with the recoverable parts.");
            break;
        case RecoveryLoadResult::BackupNotRepaired:
            outcome.timingWord = QStringLiteral("storage unavailable");
            outcome.refreshesLists = true;
            outcome.locksEdits = true;
            outcome.status = QStringLiteral(
                "Jexo read the last-known-good recovery backup but could not repair the primary "
                "recovery file. Event edits are locked; check disk access and restart Jexo to "
                "retry safely.");
            break;
        case RecoveryLoadResult::NewerVersion:
            outcome.timingWord = QStringLiteral("unsupported");
            outcome.locksEdits = true;
            outcome.status = QStringLiteral(
                "This recovery file was written by a newer Jexo version. Event edits are locked "
                "so updating Jexo can recover it safely.");
            break;
        case RecoveryLoadResult::Damaged:
            outcome.timingWord = QStringLiteral("corrupt");
            outcome.locksEdits = !facts.damagedFilesPreserved;
            if (!facts.damagedFilesPreserved) {
                outcome.status = QStringLiteral(
                    "The recovery file is damaged and could not be preserved separately, so "
                    "event edits are locked to protect it.");
            } else {
                outcome.status =
                    (facts.backupDamaged
                         ? QStringLiteral("The damaged recovery file and its damaged backup were "
                                          "preserved separately.")
                         : QStringLiteral("The damaged recovery file was preserved separately.")) +
                    kCleanEvent;
            }
            break;
        default:
            outcome.timingWord = QStringLiteral("unknown");
            break;
    }
    return outcome;
}

}  // namespace jexo::desktop
