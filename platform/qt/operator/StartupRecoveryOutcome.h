#pragma once

// What the operator window does with the answer of the start-up recovery
// load: the word of its timing point, the flags it sets and its status line.

#include <QString>
#include <cstdint>

#include "platform/qt/store/recovery/RecoveryDocument.h"

namespace jexo::desktop {

struct StartupRecoveryOutcome {
    QString timingWord;  // "startup load " + this is the timing point's detail
    QString status;      // empty: the status line stays as it is
    // An event was loaded: the search is requested and the lists refreshed.
    bool refreshesLists = false;
    // The player volume and the volume slider take the event's volume.
    bool appliesVolume = false;
    bool awaitsMediaFolder = false;
    bool locksEdits = false;
};

// What the start-up load found, as far as the outcome tells it.
struct StartupRecoveryFacts {
    RecoveryLoadResult result = RecoveryLoadResult::NotFound;
    // The event came from the backup, because the primary was missing or
    // (primaryDamaged) damaged and moved aside.
    bool fromBackup = false;
    bool primaryDamaged = false;
    // With Damaged or NotFound: the backup was damaged too, and whether every
    // damaged file was moved aside (when not, edits are locked to protect it).
    bool backupDamaged = false;
    bool damagedFilesPreserved = false;
    // The current performance that START resumes part-way: its singer, its
    // title and the position (0: none, or from its start).
    QString resumeSinger;
    QString resumeTitle;
    std::uint64_t resumePositionMs = 0;
};

StartupRecoveryOutcome startupRecoveryOutcome(const StartupRecoveryFacts& facts);

}  // namespace jexo::desktop
