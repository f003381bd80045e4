#pragma once

// The media library feature: it publishes the library snapshot, searches it on
// the library's thread pool as the operator types (75 ms after the last key,
// at once for a combo change or a refresh), at most one search at a time,
// drops every result that no longer belongs to the newest request or
// snapshot, keeps the last 12 results (2 MiB by estimate) for going back, and
// shows up to 250 rows while keeping the selected song. It also schedules the
// common filename word cache (LibraryCommonCache.cpp) and runs the media
// preflight shown in the results' third column (LibraryPreflight.cpp).
//
// UI thread only. Background jobs capture immutable inputs and a generation,
// and come back through the UI dispatcher holding only a weak reference to
// the feature; every posted callback catches everything.

#include <QLabel>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/media/MediaPreflight.h"
#include "core/search/CommonFilenameWordCache.h"
#include "platform/qt/library/IndexingStatus.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/library/LibrarySearch.h"
#include "platform/qt/library/StartupLibraryLoad.h"
#include "platform/qt/system/Coroutines.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace jexo::desktop {

class DialogGate;
class EventSession;
class FilePicker;
class SearchResultsModel;
class SelectionIds;
class StatusSink;
class Timings;
class UiDispatcher;

inline constexpr std::size_t kSearchCacheMaxEntries = 12;
inline constexpr std::uint64_t kSearchCacheMaxBytes = 2097152;
inline constexpr std::int64_t kCommonCacheRetrySeconds = 30;
inline constexpr int kSearchDebounceMs = 75;

struct SearchCacheEntry {
    std::string query;
    std::int32_t field = 0;
    std::int32_t matchMode = 0;
    LibrarySnapshot snapshot;
    std::vector<SearchResultRow> rows;
    std::uint64_t estimatedBytes = 0;
};

struct CommonCacheStats {
    std::uint64_t words = 0;
    std::uint64_t songs = 0;
    std::uint64_t storageBytes = 0;
    std::uint64_t refs = 0;
    std::uint64_t buildMilliseconds = 0;
};

using CommonCacheRef = std::shared_ptr<const jexo::core::CommonFilenameWordCache>;

// What one preflight found, with one label per listed song.
struct PreflightSummary {
    std::uint64_t checked = 0;
    std::uint64_t issues = 0;
    bool hidden = false;
    std::unordered_map<std::uint32_t, QString> labels;
};

// The media check column's label of a problem the preflight found.
QString preflightLabel(jexo::core::PreflightStatus status);
// The preflight of `snapshot`; empty for none. Raises what the check raises.
PreflightSummary buildPreflightSummary(const LibrarySnapshot& snapshot);
// The preflight status text of a finished check.
QString preflightSummaryText(const PreflightSummary& summary);

// The window's controls the library answers and fills; each must be set and
// outlive the feature.
struct LibraryWidgets {
    QTableView* results = nullptr;
    QLineEdit* searchText = nullptr;
    QComboBox* searchField = nullptr;
    QComboBox* matchMode = nullptr;
    QPushButton* preflightButton = nullptr;
    QLabel* commonCacheStatus = nullptr;
    QLabel* preflightStatus = nullptr;
};

// What the library's flows (the start-up load, the folder change and the index
// rebuild) ask of the features above it; each must be set.
struct LibraryActions {
    // True while a performance plays, pauses or still loads.
    std::function<bool()> playbackActive;
    // Stops playback, so that nothing plays a song of a replaced library.
    std::function<void()> stopPlayback;
    // The music volume in force now; the event's when none can be read.
    std::function<double()> playingVolume;
    // A recovered event took the session's place: playback resumes its
    // current performance at `positionMs`.
    std::function<void(std::uint64_t positionMs)> rememberPosition;
    // Shows the event's music volume on the slider and puts it in force.
    std::function<void()> applyEventVolume;
    std::function<void()> saveSettings;
    // Shows the new library in the rotation (selecting `singerId`, the first
    // row when that singer is gone), queue, history and up-next lists. May
    // throw what the lists throw.
    std::function<void(std::uint32_t singerId)> refreshLists;
    // Opens the settings panel's media section.
    std::function<void()> openMediaSettings;
    std::function<void()> refreshMediaFolderSummary;
    // A message of the start-up load on the status line.
    std::function<void(const QString&)> showStartupLoadStatus;
    // True once the window has closed for good.
    std::function<bool()> isShutDown;
};

