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
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/media/MediaPreflight.h"
#include "core/search/CommonFilenameWordCache.h"
#include "platform/qt/library/IndexingStatus.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/library/LibrarySearch.h"
#include "platform/qt/system/Coroutines.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace jexo::desktop {

class EventSession;
class SearchResultsModel;
class StatusSink;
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

// The steady clock in nanoseconds since its epoch.
std::int64_t steadyNowNanoseconds();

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

// What the library needs from outside; the pointers must be set and outlive
// the feature.
struct LibraryDeps {
    EventSession* session = nullptr;
    StatusSink* status = nullptr;
    // Carries background results to the UI thread; without one they are
    // dropped.
    UiDispatcher* dispatcher = nullptr;
    // Called on the worker thread just before a library job does its work;
    // may be empty.
    std::function<void(LibraryJob)> beforeLibraryJob;
    // The common filename word limit in force (0 until the preferences give one).
    std::function<std::uint64_t()> wordLimit;
    LibraryWidgets widgets;
    IndexingWidgets indexing;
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
    // a word-cache build. Never throws.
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
    // The timer a typed search waits on; it runs only while one waits.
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

    // ---- State (UI thread), read by the diagnostics and the tests. ----
    std::uint64_t searchGeneration = 0;
    bool searchRunning = false;
    bool searchRerunPending = false;
    // True while the shown rows answer the newest search.
    bool resultsCurrent = true;
    // The kept results, least recently shown first.
    std::vector<SearchCacheEntry> searchResultCache;
    std::uint64_t searchResultCacheBytes = 0;

    CommonCacheRef commonCache;
    std::weak_ptr<const LibrarySongs> commonCacheSnapshot;
    std::weak_ptr<const LibrarySongs> scheduledBuildSnapshot;
    std::uint64_t commonCacheGeneration = 0;
    std::uint64_t scheduledBuildWordLimit = 0;
    bool commonCacheReady = false;
    bool commonCacheBuildScheduled = false;
    bool commonCacheBuildRunning = false;
    std::int64_t commonCacheRetryNotBefore = 0;
    std::uint64_t retiredCommonCacheHits = 0;
    std::uint64_t retiredCommonCacheMisses = 0;
    CommonCacheStats commonCacheStats;
    // The snapshot and word limit of the last build that returned no cache:
    // unforced scheduling tries that pair once more after the pause, then
    // leaves it alone.
    std::weak_ptr<const LibrarySongs> failedBuildSnapshot;
    std::uint64_t failedBuildWordLimit = 0;
    // Builds of that pair that returned no cache in a row.
    std::uint32_t failedBuildAttempts = 0;

    std::uint64_t preflightGeneration = 0;
    bool preflightRunning = false;
    bool preflightDone = false;
    bool preflightIssuesHidden = false;
    std::unordered_map<std::uint32_t, QString> preflightLabels;

    // ---- The indexing status; see IndexingStatus. ----
    void setIndexingStatus(const QString& text, bool visible, bool busy) {
        indexing_.set(text, visible, busy);
    }
    // The playback tick's library half: the running read's progress while a
    // media folder change runs; nothing otherwise or when nothing changed.
    void showIndexingProgress();
    void resetIndexingProgress() { indexing_.resetProgress(); }
    const std::shared_ptr<IndexingProgressCounters>& indexingProgress() const {
        return indexing_.progress();
    }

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

    static void startCommonSearchCacheBuild(QPointer<Library> library);
    FireAndForget runCommonSearchCacheBuild();
    void applyCommonSearchCacheResult(std::uint64_t generation, LibrarySnapshot snapshot,
                                      std::uint64_t wordLimit, CommonCacheRef cache);
    void markCommonSearchCacheUnavailable();
    // Adds the installed cache's counters to the retired totals and frees it
    // off the UI thread.
    void retireCommonSearchCache();
    void setCommonCacheStatus(const QString& text);

    FireAndForget runPreflightAsync(std::uint64_t generation, LibrarySnapshot snapshot);
    void applyPreflightResult(std::uint64_t generation, LibrarySnapshot snapshot,
                              PreflightSummary summary, QString errorText);
    void setPreflightStatus(const QString& text);
    void resetPreflight();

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
