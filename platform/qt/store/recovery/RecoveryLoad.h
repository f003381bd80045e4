#pragma once

// Bringing back the event that the recovery save wrote. The primary file is
// read first; when it is missing or damaged the last-known-good backup
// event-recovery.json.bak is tried, and after a successful fallback the
// primary is repaired as a verified copy of the backup, a damaged primary
// being moved aside first so that its bytes are never lost.
//
// The operator window calls it at start-up with no replacement folder and
// takes the answered event as its live event, and again when the operator
// moves a protected event to another media folder, with the chosen folder.
// Runs on the UI thread and shows nothing.

#include <cstdint>
#include <string>

#include "core/event/EventModel.h"
#include "platform/qt/store/recovery/RecoveryDocument.h"
#include "platform/qt/store/recovery/RecoveryFormat.h"

namespace jexo::desktop {

// What loadEventRecovery answers: how the load went and the event it brought back.
struct RecoveredEvent {
    RecoveryLoadResult result = RecoveryLoadResult::NotFound;
    jexo::core::EventModel model;
    std::string mediaFolder;
    std::uint64_t playbackPositionMs = 0;
    // What each file answered when read on its own; the backup is NotFound
    // when it was not read (the primary's answer stood).
    RecoveryLoadResult primaryResult = RecoveryLoadResult::NotFound;
    RecoveryLoadResult backupResult = RecoveryLoadResult::NotFound;

    // True when an event was loaded, from either file.
    bool holdsEvent() const {
        return result == RecoveryLoadResult::Loaded ||
               result == RecoveryLoadResult::MediaUnavailable ||
               result == RecoveryLoadResult::BackupNotRepaired;
    }
    // True when the event loaded is the backup's.
    bool fromBackup() const {
        return holdsEvent() && primaryResult != RecoveryLoadResult::Loaded &&
               primaryResult != RecoveryLoadResult::MediaUnavailable;
    }
};

// Loads the event from eventRecoveryPath(), or from its backup. With a
// non-empty `mediaFolderOverride` both files are re-linked to that folder
// (see readEventRecoveryFile) and only read: the operator has not yet taken
// the moved event, so nothing on disk changes. A damaged primary is then
// left where it is and answered as Damaged, the backup unused, and a missing
// primary is not recreated (the next save writes it).
//
// Answers:
//  - the primary's own answer when it is Loaded, MediaUnavailable or
//    NewerVersion: such a primary is never replaced by the backup;
//  - the backup's Loaded or MediaUnavailable when the primary is missing or
//    damaged (a folder, link or FIFO in its place included) and the backup
//    holds an event: a damaged primary was first moved to its damaged-file
//    name (when that fails the answer is Damaged and the backup is not used),
//    and the primary was then repaired from the backup;
//  - BackupNotRepaired when the backup's event was loaded but the primary
//    could not be repaired (its folder could not be made or the copy failed);
//  - NewerVersion when the backup is from a newer version;
//  - otherwise the primary's NotFound or Damaged.
// The event members hold the loaded event only with Loaded, MediaUnavailable
// and BackupNotRepaired (holdsEvent()); with any other answer they are empty.
//
// A failure that is no fault of either file (a file whose status or bytes
// cannot be read, memory running out) is thrown as readEventRecoveryFile
// throws it, before anything on disk has changed: a valid file is never taken
// for a damaged one.
RecoveredEvent loadEventRecovery(const std::string& mediaFolderOverride);

}  // namespace jexo::desktop