// What the library needs from outside; the pointers must be set and outlive
// the feature.
struct LibraryDeps {
    EventSession* session = nullptr;
    StatusSink* status = nullptr;
    Timings* timings = nullptr;
    // The one dialog that may be open; the folder change asks through it.
    DialogGate* dialogs = nullptr;
    // The selected singer, kept across a library change.
    SelectionIds* selection = nullptr;
    FilePicker* filePicker = nullptr;
    // The window the folder picker opens over.
    QWidget* pickerOwner = nullptr;
    // Carries background results to the UI thread; without one they are
    // dropped.
    UiDispatcher* dispatcher = nullptr;
    // Called on the worker thread just before a library job does its work;
    // may be empty.
    std::function<void(LibraryJob)> beforeLibraryJob;
    // The steady clock the word cache's failure pause is timed on; empty for
    // the system's.
    std::function<std::chrono::steady_clock::time_point()> steadyClock;
    // The common filename word limit in force (0 until the preferences give one).
    std::function<std::uint64_t()> wordLimit;
    LibraryWidgets widgets;
    IndexingWidgets indexing;
    LibraryActions actions;
};

class Library : public QObject {
    Q_OBJECT

  public:
    // Puts the results model into the results list and connects the search
    // box, the two combo boxes and the preflight button.
    explicit Library(LibraryDeps deps);
    ~Library() override;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // ---- Snapshot and search. ----
    // The published snapshot; null before the first.
    const LibrarySnapshot& snapshot() const { return librarySnapshot_; }
    // Publishes a copy of the event's library and resets everything that
    // belonged to the old snapshot: the result cache, a pending rerun, the
    // preflight, the running search (by generation) and the debounce; forces
    // a word-cache build and starts measuring the snapshot's files
    // (diagnosticsChanged when done). Never throws.
    void refreshSnapshot();
    // As refreshSnapshot, publishing `snapshot`, which must be a copy of the
    // event's library as it is now (or null for none).
    void publishSnapshot(LibrarySnapshot snapshot);
    // The published snapshot when it is a copy of the event's library as it
    // is now; otherwise publishes a fresh copy first. Null when that copy
    // fails. Never throws.
    LibrarySnapshot currentSnapshot();
    // A new search for the search box's text: shown at once from the result
    // cache when it holds it; otherwise the list waits (disabled, no
    // selection) and the search runs now (`immediate`) or 75 ms after the
    // last call.
    void requestSearch(bool immediate);
    // The timer a typed search waits on, precise so that it never ends before
    // the 75 ms; it runs only while one waits.
    const QTimer& searchDebounceTimer() const { return debounce_; }
    // The window closes for good: a search waiting for its 75 ms does not
    // start.
    void shutdown() noexcept { debounce_.stop(); }
    // Shows `rows`, selecting the remembered (or still selected) song when it
    // is among them, else the first row.
    void renderSearchResults(const std::vector<SearchResultRow>& rows);
    // The songs of the shown rows, top to bottom.
    const std::vector<std::uint32_t>& visibleSongIds() const { return visibleSongIds_; }
    // The song of the selected results row (the first row when none is
    // selected); 0 when there is none or the list waits for a newer search.
    std::uint32_t selectedSongId() const;
    // The song of the selected results row, with no fallback to the first
    // row; 0 when none is selected or the list waits for a newer search.
    std::uint32_t rowSelectedSongId() const;

    // ---- Common filename word cache. ----
    // Decides whether a word-cache build for the published snapshot and the
    // word limit is needed and posts its start. Unforced calls do nothing
    // during a failure pause or when that pair is already scheduled, built or
    // has failed.
    void scheduleCommonSearchCacheBuild(bool force);
    // The installed cache while it belongs to `snapshot`, else null.
    CommonCacheRef commonCacheFor(const LibrarySnapshot& snapshot) const;
    // The word cache's state as the settings panel shows it.
    const QString& commonCacheStatusText() const { return commonCacheStatusText_; }

    // ---- Media preflight. ----
    void startPreflight();
    // The preflight's state as the library panel shows it.
    const QString& preflightStatusText() const { return preflightStatusText_; }
    // The media check column's text for a song.
    QString preflightCellText(std::uint32_t songId) const;

