#include "platform/qt/operator/LibrarySearchController.h"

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
#include "platform/qt/operator/LibraryBackground.h"
#include "platform/qt/operator/ListRowSync.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/operator/SearchResultsModel.h"
#include "platform/qt/system/Generation.h"
#include "platform/qt/system/UiDispatcher.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

const char* const kUnknownSearchFailure = "Unknown search failure";

// The columns share the list's width 2 : 2 : 1.4 : 3.
constexpr double kColumnWeights[] = {2.0, 2.0, 1.4, 3.0};

void applyColumnProportions(QTableView* view) {
    const int width = view->viewport()->width();
    double total = 0;
    for (const double weight : kColumnWeights) total += weight;
    for (int column = 0; column < SearchResultsModel::ColumnCount; ++column) {
        view->setColumnWidth(column, static_cast<int>(width * kColumnWeights[column] / total));
    }
}

// Keeps the results columns in their proportions whenever the list resizes.
class ColumnProportions : public QObject {
  public:
    explicit ColumnProportions(QTableView* view) : QObject(view), view_(view) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) applyColumnProportions(view_);
        return QObject::eventFilter(watched, event);
    }

  private:
    QTableView* view_;
};

}  // namespace

std::int64_t steadyNowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

LibrarySearchController::LibrarySearchController(MainWindow* window)
    : window_(window), model_(std::make_unique<SearchResultsModel>([this](std::uint32_t id) {
          return preflightCellText(id);
      })) {}

// The window's widgets outlive its members: the list lets go of the model
// before the model goes, and no selection change reaches the window then.
LibrarySearchController::~LibrarySearchController() {
    QObject::disconnect(selectionChanged_);
    if (view_) view_->setModel(nullptr);
    retireCommonSearchCache();
}

void LibrarySearchController::attach() {
    Ui::MainWindow& ui = window_->ui();
    QTableView* view = ui.libraryResultsList;
    view_ = view;
    view->setModel(model_.get());
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setTextElideMode(Qt::ElideRight);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->setStyleSheet(QStringLiteral("QTableView::item { padding: 0px 8px 0px 4px; }"));
    view->viewport()->installEventFilter(new ColumnProportions(view));
    selectionChanged_ =
        QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, window_,
                         [this] { window_->updateCommandAvailability(); });

    QObject::connect(ui.searchTextBox, &QLineEdit::textChanged, window_,
                     [this] { requestSongSearch(false); });
    QObject::connect(ui.searchFieldSelector, &QComboBox::currentIndexChanged, window_,
                     [this] { requestSongSearch(true); });
    QObject::connect(ui.matchModeSelector, &QComboBox::currentIndexChanged, window_,
                     [this] { requestSongSearch(true); });
    QObject::connect(ui.preflightButton, &QPushButton::clicked, window_,
                     [this] { startPreflight(); });
}

std::string LibrarySearchController::currentQuery() const {
    return jexo::core::normalizeSearchQuery(
        window_->ui().searchTextBox->text().toUtf8().toStdString());
}

std::int32_t LibrarySearchController::selectedSearchField() const {
    const int index = window_->ui().searchFieldSelector->currentIndex();
    return index == kFieldArtist || index == kFieldTitle ? index : kFieldFileName;
}

std::int32_t LibrarySearchController::selectedMatchMode() const {
    return window_->ui().matchModeSelector->currentIndex() == 1 ? kAnyToken : kEveryToken;
}

std::uint32_t LibrarySearchController::rowSelectedSongId() const {
    if (!resultsCurrent) return 0;
    return idOfSelectedRow(selectedRow(*window_->ui().libraryResultsList),
                           window_->visibleLibrarySongIds, false);
}

void LibrarySearchController::refreshLibrarySnapshot() {
    publishLibrarySnapshot(makeLibrarySnapshot(window_->session().model().songs()));
}

LibrarySnapshot LibrarySearchController::currentLibrarySnapshot() {
    if (!librarySnapshot ||
        librarySnapshotRevision != window_->session().model().libraryRevision()) {
        refreshLibrarySnapshot();
    }
    return librarySnapshot;
}

