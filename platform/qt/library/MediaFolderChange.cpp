// Pointing the event at another media folder, rescanning the active one, and
// the library replacement both share.

#include <chrono>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/qt/event/DialogGate.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/event/SelectionIds.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/library/Library.h"
#include "platform/qt/library/LibraryBackground.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/store/recovery/RecoveryLoad.h"
#include "platform/qt/system/DispatcherQueueAwaiter.h"
#include "platform/qt/system/FilePicker.h"
#include "platform/qt/system/PlatformError.h"
#include "platform/qt/system/StorePaths.h"

namespace jexo::desktop {
namespace {

// Shown both in the status bar and in the indexing status while a read runs.
const QString kIndexingText = QStringLiteral("Indexing selected media folder\u2026");
// Final indexing text when the read's result is thrown away because the session's folder moved
// during the read.
const QString kFolderChangedText = QStringLiteral(
    "Indexing finished, but the media folder changed; the current library was left unchanged.");
// Final indexing text when the read's result is thrown away because playback began during the
// read.
const QString kPlaybackStartedText = QStringLiteral(
    "Indexing finished, but playback started; the current library was left unchanged.");

// Queue entries, history entries and the current performance.
std::size_t eventEntryCount(const jexo::core::EventModel& model) {
    // Counted before and after the replacement; the difference is reported as removed entries.
    return model.queue().size() + model.history().size() + (model.current() ? 1 : 0);
}

// Whether two folder paths name the same folder as written: element by
// element, runs of "/" counting as one separator, letters compared exactly.
bool sameFolderPath(std::string_view a, std::string_view b) {
    // Skips leading slashes, then takes everything up to the next slash, and gives an empty
    // element at the end. "/media//karaoke/" and "/media/karaoke" both give "media", "karaoke",
    // then empty, so they match.
    const auto next = [](std::string_view& rest) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view element = rest.substr(0, end);
        rest.remove_prefix(end);
        return element;
    };
    // Leading slashes are skipped element by element, so this check is what keeps an absolute path
    // from matching a relative one.
    if (a.starts_with('/') != b.starts_with('/')) return false;
    while (true) {
        const std::string_view left = next(a);
        const std::string_view right = next(b);
        if (left != right) return false;
        // Both paths ran out together, so every element matched.
        if (left.empty()) return true;
    }
}

// What the library replacement did, for the summary.
struct LibraryReplacement {
    // Songs installed, taken from the read.
    std::size_t songCount = 0;
    // Event entries that disappeared with the replacement.
    std::size_t removedEntries = 0;
    // Set by the caller after the recovery save, not by replaceLibrary.
    bool recoverySaved = false;
    // Entries the media scan skipped, named in the summary.
    jexo::core::MediaScanSkips skipped;
};

// Installs the read songs: ids kept by path, queue entries and a current
// performance whose file left go, history stays. With `newFolder` the media
// folder moves there. Playback is stopped (by `stopPlayback`) and recovery
// is marked unsaved. Throws what the model throws when the songs cannot be
// installed, with nothing changed.
LibraryReplacement replaceLibrary(EventSession& session, Library& library, ReadLibrary read,
                                  std::size_t entryCountBefore, const std::string* newFolder,
                                  const std::function<void()>& stopPlayback) {
    LibraryReplacement done;
    done.songCount = read.songCount;
    done.skipped = read.outcome.skipped;
    // The songs are installed first, so a throw here leaves the folder and the recovery state as
    // they were.
    installReadLibrary(session, library, read);
    // A rebuild passes null and keeps the current folder.
    if (newFolder != nullptr) {
        session.setMediaFolder(*newFolder);
        session.setAwaitsMediaFolder(false);
    }
    session.recovery().markUnsaved();
    const std::size_t entryCountNow = eventEntryCount(session.model());
    // Guarded, so a count that grew gives zero instead of wrapping.
    done.removedEntries = entryCountBefore > entryCountNow ? entryCountBefore - entryCountNow : 0;
    stopPlayback();
    return done;
}

QString librarySummary(const LibraryReplacement& done, const QString& folder) {
    // 120 songs, 2 removed entries and a saved recovery give "120 songs indexed from <folder>;
    // removed 2 unavailable event entries".
    QString summary = QStringLiteral("%1 songs indexed from ").arg(done.songCount) + folder;
    if (done.skipped.any()) summary += QStringLiteral("; ") + skippedEntriesText(done.skipped);
    if (done.removedEntries > 0) {
        summary +=
            QStringLiteral("; removed %1 unavailable event entries").arg(done.removedEntries);
    }
    if (!done.recoverySaved)
        summary += QStringLiteral("; recovery is not saved yet and will be retried");
    return summary;
}

// Written in the background, with no completion callback.
void storeLastRecoveryArchive(const std::string& folder) {
    // Nothing reads it back; the archive itself is what matters.
    storeLocalSettingsInBackground(
        {{QStringLiteral("lastRecoveryArchive"), QString::fromStdString(folder)}}, nullptr, {});
}

// The progress callback of a read: the shared counters the tick shows.
jexo::core::MediaIndexProgress progressInto(std::shared_ptr<IndexingProgressCounters> counters) {
    // Relaxed stores are enough: the counters are only read for display and order no other data.
    return [counters = std::move(counters)](std::uint64_t done, std::uint64_t total) {
        counters->done.store(done, std::memory_order_relaxed);
        counters->total.store(total, std::memory_order_relaxed);
    };
}

}  // namespace