    // ---- What the results list and the word cache are doing. ----
    // True while the shown rows answer the newest search.
    bool resultsCurrent() const { return resultsCurrent_; }
    // True while the shown rows answer the newest search and no search runs.
    bool searchSettled() const { return resultsCurrent_ && !searchRunning_; }
    // True while a search runs and a newer request waits for it to end.
    bool searchRerunPending() const { return searchRerunPending_; }
    // The kept results, least recently shown first, and their estimated
    // size.
    const std::vector<SearchCacheEntry>& searchResultCache() const { return searchResultCache_; }
    std::uint64_t searchResultCacheBytes() const { return searchResultCacheBytes_; }
    // Forgets the kept results, so that the next search runs.
    void forgetSearchResults() {
        searchResultCache_.clear();
        searchResultCacheBytes_ = 0;
    }
    // The installed word cache, whatever snapshot it belongs to; null for
    // none.
    const CommonCacheRef& commonCache() const { return commonCache_; }
    // True while a word cache for the published snapshot is installed.
    bool commonCacheReady() const { return commonCacheReady_; }
    // True while a word-cache build is scheduled or running.
    bool commonCacheBuildPending() const {
        return commonCacheBuildScheduled_ || commonCacheBuildRunning_;
    }
    // The hits and misses of the word caches retired so far.
    std::uint64_t retiredCommonCacheHits() const { return retiredCommonCacheHits_; }
    std::uint64_t retiredCommonCacheMisses() const { return retiredCommonCacheMisses_; }
    // The figures of the installed word cache (zeros and the song count of
    // the snapshot while none is) and the generation of its build.
    const CommonCacheStats& commonCacheStats() const { return commonCacheStats_; }
    std::uint64_t commonCacheGeneration() const { return commonCacheGeneration_; }
    // True once the preflight of the published snapshot has finished.
    bool preflightDone() const { return preflightDone_; }

    // ---- The indexing status; see IndexingStatus. ----
    void setIndexingStatus(const QString& text, bool visible, bool busy) {
        indexing_.set(text, visible, busy);
    }
    // The playback tick's library half: the running read's progress while a
    // media folder change runs and its read has started; nothing otherwise
    // or when nothing changed.
    void showIndexingProgress();
    // A library read starts: its progress counts from zero and shows.
    void resetIndexingProgress() { indexing_.resetProgress(); }
    const std::shared_ptr<IndexingProgressCounters>& indexingProgress() const {
        return indexing_.progress();
    }

    // ---- The media folder (StartupLibraryLoad.cpp, MediaFolderChange.cpp). ----
    // Fills an empty library from the preferred media folder in the
    // background, once after start-up.
    FireAndForget loadPreferredFolderAfterStartup();
    // The folder command: picks a folder and makes it the event's media
    // folder (or, while a recovered event waits for its media, reconnects
    // that event to it), replacing the library with the folder's songs.
    FireAndForget chooseFolder();
    // Reads the active media folder again, ignoring the media index cache,
    // and replaces the library with what it finds.
    FireAndForget rebuildIndex();
    // True while a start-up load, folder change or index rebuild runs.
    bool isBusy() const;

  signals:
    // The selected results row changed, or the rows did.
    void selectionChanged();
    // What the diagnostics report shows of the library changed.
    void diagnosticsChanged();

  private:
    // Starts the background search of the newest request, or marks a rerun
    // when one is in flight.
    FireAndForget runSongSearch();
    // The UI-thread end of a background search.
    void applySongSearchResults(std::uint64_t generation, LibrarySnapshot snapshot,
                                std::string query, std::int32_t field, std::int32_t matchMode,
                                std::vector<SearchResultRow> rows, std::string errorText);
    // Shows the cached rows of this query for the published snapshot and
    // makes them the most recent entry; false when none is cached.
    bool showCachedSearch(const std::string& query, std::int32_t field, std::int32_t matchMode);
    // "Song search failed: " and the reason on the status line. Never throws.
    void reportSearchFailure(const char* reason) noexcept;
    std::int32_t selectedSearchField() const;
    std::int32_t selectedMatchMode() const;
    std::string currentQuery() const;

    // Sizes the published snapshot's files on the pool, unless known.
    void measureSnapshotFileBytes();