void LibrarySearchController::publishLibrarySnapshot(LibrarySnapshot snapshot) {
    LibrarySnapshot previous = std::exchange(librarySnapshot, std::move(snapshot));
    librarySnapshotRevision = window_->session().model().libraryRevision();
    searchResultCache.clear();
    searchResultCacheBytes = 0;
    // Freeing half a million songs would hold the UI thread about as long as
    // copying them did.
    jexo::desktop::releaseInBackground(std::move(previous));
    searchRerunPending = false;
    try {
        resetPreflight();
    } catch (...) {
        // A control that refuses its text keeps the old one; the rest goes on.
    }
    nextGeneration(searchGeneration);
    window_->searchDebounceTimer.stop();
    try {
        scheduleCommonSearchCacheBuild(true);
    } catch (...) {
        markCommonSearchCacheUnavailable();
    }
}

void LibrarySearchController::requestSongSearch(bool immediate) {
    nextGeneration(searchGeneration);
    searchRerunPending = false;
    const std::string query = currentQuery();
    if (showCachedSearch(query, selectedSearchField(), selectedMatchMode())) {
        window_->searchDebounceTimer.stop();
        return;
    }
    if (resultsCurrent) rememberedLibrarySongId = rowSelectedSongId();
    resultsCurrent = false;
    window_->ui().libraryResultsList->setEnabled(false);
    window_->updateCommandAvailability();
    window_->searchDebounceTimer.stop();
    if (immediate) {
        runSongSearch();
    } else {
        window_->searchDebounceTimer.start();
    }
}

FireAndForget LibrarySearchController::runSongSearch() {
    // Everything the background part needs is copied into this frame before
    // the hop: the controller may be gone when the search ends.
    QPointer<MainWindow> window(window_);
    UiDispatcher* dispatcher = window_->deps.dispatcher;
    std::function<void(LibraryJob)> hold = window_->deps.beforeLibraryJob;
    std::string query;
    std::int32_t field = kFieldFileName;
    std::int32_t matchMode = kEveryToken;
    std::uint64_t generation = 0;
    LibrarySnapshot snapshot;
    CommonCacheRef cache;
    try {
        if (!librarySnapshot && !window_->session().model().songs().empty())
            refreshLibrarySnapshot();
        query = currentQuery();
        field = selectedSearchField();
        matchMode = selectedMatchMode();
        if (showCachedSearch(query, field, matchMode)) {
            searchRerunPending = false;
            co_return;
        }
        if (searchRunning) {
            searchRerunPending = true;
            co_return;
        }
        searchRunning = true;
        searchRerunPending = false;
        generation = searchGeneration;
        snapshot = librarySnapshot;
        if (snapshot && field == kFieldFileName && matchMode == kEveryToken) {
            cache = commonCacheFor(snapshot);
        }
        if (!cache) scheduleCommonSearchCacheBuild(false);
    } catch (const std::exception& error) {
        searchRunning = false;
        reportSearchFailure(error.what());
        co_return;
    } catch (...) {
        searchRunning = false;
        reportSearchFailure(kUnknownSearchFailure);
        co_return;
    }

    co_await resumeBackground(libraryBackgroundPool());

    std::vector<SearchResultRow> rows;
    std::string errorText;
    try {
        if (hold) hold(LibraryJob::Search);
        rows = searchLibrarySnapshot(snapshot, query, field, matchMode, cache);
    } catch (const std::exception& error) {
        errorText = error.what();
    } catch (...) {
        errorText = kUnknownSearchFailure;
    }
    cache.reset();
    if (dispatcher == nullptr) co_return;
    dispatcher->tryEnqueue([window, generation, snapshot = std::move(snapshot),
                            query = std::move(query), field, matchMode, rows = std::move(rows),
                            errorText = std::move(errorText)]() mutable {
        if (!window) return;
        try {
            window->librarySearch.applySongSearchResults(generation, std::move(snapshot),
                                                         std::move(query), field, matchMode,
                                                         std::move(rows), std::move(errorText));
        } catch (const std::exception& error) {
            window->librarySearch.reportSearchFailure(error.what());
        } catch (...) {
            window->librarySearch.reportSearchFailure(kUnknownSearchFailure);
        }
    });
}