// Shows the indexing status on the UI thread, then copies everything the read needs: the cache
// path, the current snapshot, the next song id and the library revision. It then reads on the
// reader pool and resumes on the UI thread. It gives nullopt only when that resume fails, and the
// caller then sits on a background thread.
Task<std::optional<ReadLibrary>> Library::readInBackground(FolderChangeScope* scope,
                                                           std::string folder,
                                                           jexo::core::MediaIndexLoadMode mode) {
    deps_.status->setStatus(kIndexingText);
    resetIndexingProgress();
    setIndexingStatus(kIndexingText, true, true);
    const std::string cachePath = mediaIndexCachePath();
    LibrarySnapshot basis = currentSnapshot();
    const std::uint32_t nextSongId = deps_.session->model().nextSongId();
    const std::uint64_t revision = deps_.session->model().libraryRevision();
    // Not owned: the dispatcher outlives every window and every job.
    const std::shared_ptr<UiDispatcher> queue(deps_.dispatcher, [](UiDispatcher*) {});
    const std::function<void(LibraryJob)> hold = deps_.beforeLibraryJob;
    const jexo::core::MediaIndexProgress progress = progressInto(indexingProgress());

    // The scope is told the coroutine is off the UI thread until the resume below sets it back.
    scope->onUiThread = false;
    co_await resumeBackground(libraryReaderPool());
    if (hold) hold(LibraryJob::Read);
    ReadLibrary read;
    {
        // The old library's paths are hashed while the folder is read. The
        // future waits for the hashing when destroyed, so `basis` outlives it.
        std::future<std::optional<jexo::core::LibraryBasis>> hashing;
        if (basis) {
            try {
                // The lambda captures basis by reference. That is safe only because the future is
                // declared inside this block and is destroyed before basis is reset.
                hashing = std::async(std::launch::async, [&basis, nextSongId, revision] {
                    return std::optional<jexo::core::LibraryBasis>(std::in_place, basis->songs(),
                                                                   nextSongId, revision);
                });
            } catch (const std::system_error&) {
                // No thread to spare: the paths are hashed after the read.
            }
        }
        // The folder is read while the old library's paths are hashed on the other thread.
        read.outcome = loadMediaFolderSongs(folder, cachePath, mode, progress);
        std::optional<jexo::core::LibraryBasis> hashed;
        if (basis) {
            // prepareReadLibrary pulls the basis through this callback. The callback waits for the
            // hashing thread when one was started, and hashes here otherwise.
            prepareReadLibrary(read, [&]() -> const jexo::core::LibraryBasis& {
                if (hashing.valid()) {
                    hashed = hashing.get();
                } else {
                    hashed.emplace(basis->songs(), nextSongId, revision);
                }
                return *hashed;
            });
        } else {
            // With no old library there is no basis to prepare against, so only the count is taken
            // from the read.
            read.songCount = read.outcome.songs.size();
        }
    }
    // The last reference to the old library's songs may be this one; they are
    // freed here rather than on the UI thread.
    basis.reset();
    // When the dispatcher refuses the resume, the coroutine ends on the background thread with
    // nullopt, and no UI state may be touched.
    try {
        co_await DispatcherQueueAwaiter(queue);
    } catch (const PlatformError&) {
        co_return std::nullopt;
    }
    // Set only after the resume succeeded, on the UI thread again.
    scope->onUiThread = true;
    co_return std::move(read);
}

