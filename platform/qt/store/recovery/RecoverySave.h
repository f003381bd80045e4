#pragma once

// Saving the live event to the recovery file (format in RecoveryFormat.h).
// A save either puts a complete, verified new file in place, keeping the file
// it replaces as the backup event-recovery.json.bak, or leaves both files as
// they were and no temporary file behind. An event that breaks a limit of the
// format is refused rather than written in a form the reader would reject.
// saveEventRecovery runs on the UI thread and the model must not change during
// a call; a snapshot of the event is saved on the file writer's thread
// (fileWriter()) with writeRecoverySnapshot.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/event/EventModel.h"
#include "platform/qt/store/recovery/RecoveryFormat.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {

// What the operator window hands to the recovery save.
class RecoverySaveHost {
  public:
    virtual ~RecoverySaveHost() = default;

    virtual const jexo::core::EventModel& eventModel() const = 0;
    // The current media folder in UTF-8; empty when none is chosen.
    virtual std::string currentMediaFolder() const = 0;
    // Milliseconds into the current performance, 0 since it last changed.
    virtual std::uint64_t rememberedPlaybackPositionMs() const = 0;
};

// The recovery document of the event as compact UTF-8 JSON, members in the
// format's order. Songs of the queue and the current performance are stamped
// from their files, each distinct song once; one that cannot be stamped gets
// kUnavailableMediaStamp. The singers who are not ready are written in
// singerStates in rotation order. A current
// performance completed at `currentCompletedAt` is written as the newest
// history entry, with no current performance, a position of 0 and the status
// "stopped" (recoveryPerformances). Does not check the event against the
// format's limits (saveEventRecovery does). The text is written into the
// memory `storage` holds, its content dropped: the text of an earlier call
// spares a large document fresh memory. Throws only std::bad_alloc.
std::string recoveryDocumentText(const RecoveryEvent& event, const std::string& mediaFolder,
                                 std::uint64_t playbackPositionMs,
                                 std::optional<double> currentCompletedAt = std::nullopt,
                                 std::string storage = {});

// Writes the event to eventRecoveryPath(), making the previous primary the
// backup first (a second name for its verified file, or a verified copy where
// the file system has no links). Success (true as a bool) when the new file
// is in place. A failure, with nothing changed on disk (except, after a late
// failure, a backup refreshed to a copy of the unchanged primary), when:
//  - the event breaks a limit (Refused): a media folder that is not empty and absolute
//    or is over 131072 bytes; more than 10000 singers, 100000 queue or 100000
//    history entries; a music volume that is not finite; a position over
//    604800000; a singer id outside 1..1000000000 or a name that is empty,
//    blank, over 1024 bytes or holds a NUL byte; a queue or current entry whose singer
//    id is outside 1..1000000000; a history entry whose singer id is over
//    1000000000, whose playedAt is negative or not finite, or whose singer
//    name is over 1024 bytes or holds a NUL byte (a completed current
//    performance, written as history, passes both the current's and the
//    history's tests); a song outside checkQueueItemLimits; or (TooLarge) a
//    size bound over kRecoveryFileMaxBytes;
//  - there is no data folder path (NoPath), the folder cannot be made
//    (MakeFolder), the primary is not missing or a regular file, or the
//    backup's status cannot be read (NotRegularFile, with its path), or
//    either changes kind while the save runs (Changed);
//  - the document is empty or over kRecoveryFileMaxBytes (TooLarge), or any
//    write, copy or rename fails (the step that failed, its errno and path).
// A folder, link or FIFO in the backup's place is moved to its damaged-file
// name (preserveCorruptRecoveryBackup) and the save goes on; when it cannot be
// moved the save fails (NotRegularFile, with the backup's path).
// A queued or current song whose file is missing or unreadable does not fail
// the save: its item is written with kUnavailableMediaStamp. The document is
// recoveryDocumentText's, `currentCompletedAt` included. Waits first for the
// file writer to drain, so that no older event is written after it. Never
// throws.
FileResult saveEventRecovery(const RecoveryEvent& event, const std::string& mediaFolder,
                             std::uint64_t playbackPositionMs,
                             std::optional<double> currentCompletedAt = std::nullopt);

// saveEventRecovery with the host's model, media folder and remembered
// position.
FileResult saveEventRecovery(const RecoverySaveHost& host);

// A save checked and put into words, for its files to be written.
struct RecoveryWrite {
    std::string primary;
    std::string backup;
    std::string text;
};

// The first half of saveEventRecovery: every check and the document, into
// `write`; the failure saveEventRecovery would give before writing anything.
// The document is written into the memory the last writeEventRecovery kept.
// Never throws.
FileResult prepareEventRecovery(const RecoveryEvent& event, const std::string& mediaFolder,
                                std::uint64_t playbackPositionMs, RecoveryWrite& write,
                                std::optional<double> currentCompletedAt = std::nullopt);

// The second half: the files, with the results saveEventRecovery gives for
// them. Then keeps the text's memory for the next document, leaving
// `write.text` empty: a document of millions of bytes costs more in fresh
// memory (a page fault per page) than in the writing of its text, and the
// saves of a night are of about one size. Never throws.
FileResult writeEventRecovery(RecoveryWrite& write);

// The event as a save on the file writer's thread needs it, taken on the UI
// thread.
struct RecoverySnapshot {
    jexo::core::SharedEventRecords records;
    std::string mediaFolder;
    std::uint64_t playbackPositionMs = 0;
    std::optional<double> currentCompletedAt;
};

// saveEventRecovery of a snapshot, for the file writer's thread: it does not
// wait for the writer. Never throws.
FileResult writeRecoverySnapshot(const RecoverySnapshot& snapshot);

}  // namespace jexo::desktop
