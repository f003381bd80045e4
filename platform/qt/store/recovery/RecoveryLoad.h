#pragma once

// Bringing back the event that the recovery save wrote. The primary file is
// read first; when it is missing or damaged the last-known-good backup
// event-recovery.json.bak is tried, and after a successful fallback the
// primary is repaired as a verified copy of the backup, a damaged primary
// being moved aside first so that its bytes are never lost.
//
// The operator window calls it at start-up with its live event as the
// outputs and no replacement folder, and again when the operator moves a
// protected event to another media folder, with temporary outputs and the
// chosen folder. Runs on the UI thread and shows nothing.

#include <cstdint>
#include <string>

#include "core/event/EventModel.h"
#include "platform/qt/store/recovery/RecoveryDocument.h"
#include "platform/qt/store/recovery/RecoveryFormat.h"

namespace JexoWindows {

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
//    damaged and the backup holds an event: a damaged primary was first
//    moved to its damaged-file name (when that fails the answer is Damaged
//    and the backup is not used), and the primary was then repaired from the
//    backup;
//  - BackupNotRepaired when the backup's event was loaded but the primary
//    could not be repaired (its folder could not be made or the copy failed);
//  - NewerVersion when the backup is from a newer version;
//  - otherwise the primary's NotFound or Damaged.
// The outputs are written only when an event was loaded (Loaded,
// MediaUnavailable, BackupNotRepaired); `singerStates` may be null.
//
// A failure that is no fault of either file (a file whose status or bytes
// cannot be read, memory running out) is thrown as readEventRecoveryFile
// throws it, before anything on disk or in the outputs has changed: a valid
// file is never taken for a damaged one.
RecoveryLoadResult loadEventRecovery(jexo::core::EventModel& model, std::string& mediaFolder,
                                     std::uint64_t& playbackPositionMs,
                                     SingerStateMap* singerStates,
                                     const std::string& mediaFolderOverride);

}  // namespace JexoWindows
