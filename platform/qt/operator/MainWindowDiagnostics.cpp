// The window's side of the diagnostics report: it reads the live values of
// the features into one record and shows the texts built from it.

#include <QLabel>
#include <QPlainTextEdit>

#include "core/base/Records.h"
#include "platform/qt/diagnostics/DiagnosticsReportText.h"
#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/lists/ListRowTexts.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_DiagnosticsPanel.h"
#include "ui_MainWindow.h"
#include "ui_OperatorPanel.h"

namespace jexo::desktop {
namespace {

// Leaves an unchanged text alone: the tick refreshes every second and the
// operator may be selecting in it.
void showText(QPlainTextEdit& edit, const QString& text) {
    if (edit.toPlainText() != text) edit.setPlainText(text);
}

}  // namespace

DiagnosticsFacts MainWindow::diagnosticsFacts() {
    DiagnosticsFacts facts;
    facts.enabled = timings_.enabled();
    if (!facts.enabled) return facts;
    if (!machineFacts_) machineFacts_ = readMachineFacts();
    facts.machine = *machineFacts_;
    const jexo::core::EventModel& model = session_.model();
    facts.mediaFolder = session_.mediaFolder();
    facts.disk = queryDiskUsage(facts.mediaFolder);
    facts.librarySongs = model.songs().size();
    const LibrarySnapshot& snapshot = library_->snapshot();
    // Before the first snapshot of a recovered library its size is not known yet.
    if (snapshot) {
        facts.libraryFileBytes = snapshot->fileBytes();
    } else if (model.songs().empty()) {
        facts.libraryFileBytes = 0;
    }
    facts.publishedItems = {library_->visibleSongIds().size(), kMaxPublishedSearchResults};
    facts.preflightStatus = library_->preflightStatusText();
    facts.singers = {model.singers().size(), jexo::core::kMaxSingers};
    facts.queueEntries = {model.queue().size(), jexo::core::kMaxQueueEntries};
    facts.historyEntries = {model.history().size(), jexo::core::kMaxHistoryEntries};
    facts.historyViewMax = kHistoryViewLimit;
    facts.remoteRequests = {remoteQueue_->requestLog().size(), kRemoteRequestLogLimit};

    CommonCacheFacts& cache = facts.commonCache;
    const CommonCacheStats& stats = library_->commonCacheStats();
    cache.status = library_->commonCacheStatusText();
    cache.wordLimit = preferences().commonFilenameWordLimit;
    cache.words = stats.words;
    cache.songs = stats.songs;
    cache.storageBytes = stats.storageBytes;
    cache.refs = stats.refs;
    cache.buildMilliseconds = static_cast<std::int64_t>(stats.buildMilliseconds);
    cache.ready = library_->commonCacheReady();
    cache.generation = library_->commonCacheGeneration();
    cache.retiredHits = library_->retiredCommonCacheHits();
    cache.retiredMisses = library_->retiredCommonCacheMisses();
    if (const CommonCacheRef& installed = library_->commonCache()) {
        cache.installedHits = installed->hits.load();
        cache.installedMisses = installed->misses.load();
    }
    facts.searchCacheEntries = {library_->searchResultCache().size(), kSearchCacheMaxEntries};
    facts.searchCacheBytes = {library_->searchResultCacheBytes(), kSearchCacheMaxBytes};
    facts.fillerTracks = static_cast<std::uint64_t>(fillerTunes_->state().currentTracks.size());

    const jexo::core::OperatorHistory& history = session_.history();
    facts.history = {history.undoCount(),
                     history.redoCount(),
                     session_.undoRecords().size(),
                     session_.redoRecords().size(),
                     jexo::core::kMaxOperatorUndoEntries,
                     history.deltaBytes(),
                     history.residentBytes()};
    facts.timings = &timings_.points();
    return facts;
}

void MainWindow::refreshDiagnosticsReport() {
    const DiagnosticsTexts texts = buildDiagnosticsTexts(diagnosticsFacts());
    ui_->operatorPanel->ui().panelCommonCacheText->setText(texts.cacheLine);
    // An overlay not built yet is filled when its opening builds it.
    if (!ui_->diagnosticsOverlay->isBuilt()) return;
    Ui::DiagnosticsPanel& panel = ui_->diagnosticsOverlay->ui();
    showText(*panel.diagnosticsReportText, texts.systemReport);
    panel.diagnosticsCacheText->setText(texts.cacheLine);
    panel.diagnosticsTimelineText->setText(texts.timelineLine);
    showText(*panel.diagnosticsTimingText, texts.timingTable);
}

}  // namespace jexo::desktop