    static void startCommonSearchCacheBuild(QPointer<Library> library);
    FireAndForget runCommonSearchCacheBuild();
    void applyCommonSearchCacheResult(std::uint64_t generation, LibrarySnapshot snapshot,
                                      std::uint64_t wordLimit, CommonCacheRef cache);
    void markCommonSearchCacheUnavailable();
    // Adds the installed cache's counters to the retired totals and frees it
    // off the UI thread.
    void retireCommonSearchCache();
    void setCommonCacheStatus(const QString& text);
    // The steady clock in nanoseconds since its epoch.
    std::int64_t steadyNowNanoseconds() const;

    FireAndForget runPreflightAsync(std::uint64_t generation, LibrarySnapshot snapshot);
    void applyPreflightResult(std::uint64_t generation, LibrarySnapshot snapshot,
                              PreflightSummary summary, QString errorText);
    void setPreflightStatus(const QString& text);
    void resetPreflight();

    // "Media library unchanged: " and the reason on the status line and as
    // the indexing status. Never throws.
    void reportLoadFailure(const char* reason) noexcept;
    // Shows that a read of `folder` has started, reads it in `mode` on the
    // library's reader thread, prepares it there against the library as it
    // is now, and continues on the UI thread with what it read. Nothing when
    // the UI thread takes no more work: the awaiting flow then goes on off
    // the UI thread and must end without touching anything. `scope` is the
    // awaiting flow's, told where the flow runs. Throws what showing the
    // start throws, before the read.
    Task<std::optional<ReadLibrary>> readInBackground(FolderChangeScope* scope, std::string folder,
                                                      jexo::core::MediaIndexLoadMode mode);
    // Clears undo and redo and shows the new library in the results and every
    // list. Throws what the lists throw.
    void refreshAfterChange(std::uint32_t singerId);
    // Ends a folder change or index rebuild that failed: `text` on the status
    // line and in the indexing status.
    void showFailure(const QString& text);

    // ---- State (UI thread). ----
    std::uint64_t searchGeneration_ = 0;
    bool searchRunning_ = false;
    bool searchRerunPending_ = false;
    // True while the shown rows answer the newest search.
    bool resultsCurrent_ = true;
    // The kept results, least recently shown first.
    std::vector<SearchCacheEntry> searchResultCache_;
    std::uint64_t searchResultCacheBytes_ = 0;

    CommonCacheRef commonCache_;
    std::weak_ptr<const LibrarySongs> commonCacheSnapshot_;
    std::weak_ptr<const LibrarySongs> scheduledBuildSnapshot_;
    std::uint64_t commonCacheGeneration_ = 0;
    std::uint64_t scheduledBuildWordLimit_ = 0;
    bool commonCacheReady_ = false;
    bool commonCacheBuildScheduled_ = false;
    bool commonCacheBuildRunning_ = false;
    std::int64_t commonCacheRetryNotBefore_ = 0;
    std::uint64_t retiredCommonCacheHits_ = 0;
    std::uint64_t retiredCommonCacheMisses_ = 0;
    CommonCacheStats commonCacheStats_;
    // The snapshot and word limit of the last build that returned no cache:
    // unforced scheduling tries that pair once more after the pause, then
    // leaves it alone.
    std::weak_ptr<const LibrarySongs> failedBuildSnapshot_;
    std::uint64_t failedBuildWordLimit_ = 0;
    // Builds of that pair that returned no cache in a row.
    std::uint32_t failedBuildAttempts_ = 0;

    std::uint64_t preflightGeneration_ = 0;
    bool preflightRunning_ = false;
    bool preflightDone_ = false;
    bool preflightIssuesHidden_ = false;
    std::unordered_map<std::uint32_t, QString> preflightLabels_;

    LibraryDeps deps_;
    LibraryWidgets& ui_ = deps_.widgets;
    QTimer debounce_;
    IndexingStatus indexing_;
    LibrarySnapshot librarySnapshot_;
    // The event library's revision that librarySnapshot_ copies.
    std::uint64_t librarySnapshotRevision_ = 0;
    std::uint32_t rememberedSongId_ = 0;
    std::vector<std::uint32_t> visibleSongIds_;
    QString commonCacheStatusText_ = QStringLiteral("Waiting for media index");
    QString preflightStatusText_ = QStringLiteral("Media preflight not checked");
    QMetaObject::Connection selectionChanged_;
    std::unique_ptr<SearchResultsModel> model_;
};

}  // namespace jexo::desktop
