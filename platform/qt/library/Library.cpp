/*
 * Runs the Library's song search off the UI thread against an immutable library snapshot and shows
 * the results in a table. Typing goes through a debounce timer and a combo change searches at
 * once. Both paths reach runSongSearch, which first tries a small most-recently-used result cache,
 * then runs searchLibrarySnapshot on the background pool and posts the rows back to
 * applySongSearchResults. A generation counter and the snapshot pointer mark a returning result
 * stale, and searchRunning_ with searchRerunPending_ keeps one search in flight, rerunning it once
 * with the latest inputs. publishSnapshot swaps in a new snapshot when the library revision moves
 * and clears everything tied to the old one.
 */
#include "platform/qt/library/Library.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/search/SongSearch.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/library/SearchResultsModel.h"
#include "platform/qt/system/Generation.h"
#include "platform/qt/system/RowSelection.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
namespace {

// The columns share the list's width 2 : 2 : 1.4 : 3.
constexpr double kColumnWeights[] = {2.0, 2.0, 1.4, 3.0};

// The weights sum to 8.4, so an 840 px viewport gives 200, 200, 140 and 300 px. Truncation can
// leave a few pixels unused.
void applyColumnProportions(QTableView* view) {
    const int width = view->viewport()->width();
    double total = 0;
    for (const double weight : kColumnWeights) total += weight;
    // kColumnWeights needs a weight for each of the model's columns.
    for (int column = 0; column < SearchResultsModel::ColumnCount; ++column) {
        view->setColumnWidth(column, static_cast<int>(width * kColumnWeights[column] / total));
    }
}

// Keeps the results columns in their proportions whenever the list resizes.
class ColumnProportions : public QObject {
  public:
    // Parented to the view, so Qt deletes the filter together with the table.
    explicit ColumnProportions(QTableView* view) : QObject(view), view_(view) {}

  protected:
    // Installed on the viewport, whose width is what the columns share. The event still goes on to
    // the viewport.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) applyColumnProportions(view_);
        return QObject::eventFilter(watched, event);
    }

  private:
    QTableView* view_;
};

}  // namespace

// A clock set in the deps replaces std::chrono::steady_clock.
std::int64_t Library::steadyNowNanoseconds() const {
    const std::chrono::steady_clock::time_point now =
        deps_.steadyClock ? deps_.steadyClock() : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
}

Library::Library(LibraryDeps deps)
    : deps_(std::move(deps)),
      indexing_(deps_.indexing,
                [session = deps_.session] { return !session->mediaFolder().empty(); }),
      model_(std::make_unique<SearchResultsModel>(
          [this](std::uint32_t id) { return preflightCellText(id); })) {
    // A coarse timer may fire up to 5% early: the search would run before the
    // typing has been still for its 75 ms.
    debounce_.setTimerType(Qt::PreciseTimer);
    debounce_.setInterval(kSearchDebounceMs);
    // The timer is stopped before the search, so one still period runs one search.
    connect(&debounce_, &QTimer::timeout, this, [this] {
        debounce_.stop();
        runSongSearch();
    });

    QTableView* view = ui_.results;
    view->setModel(model_.get());
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setTextElideMode(Qt::ElideRight);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->setStyleSheet(QStringLiteral("QTableView::item { padding: 0px 8px 0px 4px; }"));
    view->viewport()->installEventFilter(new ColumnProportions(view));
    // The connection is kept so the destructor can cut it before the model is detached.
    selectionChanged_ = connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged,
                                this, &Library::selectionChanged);

    // Typing waits for the debounce, while a change of field or match mode searches at once.
    connect(ui_.searchText, &QLineEdit::textChanged, this, [this] { requestSearch(false); });
    connect(ui_.searchField, &QComboBox::currentIndexChanged, this,
            [this] { requestSearch(true); });
    connect(ui_.matchMode, &QComboBox::currentIndexChanged, this, [this] { requestSearch(true); });
    connect(ui_.preflightButton, &QPushButton::clicked, this, [this] { startPreflight(); });
}

// The window's widgets outlive the feature: the list lets go of the model
// before the model goes, and no selection change reaches the feature then.
Library::~Library() {
    disconnect(selectionChanged_);
    ui_.results->setModel(nullptr);
    retireCommonSearchCache();
}

