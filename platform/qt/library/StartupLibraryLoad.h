#pragma once

// The library read the library's flows share (the start-up load, the folder
// change and the index rebuild), and the preferred media folder.

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Records.h"
#include "core/event/EventModel.h"
#include "core/media/MediaIndex.h"
#include "platform/qt/library/IndexingStatus.h"
#include "platform/qt/library/LibrarySearch.h"

namespace jexo::desktop {

class EventSession;
class Library;

// Holds the session's folder-change-running flag for one library flow and
// clears it however the flow ends, as long as the library still exists (the
// session outlives it). A flow whose hand-back was refused ends on a worker
// thread while the application goes away; the flow sets onUiThread to false
// before it leaves the UI thread so that nothing is touched from there.
class FolderChangeScope {
  public:
    FolderChangeScope(QPointer<Library> library, EventSession& session);
    ~FolderChangeScope();
    FolderChangeScope(const FolderChangeScope&) = delete;
    FolderChangeScope& operator=(const FolderChangeScope&) = delete;

    bool onUiThread = true;

  private:
    QPointer<Library> library_;
    EventSession& session_;
};

// The result of one background read of a media folder.
struct MediaFolderLoadOutcome {
    std::vector<jexo::core::Song> songs;
    // True when the folder was scanned; false when the songs came from the
    // media index cache.
    bool scanned = false;
    // Empty on success; otherwise why the read failed (songs then empty).
    std::string errorText;
    // What a scan left out because it could not read or name it.
    jexo::core::MediaScanSkips skipped;
};

// What a read left out, for the end of its summary: "2 folders could not be
// read (first: /media/songs/lost+found)", "1 file could not be read
// (/media/songs/x.mp3)", "2 folders and 1 file could not be read (first:
// ...)"; empty when it left out nothing. Bytes of the path that are not UTF-8
// show as U+FFFD.
QString skippedEntriesText(const jexo::core::MediaScanSkips& skipped);

// Reads the songs of `folder`: through the media index cache at `cachePath`
// with `mode` and `progress`, or, without a cache path, by a plain scan that
// reports no progress. Never throws: a failure's text lands in errorText.
MediaFolderLoadOutcome loadMediaFolderSongs(const std::string& folder, const std::string& cachePath,
                                            jexo::core::MediaIndexLoadMode mode,
                                            const jexo::core::MediaIndexProgress& progress);

// A read library, numbered and indexed on the library's reader thread against the
// library as it was when the read started, with its search snapshot, which
// shares the numbered songs.
struct ReadLibrary {
    MediaFolderLoadOutcome outcome;
    // The number of songs the read gave, before the preparation merged any.
    std::size_t songCount = 0;
    // Without one the songs are in outcome.songs, to be installed on the UI
    // thread as they are.
    std::optional<jexo::core::PreparedLibrary> prepared;
    LibrarySnapshot snapshot;
};

// Numbers the read songs against the basis `hashedBasis` gives, a large
// library on a few threads side by side, shares them with a search snapshot
// and indexes them. Runs on the library's reader thread. A failure becomes the outcome's
// error.
void prepareReadLibrary(ReadLibrary& read,
                        const std::function<const jexo::core::LibraryBasis&()>& hashedBasis);

// Installs a read library on the UI thread: the prepared one with its search
// snapshot when nothing changed since its preparation, else the songs numbered
// again; the old library is freed on the library's pool. Throws what the
// model throws when the songs cannot be installed, with nothing changed.
void installReadLibrary(EventSession& session, Library& library, ReadLibrary& read);

// The media folder to load at start-up: the settings file's, else the local
// settings' "mediaFolder" string; empty when neither names one. Never throws.
std::string preferredMediaFolder();
// The same for a settings file already read, whose folder is given (empty
// when it names none or could not be read).
std::string preferredMediaFolder(const std::string& settingsFileFolder);

}  // namespace jexo::desktop
