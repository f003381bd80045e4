#include "platform/qt/operator/LaunchSteps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "core/base/PosixFile.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {
namespace {

// The stores written through the verified writer, and the media index cache,
// which has a temporary pattern of its own.
constexpr std::string_view kVerifiedStoreNames[] = {
    "event-recovery.json", "event-recovery.json.bak", "local-settings.json", "jexo.json"};
constexpr std::string_view kMediaIndexCacheName = "media-index-cache.tsv";
constexpr std::string_view kMediaIndexTempSuffix = ".tmp.";

// True when `text` is exactly `count` runs of decimal digits joined by dots.
bool isDottedNumbers(std::string_view text, int count) {
    int numbers = 0;
    bool inNumber = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (!inNumber) ++numbers;
            inNumber = true;
        } else if (c == '.' && inNumber) {
            inNumber = false;
        } else {
            return false;
        }
    }
    return inNumber && numbers == count;
}

bool hasTemporaryTail(std::string_view name, std::string_view stem, std::string_view suffix,
                      int numbers) {
    if (!name.starts_with(stem)) return false;
    name.remove_prefix(stem.size());
    if (!name.starts_with(suffix)) return false;
    name.remove_prefix(suffix.size());
    return isDottedNumbers(name, numbers);
}

// An exclusive flock taken without waiting; false with errno set when refused.
bool lockWithoutWaiting(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

DataFolder prepareDataFolder() {
    const std::string recovery = eventRecoveryPath();
    if (recovery.empty()) return {DataFolderStatus::Missing, {}};
    DataFolder folder{DataFolderStatus::Refused,
                      std::filesystem::path(recovery).parent_path().string()};
    if (!createRealFolder(folder.path)) return folder;
    struct stat status;
    if (::lstat(folder.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        folder.status = DataFolderStatus::Ready;
    }
    return folder;
}

SingleInstanceLock takeSingleInstanceLock(const std::string& dataFolder) {
    const std::string path = dataFolder + "/" + std::string(kSingleInstanceLockName);
    // O_NONBLOCK: a FIFO planted in the lock's place must not hang the start.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return {errno == ELOOP ? LockStatus::NotRegular : LockStatus::Failed, -1, -1};
    }
    if (!jexo::core::isRegularFileDescriptor(fd)) {
        ::close(fd);
        return {LockStatus::NotRegular, -1, -1};
    }
    if (!lockWithoutWaiting(fd)) {
        const LockStatus status =
            errno == EWOULDBLOCK ? LockStatus::AlreadyRunning : LockStatus::Failed;
        ::close(fd);
        return {status, -1, -1};
    }
    const int folderFd =
        ::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        ::close(fd);
        return {LockStatus::Failed, -1, -1};
    }
    if (!lockWithoutWaiting(folderFd)) {
        if (errno == EWOULDBLOCK) {
            ::close(folderFd);
            ::close(fd);
            return {LockStatus::AlreadyRunning, -1, -1};
        }
        // A file system that cannot lock a folder (a network one may not):
        // the lock file keeps a second copy out as long as it stays.
        ::close(folderFd);
        return {LockStatus::Held, fd, -1};
    }
    return {LockStatus::Held, fd, folderFd};
}

bool isWriterTemporaryName(std::string_view name) {
    for (std::string_view store : kVerifiedStoreNames) {
        if (hasTemporaryTail(name, store, kWriteTempSuffix, 5) ||
            hasTemporaryTail(name, store, kCopyTempSuffix, 5)) {
            return true;
        }
    }
    return hasTemporaryTail(name, kMediaIndexCacheName, kMediaIndexTempSuffix, 2);
}

std::size_t removeStaleWriterTemporaries(const std::string& dataFolder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dataFolder.c_str()), ::closedir);
    if (!folder) return 0;
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string_view name(entry->d_name);
        if (!isWriterTemporaryName(name)) continue;
        const std::string path = dataFolder + "/" + std::string(name);
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace jexo::desktop
