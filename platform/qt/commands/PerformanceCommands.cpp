/*
 * Carries out Replay, Re-add and Play now against the event model held by the session. Each
 * command checks that the event may be edited and reads its selection, then asks its questions
 * through the dialog gate. It then re-reads the current performance, selection, song and singer,
 * because the event can move on while a question is open. Replay and Play now change the current
 * performance outside any undo boundary and finish through adoptNewCurrentPerformance; Re-add
 * wraps its enqueue in an undo boundary. A QPointer to the object is checked after each question.
 */
#include "platform/qt/commands/PerformanceCommands.h"

#include <QPointer>
#include <optional>
#include <utility>

#include "core/event/EventModel.h"
#include "platform/qt/commands/SelectedSong.h"
#include "platform/qt/event/DialogGate.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/playback/Playback.h"
#include "platform/qt/store/Preferences.h"

namespace jexo::desktop {
namespace {

constexpr const char* kReplaceQuestion =
    "The current performance will return to the front of the queue and will not be marked "
    "completed.";

}  // namespace

// 0 stands for no current performance. The commands snapshot this id before a question and compare
// it afterwards to notice a performance that changed meanwhile.
std::uint32_t PerformanceCommands::currentPerformanceId() const {
    const auto& current = deps_.session->model().current();
    return current ? current->id : 0;
}

bool PerformanceCommands::inRotation(std::uint32_t singerId) const {
    return singerId != 0 && deps_.session->model().findSinger(singerId) != nullptr;
}

std::uint32_t PerformanceCommands::singerForHistoryEntry(
    const jexo::core::HistoryEntry& entry) const {
    // Example: an entry sung by singer 7, who has since been removed, goes to singer 3 when 3 is
    // selected. With no selection, or a removed selected singer, the second check yields 0.
    const std::uint32_t singerId =
        inRotation(entry.singerId) ? entry.singerId : deps_.lists->selectedSingerId();
    return inRotation(singerId) ? singerId : 0;
}

// Called after the model has changed the current performance, and before the lists refresh and
// playback loads it.
void PerformanceCommands::adoptNewCurrentPerformance() {
    EventSession& history = *deps_.session;
    deps_.playback->resetLiveStateForCurrent();
    history.recovery().markUnsaved();
    history.recovery().saveAfterAction();
    // The change went through no undo boundary: an older undo step would put
    // back a queue and current performance from before a song that is
    // already starting to play.
    history.resetHistory();
}

// Arguments are taken by value so the coroutine frame owns them across the await. Nothing is asked
// when there is no current performance or it has been completed, since a completed one goes to the
// history rather than back to the queue.
Task<bool> PerformanceCommands::mayReplaceCurrent(QString title, QString primary,
                                                  QString cancelled) {
    if (currentPerformanceId() == 0 || deps_.playback->currentCompletedAt()) co_return true;
    const QPointer<PerformanceCommands> alive(this);
    const bool confirmed = co_await deps_.dialogs->confirmAsync(
        std::move(title), QString::fromLatin1(kReplaceQuestion), std::move(primary));
    // Once the commands are destroyed, the answer counts as a refusal and no status is written.
    if (!alive) co_return false;
    if (!confirmed) deps_.status->setStatus(cancelled);
    co_return confirmed;
}

// Example: completed at 183.5 makes finishCurrentAt(183.5) decide the result. With no completion
// time there is nothing to retire and the result is true.
bool PerformanceCommands::retireCompletedCurrent() {
    const std::optional<double> completedAt = deps_.playback->currentCompletedAt();
    return !completedAt || deps_.session->model().finishCurrentAt(*completedAt);
}

bool PerformanceCommands::replayableFromLibrary(const jexo::core::HistoryEntry& entry) const {
    // Both id and path must match, so a library song under the same id but with another path is
    // refused too.
    const jexo::core::Song* song = deps_.session->model().findSong(entry.song.id);
    return song != nullptr && song->path == entry.song.path;
}

// Two cases give two messages: no visible selection at all, and a visible selection that no longer
// resolves to an entry.
const jexo::core::HistoryEntry* PerformanceCommands::visibleHistorySelection() {
    if (!deps_.lists->hasVisibleHistorySelection()) {
        deps_.status->setStatus(
            QStringLiteral("Open the History tab and select a visible performance first."));
        return nullptr;
    }
    const jexo::core::HistoryEntry* entry = deps_.lists->selectedHistoryEntry();
    if (entry == nullptr) {
        deps_.status->setStatus(QStringLiteral("Select a performance from history first."));
    }
    return entry;
}

FireAndForget PerformanceCommands::onReplayHistoryClicked() {
    EventSession& history = *deps_.session;
    const QPointer<PerformanceCommands> alive(this);
    try {
        if (!history.canEditEvent()) co_return;
        const jexo::core::HistoryEntry* entry = visibleHistorySelection();
        if (entry == nullptr) co_return;
        // Only ids and the singer are carried past the question; the entry pointer is not used
        // after the await, when the history may have changed.
        const std::uint32_t historyId = entry->id;
        // Refused before the question: the operator should not agree to
        // interrupt a performance for a replay that cannot happen.
        if (!replayableFromLibrary(*entry)) {
            deps_.status->setStatus(QStringLiteral(
                "That history item or its media is no longer available for replay."));
            co_return;
        }
        const std::uint32_t singerId = singerForHistoryEntry(*entry);
        if (singerId == 0) {
            deps_.status->setStatus(
                QStringLiteral("Select a singer before replaying this performance."));
            co_return;
        }
        const std::uint32_t currentId = currentPerformanceId();
        const bool go = co_await mayReplaceCurrent(QStringLiteral("Replay performance?"),
                                                   QStringLiteral("Replay now"),
                                                   QStringLiteral("History replay cancelled."));
        if (!go) co_return;
        // The shown history entry must still be the selected one; the
        // visible selection holds only entries the history still has.
        if (currentPerformanceId() != currentId || !deps_.lists->hasVisibleHistorySelection() ||
            deps_.lists->selectedHistoryEntryId() != historyId || !inRotation(singerId)) {
            deps_.status->setStatus(QStringLiteral(
                "The current performance, singer, or history changed. Nothing was replayed."));
            co_return;
        }
        const bool retired = retireCompletedCurrent();
        // The completed performance is retired first, so replaying does not push it back to the
        // queue. If retiring fails, the replay is not attempted.
        if (!retired || !history.model().replayHistoryEntry(historyId, singerId)) {
            // A sung performance already moved to the history stays there.
            if (retired && currentPerformanceId() != currentId) {
                // Here the sung performance has already left the current slot, so the event is
                // saved and the undo history dropped just as after a successful replay.
                adoptNewCurrentPerformance();
                deps_.lists->refreshAll(singerId);
            }
            deps_.status->setStatus(QStringLiteral(
                "That history item or its media is no longer available for replay."));
            co_return;
        }
        adoptNewCurrentPerformance();
        deps_.lists->refreshAll(singerId);
        deps_.playback->loadCurrentAndPlay();
    } catch (...) {
        // The alive check matters because the exception may come after an await during which the
        // commands were destroyed.
        if (alive) deps_.status->setStatus(QStringLiteral("Could not replay that performance."));
    }
}

FireAndForget PerformanceCommands::onReAddPerformanceClicked() {
    EventSession& history = *deps_.session;
    const QPointer<PerformanceCommands> alive(this);
    try {
        if (!history.canEditEvent()) co_return;
        const jexo::core::HistoryEntry* entry = visibleHistorySelection();
        if (entry == nullptr) co_return;
        const std::uint32_t historyId = entry->id;
        // A performance whose song left the library keeps song id 0.
        const std::uint32_t songId = entry->song.id;
        // Checked before the duplicate question so the operator is never asked about a song that
        // cannot be queued.
        if (history.model().findSong(songId) == nullptr) {
            deps_.status->setStatus(
                QStringLiteral("That song is no longer available in the media library."));
            co_return;
        }
        const std::uint32_t singerId = singerForHistoryEntry(*entry);
        if (singerId == 0) {
            deps_.status->setStatus(
                QStringLiteral("Select a singer before re-adding this performance."));
            co_return;
        }
        // In pro mode the duplicate question may be skipped; a false answer ends the command
        // without a status message.
        const bool confirmed = co_await deps_.dialogs->confirmDuplicateSongAsync(
            songId, singerId, deps_.preferences->proMode);
        if (!confirmed || !alive) co_return;

        // Rechecked after the question: the selection must still show the same history entry, the
        // song must still be in the library and the singer in the rotation.
        if (!deps_.lists->hasVisibleHistorySelection() ||
            deps_.lists->selectedHistoryEntryId() != historyId ||
            history.model().findSong(songId) == nullptr || !inRotation(singerId)) {
            deps_.status->setStatus(
                QStringLiteral("The history selection, song, or singer changed while awaiting "
                               "confirmation. No song was queued."));
            co_return;
        }
        UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("re-add performance"));
        // An empty boundary ends the command without touching the queue.
        if (!boundary) co_return;
        const std::uint32_t queueId = history.model().enqueueForSinger(songId, singerId);
        // 0 means the model refused the song; the boundary is dropped without a commit and nothing
        // is saved.
        if (queueId == 0) {
            deps_.status->setStatus(
                QStringLiteral("That song is no longer available in the media library."));
            co_return;
        }
        // The queue is refreshed and saved even when the step was not recorded; only the status
        // message depends on it.
        const bool recorded = history.commitUndoBoundary(std::move(boundary));
        deps_.lists->refreshQueueList();
        deps_.lists->selectQueueEntry(queueId);
        history.recovery().saveAfterAction();
        if (recorded) {
            deps_.status->setStatus(
                QStringLiteral("Performance added back to the singer's queue."));
        }
    } catch (...) {
        if (alive) deps_.status->setStatus(QStringLiteral("Could not re-add that performance."));
    }
}

