#pragma once

// What a recovery save writes of each song's file, kept from one save to the
// next: its media stamp and its path relative to the media folder. Reading
// them costs a file status per song and per folder, which at thousands of
// queued songs outweighs the rest of the document; most saves follow an
// operator action that changed no file.
//
// A song's answers are kept only while the kernel reports every change that
// could alter them: each folder on the song's path, and on the media folder's,
// is watched (inotify) for changes to its entries and to itself, and a change
// to a watched song or folder, or a lost report, forgets everything kept. A
// song whose folders cannot all be watched (a symbolic link among them, a file
// system whose changes may come from elsewhere, such as a network share, or no
// watch left) is read afresh at every save, as is a song with id 0. Within
// one save a song is read at most once, whatever happens on disk meanwhile.
//
// One object serves every save of the process (recoverySongFiles()); a save
// holds it for its whole document.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/base/Records.h"
#include "platform/qt/store/recovery/RecoveryFormat.h"

namespace jexo::desktop {

class RecoverySongFiles {
  public:
    RecoverySongFiles() = default;
    RecoverySongFiles(const RecoverySongFiles&) = delete;
    RecoverySongFiles& operator=(const RecoverySongFiles&) = delete;
    ~RecoverySongFiles();

    // Held by a save while it builds its document.
    std::mutex& mutex() { return mutex_; }

    // Begins a save against `mediaFolder` (UTF-8, empty for none): takes in
    // the changes reported since the last save, and forgets everything when
    // the folder is another one.
    void beginSave(const std::string& mediaFolder);

    // What a save writes of one song's file.
    struct SongFile {
        // readMediaStamp of the file; read only when asked for.
        std::optional<MediaStamp> stamp;
        // relativePathUnderRoot(mediaFolder, path).
        std::string relative;
    };
    // The song's file, with its stamp when `withStamp`. Valid until the next
    // call.
    const SongFile& fileOf(const jexo::core::Song& song, bool withStamp);

  private:
    struct Entry {
        std::string path;
        // Kept across saves; else valid only within save number `save`.
        bool lasting = false;
        std::uint64_t save = 0;
        bool stamped = false;
        bool related = false;
        SongFile file;
    };

    Entry& entryOf(const jexo::core::Song& song);
    MediaFolderRoot& root();
    // Watches every folder from the root down to `path`'s own folder, and
    // `path` too when `withPath`; false when one cannot be watched.
    bool watchFolders(std::string_view path, bool withPath);
    bool watchFolder(const std::string& folder);
    void takeChanges();
    void forgetAll();

    std::mutex mutex_;
    int inotify_ = -1;
    std::uint64_t save_ = 0;
    std::string mediaFolder_;
    bool mediaFolderWatched_ = false;
    std::optional<MediaFolderRoot> root_;
    std::unordered_map<int, std::string> folderOfWatch_;
    std::unordered_set<std::string> watchedFolders_;
    std::unordered_set<std::string> untrustedFolders_;
    // Every song path ever kept since everything was last forgotten.
    std::unordered_set<std::string> keptPaths_;
    std::unordered_map<std::uint32_t, Entry> entries_;
    // A song with id 0.
    Entry loose_;
};

// The process's one RecoverySongFiles.
RecoverySongFiles& recoverySongFiles();

}  // namespace jexo::desktop
