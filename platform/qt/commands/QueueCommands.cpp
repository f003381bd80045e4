/*
 * Carries out the queue commands: queueing the selected library song for a singer, moving a queued
 * song to the top, up or down, removing it, and clearing a singer's whole queue. Every change
 * follows one order: check that the event may be edited, read the selection, ask any question, and
 * check the selection again. It then opens an undo boundary, changes the model, commits, refreshes
 * the queue list, saves, and reports success only when the step was recorded. Reorders run
 * synchronously through runGuarded; the others are coroutines that check a QPointer after their
 * question.
 */
#include "platform/qt/commands/QueueCommands.h"

#include <QListWidget>
#include <QPointer>
#include <optional>
#include <utility>
#include <vector>

#include "core/event/EventModel.h"
#include "platform/qt/commands/SelectedSong.h"
#include "platform/qt/event/CommandGuard.h"
#include "platform/qt/event/DialogGate.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/store/Preferences.h"

namespace jexo::desktop {
namespace {

// Keeps the queue's order. Example: entries 1 (singer 4), 2 (singer 5) and 3 (singer 4) give [1,
// 3] for singer 4; a singer with nothing queued gets an empty list.
std::vector<std::uint32_t> queueEntryIdsOf(const jexo::core::EventModel& model,
                                           std::uint32_t singerId) {
    std::vector<std::uint32_t> ids;
    for (const jexo::core::QueueEntry& entry : model.queue()) {
        if (entry.singerId == singerId) ids.push_back(entry.id);
    }
    return ids;
}

// Per-command texts: the undo step label, the status when the model leaves the queue unchanged,
// and the status after a recorded change.
struct ReorderTexts {
    const char* label;
    const char* refused;
    const char* done;
};

// Indexed by the Reorder value cast to int, so the rows must stay in the order ToTop, Up, Down,
// Remove.
ReorderTexts reorderTexts(int reorder) {
    static constexpr ReorderTexts texts[] = {
        {"move song to top", "That song is already at the top of this singer's queue.",
         "Moved song to the top of this singer's queue."},
        {"move song up", "That song is already first in this singer's queue.", "Moved song up."},
        {"move song down", "That song is already last in this singer's queue.", "Moved song down."},
        {"remove queued song", "Could not remove that queued song.",
         "Removed song from the queue."},
    };
    return texts[reorder];
}

}  // namespace

FireAndForget QueueCommands::onQueueSongClicked() {
    EventSession& history = *deps_.session;
    const QPointer<QueueCommands> alive(this);
    try {
        if (!history.canEditEvent()) co_return;
        const std::optional<SongForSinger> chosen = selectedSongForSinger(deps_, widgets_.rotation);
        if (!chosen) co_return;
        const auto [songId, singerId] = *chosen;
        // In pro mode the duplicate question may be skipped; an unconfirmed answer ends the
        // command without a status message.
        const bool confirmed = co_await deps_.dialogs->confirmDuplicateSongAsync(
            songId, singerId, deps_.preferences->proMode);
        if (!confirmed || !alive) co_return;

        // Results may have been redrawn and singers removed while the
        // question was open; the singer need not still be the selected one.
        if (!songAndSingerHold(deps_, *chosen)) {
            deps_.status->setStatus(QStringLiteral(
                "The song or singer changed while awaiting confirmation. No song was queued."));
            co_return;
        }
        // The boundary opens only after the question and the recheck, so nothing waits on the
        // operator inside an undo step.
        UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("queue song"));
        if (!boundary) co_return;
        const std::uint32_t queueId = history.model().enqueueForSinger(songId, singerId);
        // 0 means the model refused the song; the uncommitted boundary goes out of scope.
        if (queueId == 0) {
            deps_.status->setStatus(QStringLiteral("Could not add that song to the rotation."));
            co_return;
        }
        const bool recorded = history.commitUndoBoundary(std::move(boundary));
        deps_.lists->refreshQueueList();
        deps_.lists->selectQueueEntry(queueId);
        history.recovery().saveAfterAction();
        // The queue is refreshed, reselected and saved even when the step was not recorded; only
        // the message depends on the recorded flag.
        if (recorded) deps_.status->setStatus(QStringLiteral("Song added to the rotation."));
    } catch (...) {
        if (alive)
            deps_.status->setStatus(QStringLiteral("Could not add that song to the rotation."));
    }
}

void QueueCommands::moveQueuedSongToTop() {
    reorderGuarded(Reorder::ToTop, "Could not move that queued song.");
}
void QueueCommands::moveQueuedSongUp() {
    reorderGuarded(Reorder::Up, "Could not move that queued song.");
}
void QueueCommands::moveQueuedSongDown() {
    reorderGuarded(Reorder::Down, "Could not move that queued song.");
}
void QueueCommands::removeQueuedSong() {
    reorderGuarded(Reorder::Remove, "Could not remove that queued song.");
}

// runGuarded gets the status sink and the failure text along with the reorder itself, which asks
// no question and so runs without suspending.
void QueueCommands::reorderGuarded(Reorder reorder, const char* failure) {
    runGuarded(*deps_.status, QString::fromLatin1(failure),
               [this, reorder] { reorderQueuedSong(reorder); });
}