FireAndForget PerformanceCommands::onPlayNowClicked() {
    EventSession& history = *deps_.session;
    const QPointer<PerformanceCommands> alive(this);
    try {
        if (!history.canEditEvent()) co_return;
        const std::optional<SongForSinger> chosen = selectedSongForSinger(deps_, nullptr);
        if (!chosen) co_return;
        const auto [songId, singerId] = *chosen;
        const bool notDuplicate = co_await deps_.dialogs->confirmDuplicateSongAsync(
            songId, singerId, deps_.preferences->proMode);
        if (!notDuplicate || !alive) co_return;

        if (!songAndSingerHold(deps_, *chosen)) {
            deps_.status->setStatus(
                QStringLiteral("The song or singer changed while awaiting confirmation. Playback "
                               "was not changed."));
            co_return;
        }
        // Taken after the duplicate question, so the comparison after the replace question covers
        // all the time since the first question ended.
        const std::uint32_t currentId = currentPerformanceId();
        const bool go = co_await mayReplaceCurrent(QStringLiteral("Play selected song now?"),
                                                   QStringLiteral("Play now"),
                                                   QStringLiteral("Play Now cancelled."));
        if (!go) co_return;
        if (currentPerformanceId() != currentId || !songAndSingerHold(deps_, *chosen)) {
            deps_.status->setStatus(QStringLiteral(
                "The current performance, song, or singer changed. Playback was not changed."));
            co_return;
        }
        jexo::core::EventModel& model = history.model();
        const std::uint32_t queueId = model.enqueueForSinger(songId, singerId);
        if (queueId == 0) {
            deps_.status->setStatus(QStringLiteral("Could not queue the selected song."));
            co_return;
        }
        // A song sung to its end goes to the history only together with the
        // start of the new one, so a refusal leaves the event as it was.
        const std::optional<double> sungAt = deps_.playback->currentCompletedAt();
        // Example: a current performance completed at 95 is finished at 95 in the same step that
        // activates the new entry. With no completion time, activateQueuedEntry alone handles the
        // current performance, if any.
        const bool started = sungAt ? model.finishCurrentAndActivate(queueId, *sungAt)
                                    : model.activateQueuedEntry(queueId);
        if (!started) {
            // No stray entry may stay behind for the singer to sing later.
            model.removeQueuedEntry(queueId);
            deps_.status->setStatus(QStringLiteral("Could not start the selected song."));
            co_return;
        }
        adoptNewCurrentPerformance();
        // No undo boundary is used here; adoptNewCurrentPerformance has already cleared the undo
        // history.
        deps_.lists->refreshQueueList();
        deps_.lists->refreshUpNextPanel();
        deps_.lists->refreshHistoryList();
        deps_.playback->loadCurrentAndPlay();
    } catch (...) {
        if (alive) deps_.status->setStatus(QStringLiteral("Could not play the selected song."));
    }
}

}  // namespace jexo::desktop
