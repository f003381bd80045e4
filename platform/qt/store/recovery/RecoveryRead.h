#pragma once

// Turning one event recovery file (event-recovery.json or its backup) back
// into a live event. The reader is strict about the file and lenient about
// the media: a file that breaks any rule of the format is damaged and nothing
// is handed back (RecoveryDocument.h checks it whole before anything is
// built), while queued songs and the current performance whose media no
// longer match the library are left out and reported, so that the rest of
// the event survives.
//
// The event is built in a fresh model: singers, queue entries, the current
// performance and history entries get new ids in file order, and songs get
// theirs from the library load; ids from the file only link the records to
// their singers. A recovered event never plays: a performance saved playing
// or paused comes back paused at its recorded position, or stopped at 0 when
// it was left out.
//
// Runs on the calling thread (the UI thread) until the library is complete;
// the library load may use worker threads and joins them. It may create or
// rewrite the media index cache; it writes no other file.

#include <cstdint>
#include <string>

#include "core/event/EventModel.h"
#include "platform/qt/store/recovery/RecoveryDocument.h"
#include "platform/qt/store/recovery/RecoveryFormat.h"

namespace jexo::desktop {

// Reads the recovery file at `path`. With a non-empty `mediaFolderOverride`
// the library comes from that folder and every song is looked up under it
// through its path relative to the recorded media folder; otherwise the
// library comes from the recorded folder.
//
// Answers NotFound, NewerVersion or Damaged as openRecoveryDocument does, or:
//  - Loaded: everything was recovered;
//  - MediaUnavailable: the library could not be loaded, or a queued song or
//    the current performance had no matching library song (a version 4 item
//    must still match its song's texts and file stamp) and was left out.
//    History entries without a matching song are kept as stored copies and
//    do not count.
// Only these two write the outputs, all at once at the end: `model` is
// replaced as a whole (its singers away or skipped as the file says),
// `mediaFolder` receives the library folder and `playbackPositionMs` the
// recovered position. Any
// other answer leaves every output as it was. A refusal by the model while
// the event is built makes the file damaged. Throws, with every output as it
// was, what openRecoveryDocument throws and std::bad_alloc.
RecoveryLoadResult readEventRecoveryFile(const std::string& path, jexo::core::EventModel& model,
                                         std::string& mediaFolder,
                                         std::uint64_t& playbackPositionMs,
                                         const std::string& mediaFolderOverride);

}  // namespace jexo::desktop