void Library::showIndexingProgress() {
    if (deps_.session->folderChangeRunning()) indexing_.showProgress();
}

std::string Library::currentQuery() const {
    return jexo::core::normalizeSearchQuery(ui_.searchText->text().toUtf8().toStdString());
}

std::int32_t Library::selectedSearchField() const {
    const int index = ui_.searchField->currentIndex();
    // Any other index, including -1 with no item, searches file names.
    return index == kFieldArtist || index == kFieldTitle ? index : kFieldFileName;
}

std::int32_t Library::selectedMatchMode() const {
    // Only the second entry selects any-token matching; every other index matches every token.
    return ui_.matchMode->currentIndex() == 1 ? kAnyToken : kEveryToken;
}

std::uint32_t Library::selectedSongId() const {
    // While a search is pending the list shows old rows, so no song counts as selected. The two
    // getters differ only in the last argument they pass to idOfSelectedRow.
    if (!resultsCurrent_) return 0;
    return idOfSelectedRow(selectedRow(*ui_.results), visibleSongIds_, true);
}

std::uint32_t Library::rowSelectedSongId() const {
    if (!resultsCurrent_) return 0;
    return idOfSelectedRow(selectedRow(*ui_.results), visibleSongIds_, false);
}

void Library::refreshSnapshot() {
    publishSnapshot(shareLibrarySnapshot(deps_.session->model().sharedSongs()));
}

LibrarySnapshot Library::currentSnapshot() {
    // A snapshot is built on first use and again whenever the library's revision has moved since
    // the last publish.
    if (!librarySnapshot_ || librarySnapshotRevision_ != deps_.session->model().libraryRevision()) {
        refreshSnapshot();
    }
    return librarySnapshot_;
}

void Library::publishSnapshot(LibrarySnapshot snapshot) {
    LibrarySnapshot previous = std::exchange(librarySnapshot_, std::move(snapshot));
    librarySnapshotRevision_ = deps_.session->model().libraryRevision();
    // Cached results belong to the old snapshot and could never match again.
    searchResultCache_.clear();
    searchResultCacheBytes_ = 0;
    // Freeing half a million songs would hold the UI thread about as long as
    // copying them did.
    jexo::desktop::releaseInBackground(std::move(previous));
    // Bumping the generation makes a search still in flight come back stale. searchRunning_ stays
    // set until it does, so a new search then queues behind it as a rerun.
    searchRerunPending_ = false;
    resetPreflight();
    nextGeneration(searchGeneration_);
    debounce_.stop();
    scheduleCommonSearchCacheBuild(true);
    measureSnapshotFileBytes();
}

void Library::measureSnapshotFileBytes() {
    // Returns without work when there is no snapshot or when fileBytes() already has a value.
    if (!librarySnapshot_ || librarySnapshot_->fileBytes()) return;
    QPointer<Library> library(this);
    UiDispatcher* dispatcher = deps_.dispatcher;
    std::function<void(LibraryJob)> hold = deps_.beforeLibraryJob;
    // Weak: a snapshot replaced before its turn is not sized at all.
    std::weak_ptr<const LibrarySongs> weak = librarySnapshot_;
    libraryBackgroundPool()->start([library, dispatcher, hold, weak] {
        try {
            if (hold) hold(LibraryJob::FileSizes);
            if (const LibrarySnapshot snapshot = weak.lock()) snapshot->measureFileBytes();
        } catch (...) {
            // Nothing may leave a pool thread; the report goes on showing the
            // size as not yet known.
            return;
        }
        if (dispatcher == nullptr) return;
        // The report is refreshed on the UI thread, and only if the Library still exists.
        dispatcher->tryEnqueue([library] {
            if (library) emit library->diagnosticsChanged();
        });
    });
}

void Library::requestSearch(bool immediate) {
    // Any search still running becomes stale from here on, including one that a cache hit below
    // answers instead.
    nextGeneration(searchGeneration_);
    searchRerunPending_ = false;
    const std::string query = currentQuery();
    if (showCachedSearch(query, selectedSearchField(), selectedMatchMode())) {
        debounce_.stop();
        return;
    }
    // Only the first invalidation remembers the selection, so several keystrokes inside one
    // debounce keep the row selected before the first.
    if (resultsCurrent_) rememberedSongId_ = rowSelectedSongId();
    resultsCurrent_ = false;
    ui_.results->setEnabled(false);
    emit selectionChanged();
    debounce_.stop();
    if (immediate) {
        runSongSearch();
    } else {
        debounce_.start();
    }
}