// Setting the indexing status with both flags false ends the indexing display along with the
// message.
void Library::showFailure(const QString& text) {
    deps_.status->setStatus(text);
    setIndexingStatus(text, false, false);
}

// Reselects `singerId` in the refreshed lists. The recovery road passes 0.
void Library::refreshAfterChange(std::uint32_t singerId) {
    deps_.session->resetHistory();
    requestSearch(true);
    deps_.actions.refreshLists(singerId);
}

bool Library::isBusy() const { return deps_.session->folderChangeRunning(); }

// The guards come in order. An open dialog or a change already running stops before the scope
// exists. Playback stops it after the scope exists but before the picker opens. After each await,
// the window and shutdown are checked again, because either may have changed while waiting.
FireAndForget Library::chooseFolder() {
    EventSession& session = *deps_.session;
    if (deps_.dialogs->isOpen()) {
        deps_.status->setStatus(
            QStringLiteral("Finish the open confirmation before changing the media folder."));
        co_return;
    }
    if (session.folderChangeRunning()) {
        deps_.status->setStatus(QStringLiteral("A media folder change is already in progress."));
        co_return;
    }
    const QPointer<Library> self(this);
    FolderChangeScope scope(self, session);
    if (deps_.actions.playbackActive()) {
        deps_.status->setStatus(QStringLiteral(
            "Pause or stop playback, including any song still loading, before changing the media "
            "folder."));
        co_return;
    }

    QString failure;
    try {
        const std::optional<QString> picked =
            co_await pickFolder(*deps_.filePicker, deps_.pickerOwner);
        // Leaves quietly when the window closed or the operator cancelled the picker.
        if (!self || deps_.actions.isShutDown()) co_return;
        if (!picked) co_return;
        const std::string chosen = picked->toUtf8().toStdString();

        // With edits locked, the chosen folder is used to restore the protected event instead of
        // replacing the library.
        if (session.editsLocked()) {
            // The protected road: the picked folder is the recovered event's
            // media in its new place. The load indexes it on this thread.
            RecoveredEvent recovered = loadEventRecovery(chosen);
            std::optional<std::string> archive;
            // Missing media continues only after the operator agrees and the full snapshot is
            // archived.
            if (recovered.result == RecoveryLoadResult::MediaUnavailable) {
                const bool accepted = co_await deps_.dialogs->confirmAsync(
                    QStringLiteral("Continue with recoverable event data?"),
                    QStringLiteral(
                        "Some queued or current media is still missing. Jexo will archive the "
                        "complete protected snapshot, then continue with the singers, history, "
                        "and available rotation entries it can recover. You can keep the event "
                        "protected by cancelling."),
                    QStringLiteral("Archive and continue"));
                if (!self || deps_.actions.isShutDown()) co_return;
                if (!accepted) {
                    deps_.status->setStatus(QStringLiteral(
                        "Partial recovery cancelled. The complete recovery snapshot remains "
                        "protected."));
                    co_return;
                }
                // Without an archive nothing is unlocked or overwritten.
                archive = createRecoveryArchive();
                if (!archive) {
                    deps_.status->setStatus(QStringLiteral(
                        "Jexo could not archive the complete recovery snapshot, so it did not "
                        "unlock or overwrite anything."));
                    co_return;
                }
                storeLastRecoveryArchive(*archive);
            } else if (recovered.result != RecoveryLoadResult::Loaded) {
                deps_.status->setStatus(QStringLiteral(
                    "The preserved event still cannot be restored with that folder or this Jexo "
                    "version. No recovery data was changed."));
                co_return;
            }

            // The volume playing now survives the recovery, not the file's.
            const double volume = deps_.actions.playingVolume();
            // Replacing the whole model discards the file's volume, so the volume taken above is
            // set back at once.
            session.model() = std::move(recovered.model);
            session.model().setMusicVolume(volume);
            // Republishes the snapshot for the restored model's songs.
            refreshSnapshot();
            deps_.actions.rememberPosition(recovered.playbackPositionMs);
            // Uses the folder stored in the recovery when it has one, and the chosen folder
            // otherwise.
            session.setMediaFolder(recovered.mediaFolder.empty() ? chosen : recovered.mediaFolder);
            session.setAwaitsMediaFolder(false);
            session.setEditsLocked(false);
            session.recovery().markUnsaved();
            // Waits for the save. Its result picks the final message.
            const bool saved = session.recovery().saveAndWait();
            deps_.actions.saveSettings();
            deps_.actions.stopPlayback();
            // From here the recovered event is in place and saved, so a refresh failure changes
            // only the message.
            try {
                refreshAfterChange(0);
                deps_.actions.applyEventVolume();
                deps_.actions.refreshMediaFolderSummary();
            } catch (const std::exception& error) {
                deps_.status->setStatus(
                    QStringLiteral("The event was recovered and preserved, but the operator "
                                   "window could not fully refresh: ") +
                    QString::fromUtf8(error.what()) +
                    QStringLiteral(". Restart Jexo to rebuild the view."));
                co_return;
            }
            // Priority of the messages: an unsaved file first, then a plain recovery, then an
            // archived partial one.
            if (!saved) {
                deps_.status->setStatus(QStringLiteral(
                    "The event was recovered in memory, but the new recovery file is not saved "
                    "yet. Jexo will keep retrying."));
            } else if (!archive) {
                deps_.status->setStatus(QStringLiteral(
                    "Recovered the preserved event after reconnecting or rebasing its media "
                    "folder."));
            } else {
                deps_.status->setStatus(
                    QStringLiteral("Archived the complete unresolved snapshot in ") +
                    QString::fromStdString(*archive) +
                    QStringLiteral(" and recovered every currently available event entry."));
            }
            co_return;
        }

        // The ordinary road.
        // The folder taken at start-up may never have been read (it was
        // unavailable then): only a loaded library makes it the active one.
        if (chosen == session.mediaFolder() && !session.model().songs().empty()) {
            deps_.status->setStatus(QStringLiteral("That media folder is already active."));
            co_return;
        }
        // Playback may have begun while the picker was open.
        if (deps_.actions.playbackActive()) {
            deps_.status->setStatus(QStringLiteral(
                "Playback started while the folder picker was open. Pause or stop it before "
                "changing the library."));
            co_return;
        }
        // Asks only when a current or queued song could be removed.
        if (session.model().current() || !session.model().queue().empty()) {
            const bool accepted = co_await deps_.dialogs->confirmAsync(
                QStringLiteral("Change media folder?"),
                QStringLiteral("Queued or current songs that are not in the new folder will be "
                               "removed. Performance history will be kept. This library change "
                               "cannot be undone."),
                QStringLiteral("Use this folder"));
            if (!self || deps_.actions.isShutDown()) co_return;
            if (!accepted) {
                deps_.status->setStatus(QStringLiteral("Media folder change cancelled."));
                co_return;
            }
            if (deps_.actions.playbackActive()) {
                deps_.status->setStatus(QStringLiteral(
                    "Playback started while awaiting confirmation. The media folder was not "
                    "changed."));
                co_return;
            }
        }

        // Taken before the read: the singer is reselected afterwards, and the count measures
        // removals.
        const std::uint32_t singerId = deps_.selection->selectedSingerId();
        const std::size_t entryCountBefore = eventEntryCount(session.model());
        // Compared after the read to detect a folder change made meanwhile.
        const std::string folderBefore = session.mediaFolder();
        // Unlike the rebuild, this read may trust the index cache.
        std::optional<ReadLibrary> read =
            co_await readInBackground(&scope, chosen, jexo::core::kMediaIndexTrustCache);
        // Without an outcome the UI thread takes no more work: nothing may be
        // touched from here.
        if (!read) co_return;
        // The read returned on the UI thread, but the window may have closed during it.
        if (!self || deps_.actions.isShutDown()) co_return;

        // The library read belongs to another folder by now, so it is thrown away.
        if (session.mediaFolder() != folderBefore) {
            setIndexingStatus(kFolderChangedText, false, false);
            co_return;
        }
        // A failed read installs nothing.
        if (!read->outcome.errorText.empty()) {
            showFailure(QStringLiteral("Could not change the media folder: ") +
                        QString::fromUtf8(read->outcome.errorText));
            co_return;
        }
        // The third playback check. Playback could have begun during the read.
        if (deps_.actions.playbackActive()) {
            deps_.status->setStatus(QStringLiteral(
                "Playback started while the media index was loading. The current library was "
                "left unchanged."));
            setIndexingStatus(kPlaybackStartedText, false, false);
            co_return;
        }
        // Throws from the install reach the catch below and show as a failure.
        LibraryReplacement done = replaceLibrary(session, *this, std::move(*read), entryCountBefore,
                                                 &chosen, deps_.actions.stopPlayback);
        // Edits stay refused until the change ends, so the lists may go on
        // showing the old library while the recovery file is written.
        done.recoverySaved = co_await session.recovery().saveAfterActionInBackground();
        if (!self || deps_.actions.isShutDown()) co_return;
        // Settings are stored after the recovery save, with the new folder in place.
        deps_.actions.saveSettings();
        try {
            refreshAfterChange(singerId);
            deps_.actions.refreshMediaFolderSummary();
        } catch (const std::exception& error) {
            // Also in the indexing status, which would otherwise hold the
            // folder commands back as if the read were still running.
            showFailure(QStringLiteral("The media folder changed and the event was preserved, "
                                       "but the operator window could not fully refresh: ") +
                        QString::fromUtf8(error.what()) +
                        QStringLiteral(". Restart Jexo to rebuild the view."));
            co_return;
        }
        // The common-word cache is rebuilt for the new library only after the view refreshed.
        scheduleCommonSearchCacheBuild(true);
        // The summary names the folder as the picker gave it.
        const QString summary = librarySummary(done, *picked);
        deps_.status->setStatus(summary);
        setIndexingStatus(summary, false, false);
        co_return;
    } catch (const std::exception& error) {
        failure =
            QStringLiteral("Could not change the media folder: ") + QString::fromUtf8(error.what());
    }
    // The failure is shown only while the window still exists and the app is not shutting down.
    if (!self || deps_.actions.isShutDown()) co_return;
    showFailure(failure);
}

