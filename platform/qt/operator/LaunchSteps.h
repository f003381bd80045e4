#pragma once

// The file-system steps of the application's launch that decide whether this
// process may run at all: the per-user data folder must be a real folder, and
// the single-instance lock in it must be held. Also the clean-up of temporary
// files that killed saves left behind. No Qt, no window; nothing throws.

#include <cstddef>
#include <string>
#include <string_view>

namespace jexo::desktop {

inline constexpr std::string_view kSingleInstanceLockName = "event-recovery.lock";

enum class DataFolderStatus {
    Ready,    // the folder exists and is a real folder
    Missing,  // no local app data folder is known
    Refused,  // it could not be made, or a link or something else stands there
};

struct DataFolder {
    DataFolderStatus status = DataFolderStatus::Missing;
    std::string path;  // "<local app data>/Orvelle/Jexo"; empty when Missing
};

// Creates the data folder with its missing parents and checks with lstat that
// the folder itself is a folder and not a symbolic link to one.
DataFolder prepareDataFolder();

enum class LockStatus {
    Held,            // this process holds the lock
    AlreadyRunning,  // another process holds it
    Failed,          // it could not be opened or taken (a folder in its place)
    NotRegular,      // a link, FIFO or device stands in its place; left untouched
};

// The open lock file and data folder, or the reason there are none. Holding
// the descriptors holds the lock; closing them (or ending the process)
// releases it.
struct SingleInstanceLock {
    LockStatus status = LockStatus::Failed;
    int fd = -1;        // the lock file
    int folderFd = -1;  // the data folder; -1 where its file system cannot lock a folder
};

// Opens "<dataFolder>/event-recovery.lock" (created empty when missing, never
// following a link) and takes an exclusive flock on it without waiting, then
// one on the data folder itself. A lock belongs to its open file description,
// so it holds until the descriptor is closed, whatever other descriptors of
// the file do. The folder's lock keeps a second copy out even after the lock
// file was deleted or replaced while this one runs: that copy then locks a
// new file, but meets this copy's lock on the folder (AlreadyRunning). On a
// file system that cannot lock a folder the file's lock stands alone.
SingleInstanceLock takeSingleInstanceLock(const std::string& dataFolder);

// True for a name that only the program's own writers make for a temporary
// file in the data folder: a store's name followed by ".write-tmp." or
// ".copy-tmp." and five decimal numbers separated by dots, or the media index
// cache's name followed by ".tmp." and two decimal numbers.
bool isWriterTemporaryName(std::string_view name);

// Removes the regular files directly in `dataFolder` whose names are writer
// temporaries. Only safe while the single-instance lock is held, since only
// then can no save of this program be using one. Returns how many went.
std::size_t removeStaleWriterTemporaries(const std::string& dataFolder);

}  // namespace jexo::desktop
