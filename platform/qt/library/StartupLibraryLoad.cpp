/*
 * Reads a media folder into the library for the start-up load and the other library flows.
 * loadMediaFolderSongs scans the folder or goes through the media index cache, prepareReadLibrary
 * numbers and indexes the songs off the UI thread, and installReadLibrary puts them into the
 * session's model on the UI thread. loadPreferredFolderAfterStartup chains these as a coroutine:
 * it picks the folder from settings, hops to the library reader pool for the read and preparation,
 * then returns through the UI dispatcher to install and report. FolderChangeScope keeps the
 * session's folder-change flag raised across those hops.
 */
#include "platform/qt/library/StartupLibraryLoad.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>
#include <variant>

#include "core/media/MediaScan.h"
#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/library/Library.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/SettingsFile.h"
#include "platform/qt/system/DispatcherQueueAwaiter.h"
#include "platform/qt/system/PlatformError.h"
#include "platform/qt/system/StorePaths.h"

namespace jexo::desktop {
namespace {

const QString kTimingPoint = QStringLiteral("Startup.LoadLibrary");

// The threads that number a read library.
std::uint32_t preparationWorkers() {
    // hardware_concurrency may report 0, and the clamp turns that into 1; a 16-core machine gets 4
    // workers.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

std::uint64_t elapsedSince(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(elapsedMilliseconds(start));
}

}  // namespace

FolderChangeScope::FolderChangeScope(QPointer<Library> library, EventSession& session)
    : library_(std::move(library)), session_(session) {
    // The flag is raised on construction, before the flow first suspends.
    session_.setFolderChangeRunning(true);
}

FolderChangeScope::~FolderChangeScope() {
    // The flag is cleared only when the flow ended on the UI thread and the library still exists;
    // otherwise it is left as it is.
    if (onUiThread && library_) session_.setFolderChangeRunning(false);
}

void prepareReadLibrary(ReadLibrary& read,
                        const std::function<const jexo::core::LibraryBasis&()>& hashedBasis) {
    // The count is taken before numbering, which may merge songs, so the summary reports what the
    // read gave.
    read.songCount = read.outcome.songs.size();
    // A failed read stays unprepared, so the caller sees its error with prepared empty.
    if (!read.outcome.errorText.empty()) return;
    try {
        const std::uint32_t workers = preparationWorkers();
        read.prepared = jexo::core::EventModel::numberLibrary(std::move(read.outcome.songs),
                                                              hashedBasis(), workers);
        // Only a numbered preparation is shared with a search snapshot and indexed.
        if (read.prepared->numbered) {
            // The search shares the numbered songs that the model installs.
            read.snapshot = shareLibrarySnapshot(read.prepared->songs);
            jexo::core::EventModel::indexPreparedLibrary(*read.prepared);
        }
    } catch (const std::exception& error) {
        // On any exception nothing half-prepared survives: prepared and songs are dropped and the
        // message becomes the outcome's error, so callers take the same path as for a failed read.
        read.prepared.reset();
        read.outcome.songs.clear();
        read.outcome.errorText = error.what();
    }
}

void installReadLibrary(EventSession& session, Library& library, ReadLibrary& read) {
    if (read.prepared) {
        const jexo::core::LibraryInstall how =
            session.model().installPreparedLibrary(*read.prepared);
        // The prepared snapshot is published only when the model installed the songs as prepared
        // and a snapshot exists; any other result rebuilds the snapshot from the model.
        if (how == jexo::core::LibraryInstall::AsPrepared && read.snapshot) {
            library.publishSnapshot(std::move(read.snapshot));
        } else {
            library.refreshSnapshot();
        }
        // Freeing the old library's songs would hold the UI thread for many
        // milliseconds.
        releaseInBackground(
            std::make_shared<jexo::core::PreparedLibrary>(std::move(*read.prepared)));
    } else {
        session.model().replaceLibrary(std::move(read.outcome.songs));
        library.refreshSnapshot();
    }
}

MediaFolderLoadOutcome loadMediaFolderSongs(const std::string& folder, const std::string& cachePath,
                                            jexo::core::MediaIndexLoadMode mode,
                                            const jexo::core::MediaIndexProgress& progress) {
    MediaFolderLoadOutcome outcome;
    try {
        // An empty cache path means a plain scan, which counts as scanned and is given no progress
        // callback.
        if (cachePath.empty()) {
            jexo::core::MediaFolderScan scan = jexo::core::scanMediaFolderWithSkips(folder);
            outcome.songs = std::move(scan.songs);
            outcome.skipped = std::move(scan.skipped);
            outcome.scanned = true;
        } else {
            jexo::core::MediaIndexLoadResult result =
                jexo::core::loadOrScanMediaIndex(folder, cachePath, mode, progress);
            outcome.songs = std::move(result.songs);
            outcome.scanned = result.scanned;
            outcome.skipped = std::move(result.skipped);
        }
    } catch (const std::exception& error) {
        // A throw from either path leaves no partial songs or skips behind, only the message.
        outcome.songs.clear();
        outcome.skipped = {};
        outcome.errorText = error.what();
    }
    return outcome;
}

QString skippedEntriesText(const jexo::core::MediaScanSkips& skipped) {
    // For example, 2 folders, 1 file and first "/m/x" give "2 folders and 1 file could not be read
    // (first: /m/x)"; a single skip leaves out "first: ".
    if (!skipped.any()) return {};
    const auto counted = [](std::uint64_t count, const char* one, const char* many) {
        return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
    };
    QString text;
    if (skipped.folders > 0) text = counted(skipped.folders, "folder", "folders");
    if (skipped.files > 0) {
        if (!text.isEmpty()) text += QStringLiteral(" and ");
        text += counted(skipped.files, "file", "files");
    }
    const QString first = QString::fromUtf8(skipped.first);
    text += QStringLiteral(" could not be read (");
    if (skipped.folders + skipped.files > 1) text += QStringLiteral("first: ");
    return text + first + QLatin1Char(')');
}

std::string preferredMediaFolder() {
    std::string folder;
    // A settings file that cannot be read counts as naming no folder, so the lookup falls through
    // to local settings.
    if (ApplicationSettings settings; readSettingsFile(settings)) folder = settings.mediaFolder;
    return preferredMediaFolder(folder);
}

std::string preferredMediaFolder(const std::string& settingsFileFolder) {
    if (!settingsFileFolder.empty()) return settingsFileFolder;
    std::string folder;
    if (const std::optional<LocalSettingValue> stored =
            LocalSettings().lookup(QStringLiteral("mediaFolder"))) {
        // A stored value of any type other than QString is ignored, which leaves the folder empty.
        if (const QString* text = std::get_if<QString>(&*stored)) {
            folder = text->toUtf8().toStdString();
        }
    }
    return folder;
}

FireAndForget Library::loadPreferredFolderAfterStartup() {
    const auto start = std::chrono::steady_clock::now();
    EventSession& session = *deps_.session;
    // Loading happens only into an empty, unlocked library with no folder change running; a skip
    // here is recorded with 0 ms.
    if (session.editsLocked() || !session.model().songs().empty() ||
        session.folderChangeRunning()) {
        deps_.timings->record(
            kTimingPoint, 0, QStringLiteral("skipped; recovery, library, or folder change active"));
        co_return;
    }
    const std::string folder = preferredMediaFolder();
    if (folder.empty()) {
        deps_.timings->record(kTimingPoint, elapsedSince(start),
                              QStringLiteral("no preferred folder"));
        co_return;
    }
    std::error_code statusError;
    // A path that is not a directory, or whose status cannot be read, is reported instead of
    // loaded, and the media folder summary is refreshed.
    if (!std::filesystem::is_directory(folder, statusError) || statusError) {
        deps_.actions.refreshMediaFolderSummary();
        deps_.actions.showStartupLoadStatus(
            QStringLiteral("Media folder unavailable. Choose its new location in Settings."));
        deps_.timings->record(kTimingPoint, elapsedSince(start),
                              QStringLiteral("preferred folder unavailable"));
        co_return;
    }

    const QPointer<Library> self(this);
    FolderChangeScope scope(self, session);
    std::shared_ptr<IndexingProgressCounters> progress = indexingProgress();
    // Not owned: the dispatcher outlives every window and every job.
    const std::shared_ptr<UiDispatcher> queue(deps_.dispatcher, [](UiDispatcher*) {});
    std::function<void(LibraryJob)> hold = deps_.beforeLibraryJob;
    // The library is empty: the read songs are numbered against nothing but
    // the song counter, so that the UI thread only installs them.
    const std::uint32_t nextSongId = session.model().nextSongId();
    // Both values are read before leaving the UI thread; the reader thread builds its basis only
    // from these copies.
    const std::uint64_t revision = session.model().libraryRevision();
    resetIndexingProgress();
    deps_.actions.showStartupLoadStatus(QStringLiteral("Loading media library..."));
    setIndexingStatus(QStringLiteral("Loading media library..."), true, true);
    const std::string cachePath = mediaIndexCachePath();

    // This is cleared before the hop so that, if the flow ends off the UI thread, the scope's
    // destructor leaves the session alone.
    scope.onUiThread = false;
    co_await resumeBackground(libraryReaderPool());

    // The hook was copied on the UI thread and runs first on the reader thread; an empty one is
    // skipped.
    if (hold) hold(LibraryJob::Read);
    ReadLibrary read;
    read.outcome = loadMediaFolderSongs(folder, cachePath, jexo::core::kMediaIndexTrustCache,
                                        [progress](std::uint64_t done, std::uint64_t total) {
                                            progress->done.store(done, std::memory_order_relaxed);
                                            progress->total.store(total, std::memory_order_relaxed);
                                        });
    // The basis is built lazily and kept in this frame so that the reference handed back stays
    // valid during numbering; it holds no songs, only nextSongId and revision.
    std::optional<jexo::core::LibraryBasis> empty;
    prepareReadLibrary(read, [&]() -> const jexo::core::LibraryBasis& {
        empty.emplace(std::span<const jexo::core::Song>(), nextSongId, revision);
        return *empty;
    });
    const MediaFolderLoadOutcome& outcome = read.outcome;

    try {
        // If the dispatcher refuses the hand-back, the flow ends here with onUiThread still false.
        co_await DispatcherQueueAwaiter(queue);
    } catch (const PlatformError&) {
        // The window is gone and the UI thread takes no more work.
        co_return;
    }
    scope.onUiThread = true;
    // The library may have been destroyed during the read; the scope then leaves the flag alone.
    if (!self) co_return;

    try {
        if (!outcome.errorText.empty()) {
            const QString text =
                QStringLiteral("Media library unchanged: ") + QString::fromUtf8(outcome.errorText);
            deps_.actions.showStartupLoadStatus(text);
            setIndexingStatus(text, false, false);
            deps_.timings->record(
                kTimingPoint, elapsedSince(start),
                QStringLiteral("indexing failed: ") + QString::fromUtf8(outcome.errorText));
            co_return;
        }
        // This is checked again because recovery or another load may have filled or locked the
        // model while the read ran.
        if (session.editsLocked() || !session.model().songs().empty()) {
            setIndexingStatus(
                QStringLiteral("Media library load skipped because event recovery changed."), false,
                false);
            deps_.timings->record(kTimingPoint, elapsedSince(start),
                                  QStringLiteral("skipped; recovery changed"));
            co_return;
        }
        const std::size_t count = read.songCount;
        installReadLibrary(session, *this, read);
        session.setMediaFolder(folder);
        requestSearch(true);
        deps_.actions.refreshMediaFolderSummary();
        session.recovery().saveAfterAction();
        // What the scan left out is said once, at the end of the summary.
        QString skipped = skippedEntriesText(outcome.skipped);
        // For example, 120 songs with one unreadable file give "Loaded 120 songs from media
        // library; 1 file could not be read (/m/x.mp3)."
        if (!skipped.isEmpty()) skipped.prepend(QStringLiteral("; "));
        const QString scannedText =
            QStringLiteral("Loaded %1 songs from media library").arg(count) + skipped +
            QLatin1Char('.');
        setIndexingStatus(scannedText, false, false);
        deps_.actions.showStartupLoadStatus(
            outcome.scanned ? scannedText
                            : QStringLiteral("Loaded %1 songs from media index.").arg(count));
        deps_.timings->record(kTimingPoint, elapsedSince(start),
                              outcome.scanned ? QStringLiteral("%1 songs scanned").arg(count)
                                              : QStringLiteral("%1 songs from cache").arg(count));
        scheduleCommonSearchCacheBuild(true);
    } catch (const std::exception& error) {
        // Installing failed (song identities ran out, say): the library is
        // left as the model left it and the operator is told why.
        reportLoadFailure(error.what());
    }
}

void Library::reportLoadFailure(const char* reason) noexcept {
    // This uses the same wording as a failed read, so both failure paths look alike to the
    // operator.
    const QString text = QStringLiteral("Media library unchanged: ") + QString::fromUtf8(reason);
    deps_.actions.showStartupLoadStatus(text);
    setIndexingStatus(text, false, false);
}

}  // namespace jexo::desktop