FireAndForget Library::runSongSearch() {
    // Everything the background part needs is copied into this frame before
    // the hop: the controller may be gone when the search ends.
    QPointer<Library> library(this);
    UiDispatcher* dispatcher = deps_.dispatcher;
    std::function<void(LibraryJob)> hold = deps_.beforeLibraryJob;
    std::string query;
    std::int32_t field = kFieldFileName;
    std::int32_t matchMode = kEveryToken;
    std::uint64_t generation = 0;
    LibrarySnapshot snapshot;
    CommonCacheRef cache;
    try {
        // The snapshot is made lazily here when the library has songs but none was published yet.
        if (!librarySnapshot_ && !deps_.session->model().songs().empty()) refreshSnapshot();
        query = currentQuery();
        field = selectedSearchField();
        matchMode = selectedMatchMode();
        // The inputs may have changed while the debounce waited, and an answer may already be
        // cached.
        if (showCachedSearch(query, field, matchMode)) {
            searchRerunPending_ = false;
            co_return;
        }
        // One search at a time: this search is left for applySongSearchResults to rerun with
        // whatever inputs it then finds.
        if (searchRunning_) {
            searchRerunPending_ = true;
            co_return;
        }
        searchRunning_ = true;
        searchRerunPending_ = false;
        generation = searchGeneration_;
        snapshot = librarySnapshot_;
        // The common cache serves only file-name searches that match every token.
        if (snapshot && field == kFieldFileName && matchMode == kEveryToken) {
            cache = commonCacheFor(snapshot);
        }
        if (!cache) scheduleCommonSearchCacheBuild(false);
    } catch (const std::exception& error) {
        searchRunning_ = false;
        reportSearchFailure(error.what());
        co_return;
    }

    // From here on the code runs on a pool thread and uses only the copies made above.
    co_await resumeBackground(libraryBackgroundPool());

    std::vector<SearchResultRow> rows;
    std::string errorText;
    try {
        if (hold) hold(LibraryJob::Search);
        rows = searchLibrarySnapshot(snapshot, query, field, matchMode, cache);
    } catch (const std::exception& error) {
        errorText = error.what();
    }
    cache.reset();
    if (dispatcher == nullptr) co_return;
    // The rows go back to the UI thread by move, and are dropped if the Library is gone.
    dispatcher->tryEnqueue([library, generation, snapshot = std::move(snapshot),
                            query = std::move(query), field, matchMode, rows = std::move(rows),
                            errorText = std::move(errorText)]() mutable {
        if (!library) return;
        try {
            library->applySongSearchResults(generation, std::move(snapshot), std::move(query),
                                            field, matchMode, std::move(rows),
                                            std::move(errorText));
        } catch (const std::exception& error) {
            library->reportSearchFailure(error.what());
        }
    });
}

void Library::reportSearchFailure(const char* reason) noexcept {
    deps_.status->setStatus(QStringLiteral("Song search failed: ") + QString::fromUtf8(reason));
}