// Rereads the active folder with the index cache ignored, keeping the folder. Unlike chooseFolder,
// it checks that the folder is a directory first. It also asks when undo or redo records exist,
// compares folders element by element, and only appends a refresh failure to the summary.
FireAndForget Library::rebuildIndex() {
    EventSession& session = *deps_.session;
    if (deps_.dialogs->isOpen()) {
        deps_.status->setStatus(
            QStringLiteral("Finish the open confirmation before rebuilding the media index."));
        co_return;
    }
    if (session.folderChangeRunning()) {
        deps_.status->setStatus(QStringLiteral("A media library change is already in progress."));
        co_return;
    }
    // Returns without a message when the event cannot be edited.
    if (!session.canEditEvent()) co_return;
    if (session.mediaFolder().empty()) {
        deps_.status->setStatus(
            QStringLiteral("Choose a media folder before rebuilding the library index."));
        deps_.actions.openMediaSettings();
        co_return;
    }
    const QPointer<Library> self(this);
    FolderChangeScope scope(self, session);
    QString failure;
    try {
        const std::string folder = session.mediaFolder();
        std::error_code statusError;
        // The error_code form does not throw. An unreadable status and a non-directory both send
        // the operator to Settings.
        if (!std::filesystem::is_directory(folder, statusError) || statusError) {
            deps_.status->setStatus(
                QStringLiteral("The active media folder is unavailable. Reconnect it or "
                               "choose its new location in Settings."));
            deps_.actions.openMediaSettings();
            co_return;
        }
        if (deps_.actions.playbackActive()) {
            deps_.status->setStatus(QStringLiteral(
                "Pause or stop playback, including any song still loading, before rebuilding the "
                "media index."));
            co_return;
        }
        // Undo and redo records also need consent, because the rebuild clears them.
        if (session.model().current() || !session.model().queue().empty() ||
            !session.undoRecords().empty() || !session.redoRecords().empty()) {
            const bool accepted = co_await deps_.dialogs->confirmAsync(
                QStringLiteral("Rebuild media index?"),
                QStringLiteral(
                    "Queued or current songs whose files were removed will leave the active "
                    "rotation. Performance history will be kept, but the rolling undo and redo "
                    "history will be cleared. This library change cannot be undone."),
                QStringLiteral("Rebuild Index"));
            if (!self || deps_.actions.isShutDown()) co_return;
            if (!accepted) {
                deps_.status->setStatus(QStringLiteral("Media index rebuild cancelled."));
                co_return;
            }
            if (deps_.actions.playbackActive()) {
                deps_.status->setStatus(QStringLiteral(
                    "Playback started while awaiting confirmation. The media index was not "
                    "changed."));
                co_return;
            }
        }

        // Taken before the read, for reselection and for counting removals.
        const std::uint32_t singerId = deps_.selection->selectedSingerId();
        const std::size_t entryCountBefore = eventEntryCount(session.model());
        std::optional<ReadLibrary> read =
            co_await readInBackground(&scope, folder, jexo::core::kMediaIndexRebuild);
        if (!read) co_return;
        if (!self || deps_.actions.isShutDown()) co_return;

        // Tolerates slash differences, so "/media/" still matches "/media".
        if (!sameFolderPath(session.mediaFolder(), folder)) {
            setIndexingStatus(kFolderChangedText, false, false);
            co_return;
        }
        if (!read->outcome.errorText.empty()) {
            showFailure(QStringLiteral("Could not rebuild the media index: ") +
                        QString::fromUtf8(read->outcome.errorText));
            co_return;
        }
        if (deps_.actions.playbackActive()) {
            deps_.status->setStatus(QStringLiteral(
                "Playback started while the media index was rebuilding. The current library was "
                "left unchanged."));
            setIndexingStatus(kPlaybackStartedText, false, false);
            co_return;
        }
        // Null keeps the current folder.
        LibraryReplacement done = replaceLibrary(session, *this, std::move(*read), entryCountBefore,
                                                 nullptr, deps_.actions.stopPlayback);
        done.recoverySaved = co_await session.recovery().saveAfterActionInBackground();
        if (!self || deps_.actions.isShutDown()) co_return;
        // A refresh failure does not stop the cache build or the summary.
        bool refreshed = true;
        try {
            refreshAfterChange(singerId);
        } catch (const std::exception&) {
            refreshed = false;
        }
        scheduleCommonSearchCacheBuild(true);
        // Names the folder as the session now holds it.
        QString summary = librarySummary(done, QString::fromUtf8(session.mediaFolder()));
        if (!refreshed) {
            summary += QStringLiteral(
                "; the new index is active, but part of the interface could not refresh\u2014"
                "restart Jexo to rebuild the view");
        }
        deps_.status->setStatus(summary);
        setIndexingStatus(summary, false, false);
        co_return;
    } catch (const std::exception& error) {
        failure =
            QStringLiteral("Could not rebuild the media index: ") + QString::fromUtf8(error.what());
    }
    // As in chooseFolder, a failure is shown only when the window still exists and the app is not
    // shutting down.
    if (!self || deps_.actions.isShutDown()) co_return;
    showFailure(failure);
}

}  // namespace jexo::desktop
