#pragma once

// Moving the event recovery files out of the way without destroying their
// contents.
//  - preserveCorruptRecoveryFile moves a damaged event-recovery.json to
//    "event-recovery.corrupt-<ticks>.json" beside it, so that a good backup or
//    a clean event can take its place while the damaged bytes stay on disk;
//    preserveCorruptRecoveryBackup does the same for the backup.
//  - createRecoveryArchive copies event-recovery.json and its backup into a
//    new folder "recovery-archives/event-<ticks>-<attempt>" of the data
//    folder, verifies both copies, and only then takes the two files away, so
//    that the next save starts a fresh event.
// Neither replaces anything: the damaged-file move never takes an existing
// name and archive copies go into a folder made for them. The program never
// deletes a damaged file or an archive. They show nothing and never throw.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jexo::desktop {

inline constexpr std::string_view kCorruptRecoveryPrefix = "event-recovery.corrupt-";
inline constexpr std::string_view kCorruptRecoverySuffix = ".json";
inline constexpr std::string_view kCorruptRecoveryBackupSuffix = ".json.bak";
inline constexpr std::string_view kRecoveryArchivesFolder = "recovery-archives";
// An archive folder is "event-<ticks>-<attempt>", attempt 0 to 63.
inline constexpr std::string_view kRecoveryArchivePrefix = "event-";
inline constexpr unsigned kRecoveryArchiveAttempts = 64;

// The system time in 100-nanosecond ticks since 1970-01-01 00:00 UTC, as the
// damaged-file and archive names carry it.
std::int64_t recoveryNameTicks();

// Test seam: while a value is set, recoveryNameTicks() answers it; nothing
// restores the system clock.
void overrideRecoveryNameTicks(std::optional<std::int64_t> ticks);

// Moves what stands at the primary recovery file's name (a damaged file, or a
// folder, symbolic link or FIFO in its place) to its damaged-file name, never
// replacing a file of that name; a link is moved itself, never followed. True
// when it moved. False, with nothing changed, when there is no data folder,
// nothing stands there, its status cannot be read, or the move fails (the
// name is taken by a file of the same tick, for one). There is no second
// attempt. Waits first for the file writer to drain.
bool preserveCorruptRecoveryFile();

// The same for the backup, moved to "event-recovery.corrupt-<ticks>.json.bak":
// a damaged backup set aside before any save can replace it, or a folder,
// link or FIFO that a save finds in the backup's place. Does not wait for the
// file writer, so that a save on the writer's thread may call it.
bool preserveCorruptRecoveryBackup();

// Archives the primary and the backup, each when it is a regular file. The
// copies go into a newly created archive folder under the first free attempt
// number; the two files lose their names only after both copies were written,
// read back and compared and both files were found still to be regular
// files; they are then moved aside and deleted. The new folder when every file
// that existed was archived. Nothing when there is nothing to archive, either
// path is something other than a missing or regular file, every attempt name
// is taken, a folder cannot be made, or any copy or move fails. After a failure
// both files keep their names, except when the primary cannot be moved aside
// and moving the backup back fails too: the backup then stays under its
// ".archived." name. Copies already made stay in their archive folder.
std::optional<std::string> createRecoveryArchive();

}  // namespace jexo::desktop