void LibrarySearchController::reportSearchFailure(const char* reason) noexcept {
    try {
        window_->setStatus(QStringLiteral("Song search failed: ") + QString::fromUtf8(reason));
    } catch (...) {
        // The status line itself failed; the search stays unanswered.
    }
}

void LibrarySearchController::applySongSearchResults(std::uint64_t generation,
                                                     LibrarySnapshot snapshot, std::string query,
                                                     std::int32_t field, std::int32_t matchMode,
                                                     std::vector<SearchResultRow> rows,
                                                     std::string errorText) {
    searchRunning = false;
    window_->refreshDiagnosticsReport();
    const bool stale = generation != searchGeneration || snapshot != librarySnapshot;
    if (stale) {
        // Dropped without a word: a newer request or library owns the list.
    } else if (!errorText.empty()) {
        renderSearchResults({});
        window_->setStatus(QStringLiteral("Song search failed: ") + QString::fromUtf8(errorText));
    } else {
        const std::uint64_t estimate = estimateSearchCacheEntryBytes(query, rows);
        const auto same = std::find_if(
            searchResultCache.begin(), searchResultCache.end(), [&](const SearchCacheEntry& entry) {
                return entry.query == query && entry.field == field &&
                       entry.matchMode == matchMode && entry.snapshot == snapshot;
            });
        if (same != searchResultCache.end()) {
            searchResultCacheBytes -= std::min(searchResultCacheBytes, same->estimatedBytes);
            searchResultCache.erase(same);
        }
        if (!snapshot || estimate > kSearchCacheMaxBytes) {
            renderSearchResults(rows);
        } else {
            while (!searchResultCache.empty() &&
                   (searchResultCache.size() >= kSearchCacheMaxEntries ||
                    estimate > kSearchCacheMaxBytes -
                                   std::min(searchResultCacheBytes, kSearchCacheMaxBytes))) {
                searchResultCacheBytes -=
                    std::min(searchResultCacheBytes, searchResultCache.front().estimatedBytes);
                searchResultCache.erase(searchResultCache.begin());
            }
            searchResultCacheBytes = saturatingAdd(searchResultCacheBytes, estimate);
            SearchCacheEntry entry;
            entry.query = std::move(query);
            entry.field = field;
            entry.matchMode = matchMode;
            entry.snapshot = std::move(snapshot);
            entry.rows = std::move(rows);
            entry.estimatedBytes = estimate;
            searchResultCache.push_back(std::move(entry));
            renderSearchResults(searchResultCache.back().rows);
        }
    }
    if (searchRerunPending) {
        searchRerunPending = false;
        runSongSearch();
    }
}

bool LibrarySearchController::showCachedSearch(const std::string& query, std::int32_t field,
                                               std::int32_t matchMode) {
    const auto found = std::find_if(
        searchResultCache.begin(), searchResultCache.end(), [&](const SearchCacheEntry& entry) {
            return entry.query == query && entry.field == field && entry.matchMode == matchMode &&
                   entry.snapshot == librarySnapshot;
        });
    if (found == searchResultCache.end()) return false;
    std::rotate(found, found + 1, searchResultCache.end());
    renderSearchResults(searchResultCache.back().rows);
    return true;
}

void LibrarySearchController::renderSearchResults(const std::vector<SearchResultRow>& rows) {
    const std::uint32_t songToSelect =
        resultsCurrent ? rowSelectedSongId() : rememberedLibrarySongId;
    std::vector<std::uint32_t> ids;
    ids.reserve(rows.size());
    int selectRow = -1;
    for (const SearchResultRow& row : rows) {
        if (selectRow < 0 && songToSelect != 0 && row.songId == songToSelect) {
            selectRow = static_cast<int>(ids.size());
        }
        ids.push_back(row.songId);
    }

    QTableView* view = window_->ui().libraryResultsList;
    model_->setRows(rows);
    resultsCurrent = true;
    rememberedLibrarySongId = 0;
    view->setEnabled(true);
    window_->visibleLibrarySongIds = std::move(ids);
    if (selectRow < 0 && !rows.empty()) selectRow = 0;
    if (selectRow >= 0) {
        view->setCurrentIndex(model_->index(selectRow, 0));
    }
    applyColumnProportions(view);
    window_->updateCommandAvailability();
}

}  // namespace jexo::desktop