void Library::applySongSearchResults(std::uint64_t generation, LibrarySnapshot snapshot,
                                     std::string query, std::int32_t field, std::int32_t matchMode,
                                     std::vector<SearchResultRow> rows, std::string errorText) {
    searchRunning_ = false;
    // Example: a request made while this search ran bumped searchGeneration_, so these rows
    // describe an outdated query.
    const bool stale = generation != searchGeneration_ || snapshot != librarySnapshot_;
    if (stale) {
        // Dropped without a word: a newer request or library owns the list.
    } else if (!errorText.empty()) {
        renderSearchResults({});
        deps_.status->setStatus(QStringLiteral("Song search failed: ") +
                                QString::fromUtf8(errorText));
    } else {
        const std::uint64_t estimate = estimateSearchCacheEntryBytes(query, rows);
        const auto same = std::find_if(searchResultCache_.begin(), searchResultCache_.end(),
                                       [&](const SearchCacheEntry& entry) {
                                           return entry.query == query && entry.field == field &&
                                                  entry.matchMode == matchMode &&
                                                  entry.snapshot == snapshot;
                                       });
        // The same key may already be cached from an earlier run; its entry is replaced, not
        // duplicated.
        if (same != searchResultCache_.end()) {
            searchResultCacheBytes_ -= std::min(searchResultCacheBytes_, same->estimatedBytes);
            searchResultCache_.erase(same);
        }
        // A result larger than the whole byte budget, or one without a snapshot, is shown but not
        // cached.
        if (!snapshot || estimate > kSearchCacheMaxBytes) {
            renderSearchResults(rows);
        } else {
            // Evicts from the front, the least recently used, until the entry count is below the
            // limit and the estimate fits the remaining budget. The std::min keeps that budget
            // from wrapping below zero.
            while (!searchResultCache_.empty() &&
                   (searchResultCache_.size() >= kSearchCacheMaxEntries ||
                    estimate > kSearchCacheMaxBytes -
                                   std::min(searchResultCacheBytes_, kSearchCacheMaxBytes))) {
                searchResultCacheBytes_ -=
                    std::min(searchResultCacheBytes_, searchResultCache_.front().estimatedBytes);
                searchResultCache_.erase(searchResultCache_.begin());
            }
            searchResultCacheBytes_ = saturatingAdd(searchResultCacheBytes_, estimate);
            SearchCacheEntry entry;
            entry.query = std::move(query);
            entry.field = field;
            entry.matchMode = matchMode;
            entry.snapshot = std::move(snapshot);
            entry.rows = std::move(rows);
            entry.estimatedBytes = estimate;
            searchResultCache_.push_back(std::move(entry));
            // Rendered from the cached copy, because the rows were moved into the entry.
            renderSearchResults(searchResultCache_.back().rows);
        }
    }
    emit diagnosticsChanged();
    // The rerun happens only after this result is applied, so its inputs are the latest ones.
    if (searchRerunPending_) {
        searchRerunPending_ = false;
        runSongSearch();
    }
}

bool Library::showCachedSearch(const std::string& query, std::int32_t field,
                               std::int32_t matchMode) {
    const auto found = std::find_if(
        searchResultCache_.begin(), searchResultCache_.end(), [&](const SearchCacheEntry& entry) {
            return entry.query == query && entry.field == field && entry.matchMode == matchMode &&
                   entry.snapshot == librarySnapshot_;
        });
    if (found == searchResultCache_.end()) return false;
    // A hit moves to the back so it is evicted last: hitting a in [a, b, c] gives [b, c, a].
    std::rotate(found, found + 1, searchResultCache_.end());
    renderSearchResults(searchResultCache_.back().rows);
    return true;
}

void Library::renderSearchResults(const std::vector<SearchResultRow>& rows) {
    // A live list keeps its current selection; after requestSearch disabled it, the id remembered
    // there is reselected.
    const std::uint32_t songToSelect = resultsCurrent_ ? rowSelectedSongId() : rememberedSongId_;
    std::vector<std::uint32_t> ids;
    ids.reserve(rows.size());
    int selectRow = -1;
    for (const SearchResultRow& row : rows) {
        // The first row holding that song is chosen.
        if (selectRow < 0 && songToSelect != 0 && row.songId == songToSelect) {
            selectRow = static_cast<int>(ids.size());
        }
        ids.push_back(row.songId);
    }

    QTableView* view = ui_.results;
    // The same rows again (a tool's operation asks for the search again
    // without changing the library) leave the list as it is: no reset, so
    // the selection and the scroll position stay and nothing is copied.
    if (model_->rows() != rows) model_->setRows(rows);
    resultsCurrent_ = true;
    rememberedSongId_ = 0;
    view->setEnabled(true);
    visibleSongIds_ = std::move(ids);
    // When the song is not among the new rows, the first row is selected instead.
    if (selectRow < 0 && !rows.empty()) selectRow = 0;
    if (selectRow >= 0) {
        view->setCurrentIndex(model_->index(selectRow, 0));
    }
    // Widths are reset here because a new model or reset rows can leave the columns out of their
    // proportions.
    applyColumnProportions(view);
    emit selectionChanged();
}

}  // namespace jexo::desktop
