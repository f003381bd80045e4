#include "platform/qt/store/recovery/RecoverySongFiles.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace jexo::desktop {
namespace {

// Every change to a folder's entries, to their contents and status, and to
// the folder itself.
constexpr std::uint32_t kWatchedChanges = IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE |
                                          IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                          IN_MOVE_SELF;

// Watches take from a budget the whole desktop session shares; past this
// many, songs are read afresh at every save instead.
constexpr std::size_t kMaxWatchedFolders = 4096;

// File systems whose every change is made by this machine's kernel, so that
// a watch hears of it: ext2 to ext4, XFS, Btrfs, tmpfs, F2FS, FAT, exFAT and
// the kernel's NTFS. Network and FUSE file systems are left out.
bool reportsEveryChange(const std::string& folder) {
    struct statfs status {};
    if (statfs(folder.c_str(), &status) != 0) return false;
    switch (static_cast<std::uint64_t>(status.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // XFS
        case 0x9123683E:  // Btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // F2FS
        case 0x4D44:      // FAT
        case 0x2011BAB0:  // exFAT
        case 0x7366746E:  // NTFS
            return true;
        default:
            return false;
    }
}

// An absolute path without empty, "." or ".." elements and without a
// trailing separator: one whose folders are its prefixes.
bool isPlainAbsolutePath(std::string_view path) {
    if (!isAbsolutePath(path) || path.size() == 1 || path.back() == '/') return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(start, end - start);
        if (element.empty() || element == "." || element == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string joinedPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace

RecoverySongFiles::~RecoverySongFiles() {
    if (inotify_ >= 0) close(inotify_);
}

void RecoverySongFiles::beginSave(const std::string& mediaFolder) {
    ++save_;
    root_.reset();
    takeChanges();
    if (mediaFolder != mediaFolder_) {
        forgetAll();
        mediaFolder_ = mediaFolder;
    }
    // Relative paths hang on the media folder's own path too; without an
    // absolute folder there are none.
    if (!mediaFolderWatched_) {
        mediaFolderWatched_ = !isAbsolutePath(mediaFolder_) || (isPlainAbsolutePath(mediaFolder_) &&
                                                                watchFolders(mediaFolder_, true));
    }
}

const RecoverySongFiles::SongFile& RecoverySongFiles::fileOf(const jexo::core::Song& song,
                                                             bool withStamp) {
    Entry& entry = entryOf(song);
    if (withStamp && !entry.stamped) {
        entry.file.stamp = readMediaStamp(entry.path);
        entry.stamped = true;
    }
    if (!entry.related) {
        // A song just read as a regular file needs no second status query.
        entry.file.relative = root().relativePathOf(entry.path, entry.file.stamp.has_value());
        entry.related = true;
    }
    return entry.file;
}

RecoverySongFiles::Entry& RecoverySongFiles::entryOf(const jexo::core::Song& song) {
    Entry& entry = song.id == 0 ? loose_ : entries_[song.id];
    if (entry.path == song.path && (entry.lasting || entry.save == save_)) return entry;
    entry = Entry{};
    entry.path = song.path;
    entry.save = save_;
    // The watches come before the file is read: a change after the read is
    // then heard of.
    entry.lasting = song.id != 0 && mediaFolderWatched_ && isPlainAbsolutePath(song.path) &&
                    watchFolders(song.path, false);
    if (entry.lasting) keptPaths_.insert(song.path);
    return entry;
}

MediaFolderRoot& RecoverySongFiles::root() {
    if (!root_) root_.emplace(mediaFolder_);
    return *root_;
}

bool RecoverySongFiles::watchFolders(std::string_view path, bool withPath) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        if (!watchFolder(std::string(slash == 0 ? std::string_view("/") : path.substr(0, slash)))) {
            return false;
        }
    }
    return !withPath || watchFolder(std::string(path));
}

bool RecoverySongFiles::watchFolder(const std::string& folder) {
    if (watchedFolders_.contains(folder)) return true;
    if (untrustedFolders_.contains(folder) || watchedFolders_.size() >= kMaxWatchedFolders) {
        return false;
    }
    if (inotify_ < 0) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A link is not followed: what it leads to could change unheard of.
    const int watch = inotify_ < 0 || !reportsEveryChange(folder)
                          ? -1
                          : inotify_add_watch(inotify_, folder.c_str(),
                                              kWatchedChanges | IN_ONLYDIR | IN_DONT_FOLLOW);
    // A folder met under two paths has one watch, whose reports name one.
    const auto [it, inserted] = watch < 0 ? std::pair(folderOfWatch_.end(), false)
                                          : folderOfWatch_.try_emplace(watch, folder);
    if (!inserted) {
        untrustedFolders_.insert(folder);
        return false;
    }
    watchedFolders_.insert(folder);
    return true;
}

void RecoverySongFiles::takeChanges() {
    if (inotify_ < 0) return;
    alignas(inotify_event) std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t length = read(inotify_, buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && errno == EAGAIN) return;
        if (length <= 0) {
            forgetAll();
            return;
        }
        for (ssize_t at = 0; at < length;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                forgetAll();
                return;
            }
            const auto folder = folderOfWatch_.find(event.wd);
            if (folder == folderOfWatch_.end()) continue;
            // A report on the folder itself: moved, removed, unmounted or
            // its status changed.
            if (event.len == 0 || name[0] == '\0') {
                forgetAll();
                return;
            }
            const std::string path = joinedPath(folder->second, name);
            if (keptPaths_.contains(path) || watchedFolders_.contains(path)) {
                forgetAll();
                return;
            }
        }
    }
}

void RecoverySongFiles::forgetAll() {
    // Closing drops every watch at once.
    if (inotify_ >= 0) close(inotify_);
    inotify_ = -1;
    mediaFolderWatched_ = false;
    folderOfWatch_.clear();
    watchedFolders_.clear();
    untrustedFolders_.clear();
    keptPaths_.clear();
    entries_.clear();
}

RecoverySongFiles& recoverySongFiles() {
    // Never destroyed: a save on the writer's thread may still run while the
    // process ends.
    static RecoverySongFiles* files = new RecoverySongFiles;
    return *files;
}

}  // namespace jexo::desktop
