// The media preflight column: checks every song of the published snapshot on
// the library's thread pool and labels the results rows with what it found.

#include <QLabel>

#include "core/media/MediaPreflight.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/library/Library.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/system/Generation.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
// Turns a core preflight status into the short text of a results cell. Any status not listed here,
// a clean one included, reads "OK".
QString preflightLabel(jexo::core::PreflightStatus status) {
    switch (status) {
        case jexo::core::PreflightStatus::MissingMedia:
            return QStringLiteral("Missing media");
        case jexo::core::PreflightStatus::UnreadableMedia:
            return QStringLiteral("Unreadable media");
        case jexo::core::PreflightStatus::MissingCdg:
            return QStringLiteral("Missing CDG");
        case jexo::core::PreflightStatus::UnreadableCdg:
            return QStringLiteral("Unreadable CDG");
        default:
            return QStringLiteral("OK");
    }
}

// Runs the core check over the snapshot's songs on the calling thread and reshapes its report for
// the column. A null snapshot gives a default summary. The check touches files, so the caller runs
// it on the background pool.
PreflightSummary buildPreflightSummary(const LibrarySnapshot& snapshot) {
    PreflightSummary summary;
    if (!snapshot) return summary;
    const jexo::core::PreflightReport report = jexo::core::preflightSongs(snapshot->songs());
    summary.checked = report.songsChecked;
    summary.issues = report.issuesListed;
    summary.hidden = report.moreIssues;
    summary.labels.reserve(report.issues.size());
    for (const jexo::core::PreflightIssue& issue : report.issues) {
        // try_emplace keeps the first label for a song. A song the report lists twice, such as one
        // with both bad media and a bad CDG, shows only the problem listed first.
        summary.labels.try_emplace(issue.songId, preflightLabel(issue.status));
    }
    return summary;
}

QString preflightSummaryText(const PreflightSummary& summary) {
    if (summary.issues == 0) {
        // Zero issues over 40 songs gives "Preflight OK · 40 songs checked".
        return QStringLiteral("Preflight OK \u00b7 %1 songs checked").arg(summary.checked);
    }
    // The second argument adds the plural: 1 issue gives "1 issue", 3 give "3 issues".
    QString text = QStringLiteral("Preflight found %1 issue%2 across %3 songs")
                       .arg(summary.issues)
                       .arg(summary.issues == 1 ? QString() : QStringLiteral("s"))
                       .arg(summary.checked);
    // With hidden set, the report had more problems than it listed, so the count shown is only
    // those listed.
    if (summary.hidden) text += QStringLiteral(" \u00b7 additional issues hidden");
    return text;
}

// The text is kept in preflightStatusText_ as well as shown in the label.
void Library::setPreflightStatus(const QString& text) {
    preflightStatusText_ = text;
    ui_.preflightStatus->setText(text);
}

// Advancing the generation makes a check still running fail the test in applyPreflightResult, so
// its late result is dropped.
void Library::resetPreflight() {
    nextGeneration(preflightGeneration_);
    preflightRunning_ = false;
    preflightDone_ = false;
    preflightIssuesHidden_ = false;
    preflightLabels_.clear();
    setPreflightStatus(QStringLiteral("Media preflight not checked"));
}

void Library::startPreflight() {
    // Publishes a snapshot first when none exists but the model has songs, so the check sees the
    // current library.
    if (!librarySnapshot_ && !deps_.session->model().songs().empty()) refreshSnapshot();
    // The new generation supersedes any earlier run that has not reported yet.
    const std::uint64_t generation = nextGeneration(preflightGeneration_);
    LibrarySnapshot snapshot = librarySnapshot_;
    preflightRunning_ = true;
    preflightDone_ = false;
    preflightIssuesHidden_ = false;
    preflightLabels_.clear();
    setPreflightStatus(QStringLiteral("Checking media files..."));
    deps_.status->setStatus(QStringLiteral("Library media preflight started."));
    // Searching again makes the visible rows show "Checking" while the run is marked running.
    requestSearch(true);
    // A missing or empty library finishes at once as done, with no labels and nothing hidden, so
    // any cell would read "OK".
    if (!snapshot || snapshot->songs().empty()) {
        preflightRunning_ = false;
        preflightDone_ = true;
        setPreflightStatus(QStringLiteral("No songs to preflight"));
        requestSearch(true);
        return;
    }
    runPreflightAsync(generation, std::move(snapshot));
}

// The library pointer, dispatcher and hook are taken on the UI thread before the hop, because the
// Library may be destroyed while the check runs. The QPointer then reads null instead of dangling.
FireAndForget Library::runPreflightAsync(std::uint64_t generation, LibrarySnapshot snapshot) {
    QPointer<Library> library(this);
    UiDispatcher* dispatcher = deps_.dispatcher;
    std::function<void(LibraryJob)> hold = deps_.beforeLibraryJob;

    co_await resumeBackground(libraryBackgroundPool());

    PreflightSummary summary;
    QString errorText;
    try {
        // When a hook is set, it runs first on the background thread and is told which kind of job
        // this is.
        if (hold) hold(LibraryJob::Preflight);
        summary = buildPreflightSummary(snapshot);
    } catch (const std::exception& error) {
        errorText =
            QStringLiteral("Library media preflight failed: ") + QString::fromUtf8(error.what());
    }
    // Without a dispatcher the result has no way back to the UI thread and is dropped.
    if (dispatcher == nullptr) co_return;
    // The snapshot travels with the result so that applyPreflightResult can tell whether the
    // library was replaced in the meantime.
    dispatcher->tryEnqueue([library, generation, snapshot = std::move(snapshot),
                            summary = std::move(summary),
                            errorText = std::move(errorText)]() mutable {
        // The window may have been destroyed before the queued call runs.
        if (!library) return;
        library->applyPreflightResult(generation, std::move(snapshot), std::move(summary),
                                      std::move(errorText));
    });
}

void Library::applyPreflightResult(std::uint64_t generation, LibrarySnapshot snapshot,
                                   PreflightSummary summary, QString errorText) {
    // A result is stale when a newer start or reset changed the generation, or when another
    // snapshot object was published. Snapshots compare by identity, not content.
    if (generation != preflightGeneration_ || snapshot != librarySnapshot_) return;
    preflightRunning_ = false;
    // On failure preflightDone_ stays false, so the cells read "Not checked".
    if (!errorText.isEmpty()) {
        preflightLabels_.clear();
        setPreflightStatus(errorText);
    } else {
        preflightDone_ = true;
        preflightIssuesHidden_ = summary.hidden;
        preflightLabels_ = std::move(summary.labels);
        setPreflightStatus(preflightSummaryText(summary));
    }
    // Searching again redraws the rows with the new labels.
    requestSearch(true);
}

// The order of precedence: a listed label, then "Checking" while a run is going, then "OK" after a
// finished run with nothing hidden, and otherwise "Not checked".
QString Library::preflightCellText(std::uint32_t songId) const {
    if (const auto found = preflightLabels_.find(songId); found != preflightLabels_.end()) {
        return found->second;
    }
    if (preflightRunning_) return QStringLiteral("Checking");
    // A song past the listed problems may have one of its own: with problems
    // hidden, only a listed one is known.
    if (preflightDone_ && !preflightIssuesHidden_) return QStringLiteral("OK");
    return QStringLiteral("Not checked");
}

}  // namespace jexo::desktop
