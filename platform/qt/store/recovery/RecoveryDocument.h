#pragma once

// The first pass of reading an event recovery file (format in
// RecoveryFormat.h): opening it, parsing it and checking every rule of the
// format before anything is built. The file is judged strictly: any member
// that is malformed, out of range or inconsistent makes the whole file
// damaged. Only a file that passes here is built into an event
// (RecoveryRead.h). Reads the file and nothing else; keeps no state.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Records.h"
#include "platform/qt/store/recovery/RecoveryItems.h"

namespace jexo::desktop {

// What a recovery read or load gave.
enum class RecoveryLoadResult : std::uint32_t {
    NotFound = 0,           // no file (or no data folder); nothing was loaded
    Loaded = 1,             // the event was recovered completely
    MediaUnavailable = 2,   // loaded, but queued or current media was left out
    BackupNotRepaired = 3,  // the backup was loaded; repairing the primary failed
    NewerVersion = 4,       // written by a newer version; nothing was loaded
    Damaged = 5,            // not a valid recovery file; nothing was loaded
};

// A `singers` entry.
struct RecoverySinger {
    std::int32_t id = 0;
    std::string name;
};

// A `singerStates` entry.
struct RecoverySingerState {
    std::int32_t singerId = 0;
    std::string state;
};

// A recovery file that passed every check, with its members read. Its items'
// texts are views into the file's text and the decoded strings kept here.
struct RecoveryDocument {
    std::unique_ptr<const std::string> text;
    RecoveryTexts decodedTexts;
    std::int32_t version = 0;  // 1 to 4
    // The file's mediaFolder, and the folder the library comes from: the
    // replacement folder when one is given, else the recorded one.
    std::string recordedFolder;
    std::string libraryFolder;
    bool rebasing = false;
    std::vector<RecoverySinger> singers;
    // Absent when the file has no singerStates member.
    std::optional<std::vector<RecoverySingerState>> singerStates;
    std::vector<RecoveryItem> queue;
    // Absent for no current performance, a null `current` included.
    std::optional<RecoveryItem> current;
    std::vector<RecoveryItem> history;
    double musicVolume = jexo::core::kDefaultMusicVolume;
    std::uint32_t playbackPositionMs = 0;
    // Stopped, Playing or Paused as the file names it; Playing and Paused
    // only come with a `current` object.
    jexo::core::PlaybackStatus playbackStatus = jexo::core::PlaybackStatus::Stopped;
};

// Reads and checks the file at `path` against the format, taking
// `mediaFolderOverride` (empty for none) as the replacement media folder.
// Loaded fills `document`; every other answer leaves it as it was:
//  - NotFound for an empty path, or a file or folder on its path that does
//    not exist;
//  - NewerVersion for a whole-number version above 4, whatever else the file
//    holds;
//  - Damaged for anything else that is wrong: a path that is no regular file,
//    an empty file or one over kRecoveryFileMaxBytes, no
//    JSON object, a version that is missing, not a whole number or below 1,
//    any member of the wrong type, and any broken rule of the format, also a
//    replacement folder that is not empty and absolute, and a playing or
//    paused status without a `current` object.
// Only those rules make a file damaged. A failure that is no fault of the
// file's is thrown and classifies nothing: std::system_error when the path's
// status cannot be read or a regular file of an acceptable size cannot be
// read, and std::bad_alloc.
RecoveryLoadResult openRecoveryDocument(const std::string& path,
                                        const std::string& mediaFolderOverride,
                                        RecoveryDocument& document);

}  // namespace jexo::desktop