void QueueCommands::reorderQueuedSong(Reorder reorder) {
    EventSession& history = *deps_.session;
    // The texts are looked up before any check so that every branch below can use them.
    const ReorderTexts texts = reorderTexts(static_cast<int>(reorder));
    if (!history.canEditEvent()) return;
    if (!deps_.lists->hasVisibleQueueSelection()) {
        deps_.status->setStatus(
            QStringLiteral("Open the Queue tab and select a visible queued song first."));
        return;
    }
    const std::uint32_t entryId = deps_.lists->selectedQueueEntryId();
    // Entry id 0 means the visible selection resolves to no queued song.
    if (entryId == 0) {
        deps_.status->setStatus(QStringLiteral("Select a queued song first."));
        return;
    }
    UndoBoundary boundary = history.beginUndoBoundary(QString::fromLatin1(texts.label));
    if (!boundary) return;
    jexo::core::EventModel& model = history.model();
    bool changed = false;
    switch (reorder) {
        case Reorder::ToTop:
            changed = model.moveQueuedEntryToTop(entryId);
            break;
        case Reorder::Up:
            // -1 moves the entry one place toward the front; 1 moves it one place back.
            changed = model.moveQueuedEntry(entryId, -1);
            break;
        case Reorder::Down:
            changed = model.moveQueuedEntry(entryId, 1);
            break;
        case Reorder::Remove:
            changed = model.removeQueuedEntry(entryId);
            break;
    }
    // An unchanged queue, such as Up on the singer's first song, reports the refusal text and
    // leaves the boundary uncommitted.
    if (!changed) {
        deps_.status->setStatus(QString::fromLatin1(texts.refused));
        return;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    deps_.lists->refreshQueueList();
    // A removed entry no longer exists, so only moves reselect the entry that was moved.
    if (reorder != Reorder::Remove) deps_.lists->selectQueueEntry(entryId);
    history.recovery().saveAfterAction();
    if (recorded) deps_.status->setStatus(QString::fromLatin1(texts.done));
}

FireAndForget QueueCommands::onClearSingerQueueClicked() {
    EventSession& history = *deps_.session;
    const QPointer<QueueCommands> alive(this);
    try {
        if (!history.canEditEvent()) co_return;
        // The command runs only with the Queue tab active, and checks this again after the
        // question.
        if (!deps_.lists->isQueueTabActive()) {
            deps_.status->setStatus(
                QStringLiteral("Open the Queue tab and select a singer with queued songs first."));
            co_return;
        }
        const std::uint32_t singerId = deps_.lists->selectedSingerId();
        const jexo::core::Singer* singer = history.model().findSinger(singerId);
        if (singer == nullptr) {
            deps_.status->setStatus(QStringLiteral("Select a singer first."));
            co_return;
        }
        // Counted only for the question text; the ids are gathered again after it.
        const std::size_t queued = queueEntryIdsOf(history.model(), singerId).size();
        if (queued == 0) {
            deps_.status->setStatus(QStringLiteral("This singer's queue is already empty."));
            co_return;
        }
        const QString name = QString::fromStdString(singer->name);
        QString title = QStringLiteral("Clear singer queue?");
        // The plural stands even for one song.
        QString question = QStringLiteral("Remove all ") + QString::number(queued) +
                           QStringLiteral(" queued songs for ") + name +
                           QStringLiteral("? You can undo this action.");
        QString primary = QStringLiteral("Clear queue");
        const bool confirmed = co_await deps_.dialogs->confirmAsync(
            std::move(title), std::move(question), std::move(primary));
        if (!confirmed || !alive) co_return;

        // A different selected singer or an inactive Queue tab after the question cancels the
        // clear.
        if (!deps_.lists->isQueueTabActive() || deps_.lists->selectedSingerId() != singerId) {
            deps_.status->setStatus(
                QStringLiteral("The active Queue tab or singer changed. No songs were removed."));
            co_return;
        }
        // Only what is queued now: songs may have been added, played or
        // removed while the question was open.
        const std::vector<std::uint32_t> ids = queueEntryIdsOf(history.model(), singerId);
        if (ids.empty()) {
            deps_.status->setStatus(QStringLiteral(
                "The singer's queue changed and is now empty. No changes were made."));
            co_return;
        }
        UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("clear singer queue"));
        if (!boundary) co_return;
        // Counts only entries the model actually removed, and the status reports that count.
        // Example: ids [1, 3] where 3 is refused give removed 1 and "Cleared 1 song from" the
        // singer's queue.
        std::size_t removed = 0;
        for (const std::uint32_t id : ids) {
            if (history.model().removeQueuedEntry(id)) ++removed;
        }
        // Nothing removed leaves the boundary uncommitted and the event unsaved.
        if (removed == 0) {
            deps_.status->setStatus(QStringLiteral(
                "The queue changed before it could be cleared. No changes were made."));
            co_return;
        }
        const bool recorded = history.commitUndoBoundary(std::move(boundary));
        deps_.lists->refreshQueueList();
        history.recovery().saveAfterAction();
        if (recorded) {
            // Unlike the question, this message follows the count: removed 1 gives "song" and
            // removed 3 gives "songs".
            deps_.status->setStatus(QStringLiteral("Cleared ") + QString::number(removed) +
                                    QStringLiteral(" song") +
                                    (removed == 1 ? QString() : QStringLiteral("s")) +
                                    QStringLiteral(" from ") + name + QStringLiteral("'s queue."));
        }
    } catch (...) {
        // Written only while the commands still exist, since the exception may follow the await.
        if (alive) deps_.status->setStatus(QStringLiteral("Could not clear that singer's queue."));
    }
}

}  // namespace jexo::desktop
