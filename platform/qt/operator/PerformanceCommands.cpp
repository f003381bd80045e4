#include "platform/qt/operator/PerformanceCommands.h"

#include <QPointer>
#include <QPushButton>
#include <cstdint>
#include <utility>

#include "platform/qt/operator/MainWindow.h"
#include "ui_LibraryPanel.h"
#include "ui_MainWindow.h"
#include "ui_SingerTabs.h"

namespace jexo::desktop {
namespace {

constexpr const char* kReplaceQuestion =
    "The current performance will return to the front of the queue and will not be marked "
    "completed.";

std::uint32_t currentPerformanceId(const MainWindow& window) {
    const auto& current = window.session().model().current();
    return current ? current->id : 0;
}

bool inRotation(const MainWindow& window, std::uint32_t singerId) {
    return singerId != 0 && window.session().model().findSinger(singerId) != nullptr;
}

// The singer a history performance goes back to: its own while still in the
// rotation, else whoever is selected (0 when neither is there).
std::uint32_t singerForHistoryEntry(const MainWindow& window,
                                    const jexo::core::HistoryEntry& entry) {
    const std::uint32_t singerId =
        inRotation(window, entry.singerId) ? entry.singerId : window.lists().selectedSingerId();
    return inRotation(window, singerId) ? singerId : 0;
}

// What follows a new current performance before it plays: its live state
// starts afresh, the event is saved, and the change cannot be undone.
void adoptNewCurrentPerformance(MainWindow& window) {
    EventSession& history = window.session();
    window.playback().resetLiveStateForCurrent();
    window.session().recovery().markUnsaved();
    history.recovery().saveAfterAction();
    // The change went through no undo boundary: an older undo step would put
    // back a queue and current performance from before a song that is
    // already starting to play.
    history.resetHistory();
}

// With a performance current, asks whether to replace it; true when the
// command may go on: nothing was current, or the operator agreed while the
// window stayed. A refusal says `cancelled`.
Task<bool> mayReplaceCurrent(QPointer<MainWindow> alive, QString title, QString primary,
                             QString cancelled) {
    if (currentPerformanceId(*alive) == 0) co_return true;
    const bool confirmed = co_await alive->dialogGate().confirmAsync(
        std::move(title), QString::fromLatin1(kReplaceQuestion), std::move(primary));
    if (!alive) co_return false;
    if (!confirmed) alive->setStatus(cancelled);
    co_return confirmed;
}

// Replay takes the library's copy of the song, found by id and path alike; a
// performance whose song left the library (id 0) or came back under another
// id cannot be played again.
bool replayableFromLibrary(const MainWindow& window, const jexo::core::HistoryEntry& entry) {
    const jexo::core::Song* song = window.session().model().findSong(entry.song.id);
    return song != nullptr && song->path == entry.song.path;
}

// The history entry the operator sees selected; null, after saying what to
// select first, when there is none.
const jexo::core::HistoryEntry* visibleHistorySelection(MainWindow& window) {
    if (!window.lists().hasVisibleHistorySelection()) {
        window.setStatus(
            QStringLiteral("Open the History tab and select a visible performance first."));
        return nullptr;
    }
    const jexo::core::HistoryEntry* entry = window.lists().selectedHistoryEntry();
    if (entry == nullptr) {
        window.setStatus(QStringLiteral("Select a performance from history first."));
    }
    return entry;
}

}  // namespace

void PerformanceCommands::attach() {
    Ui::MainWindow& ui = window_->ui();
    Ui::SingerTabs& singerTabs = ui.singerTabView->ui();
    QObject::connect(singerTabs.replayHistoryButton, &QPushButton::clicked, window_,
                     [this] { onReplayHistoryClicked(); });
    QObject::connect(singerTabs.reAddPerformanceButton, &QPushButton::clicked, window_,
                     [this] { onReAddPerformanceClicked(); });
    QObject::connect(ui.libraryOverlay->ui().playNowButton, &QPushButton::clicked, window_,
                     [this] { onPlayNowClicked(); });
}

FireAndForget PerformanceCommands::onReplayHistoryClicked() {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    const QPointer<MainWindow> alive(&window);
    try {
        if (!history.canEditEvent()) co_return;
        const jexo::core::HistoryEntry* entry = visibleHistorySelection(window);
        if (entry == nullptr) co_return;
        const std::uint32_t historyId = entry->id;
        // Refused before the question: the operator should not agree to
        // interrupt a performance for a replay that cannot happen.
        if (!replayableFromLibrary(window, *entry)) {
            window.setStatus(QStringLiteral(
                "That history item or its media is no longer available for replay."));
            co_return;
        }
        const std::uint32_t singerId = singerForHistoryEntry(window, *entry);
        if (singerId == 0) {
            window.setStatus(QStringLiteral("Select a singer before replaying this performance."));
            co_return;
        }
        const std::uint32_t currentId = currentPerformanceId(window);
        const bool go = co_await mayReplaceCurrent(alive, QStringLiteral("Replay performance?"),
                                                   QStringLiteral("Replay now"),
                                                   QStringLiteral("History replay cancelled."));
        if (!go) co_return;
        // The shown history entry must still be the selected one; the
        // visible selection holds only entries the history still has.
        if (currentPerformanceId(window) != currentId ||
            !window.lists().hasVisibleHistorySelection() ||
            window.lists().selectedHistoryEntryId() != historyId || !inRotation(window, singerId)) {
            window.setStatus(QStringLiteral(
                "The current performance, singer, or history changed. Nothing was replayed."));
            co_return;
        }
        if (!window.session().model().replayHistoryEntry(historyId, singerId)) {
            window.setStatus(QStringLiteral(
                "That history item or its media is no longer available for replay."));
            co_return;
        }
        adoptNewCurrentPerformance(window);
        window.lists().refreshAll(singerId);
        window.playback().loadCurrentAndPlay();
    } catch (...) {
        if (alive) window.setStatus(QStringLiteral("Could not replay that performance."));
    }
}

FireAndForget PerformanceCommands::onReAddPerformanceClicked() {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    const QPointer<MainWindow> alive(&window);
    try {
        if (!history.canEditEvent()) co_return;
        const jexo::core::HistoryEntry* entry = visibleHistorySelection(window);
        if (entry == nullptr) co_return;
        const std::uint32_t historyId = entry->id;
        // A performance whose song left the library keeps song id 0.
        const std::uint32_t songId = entry->song.id;
        if (window.session().model().findSong(songId) == nullptr) {
            window.setStatus(
                QStringLiteral("That song is no longer available in the media library."));
            co_return;
        }
        const std::uint32_t singerId = singerForHistoryEntry(window, *entry);
        if (singerId == 0) {
            window.setStatus(QStringLiteral("Select a singer before re-adding this performance."));
            co_return;
        }
        const bool confirmed = co_await window.dialogGate().confirmDuplicateSongAsync(
            songId, singerId, window.preferences().proMode);
        if (!confirmed || !alive) co_return;

        if (!window.lists().hasVisibleHistorySelection() ||
            window.lists().selectedHistoryEntryId() != historyId ||
            window.session().model().findSong(songId) == nullptr || !inRotation(window, singerId)) {
            window.setStatus(
                QStringLiteral("The history selection, song, or singer changed while awaiting "
                               "confirmation. No song was queued."));
            co_return;
        }
        UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("re-add performance"));
        if (!boundary) co_return;
        const std::uint32_t queueId = window.session().model().enqueueForSinger(songId, singerId);
        if (queueId == 0) {
            window.setStatus(
                QStringLiteral("That song is no longer available in the media library."));
            co_return;
        }
        const bool recorded = history.commitUndoBoundary(std::move(boundary));
        window.lists().refreshQueueList();
        window.lists().selectQueueEntry(queueId);
        history.recovery().saveAfterAction();
        if (recorded) {
            window.setStatus(QStringLiteral("Performance added back to the singer's queue."));
        }
    } catch (...) {
        if (alive) window.setStatus(QStringLiteral("Could not re-add that performance."));
    }
}

FireAndForget PerformanceCommands::onPlayNowClicked() {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    const QPointer<MainWindow> alive(&window);
    try {
        if (!history.canEditEvent()) co_return;
        if (!window.lists().hasVisibleLibrarySelection()) {
            window.setStatus(QStringLiteral("Open Library and select a visible song first."));
            co_return;
        }
        const std::uint32_t songId = window.lists().selectedLibrarySongId();
        const std::uint32_t singerId = window.lists().selectedSingerId();
        if (songId == 0) {
            window.setStatus(QStringLiteral("Select a song first."));
            co_return;
        }
        if (singerId == 0) {
            window.setStatus(QStringLiteral("Select or add a singer first."));
            co_return;
        }
        const bool notDuplicate = co_await window.dialogGate().confirmDuplicateSongAsync(
            songId, singerId, window.preferences().proMode);
        if (!notDuplicate || !alive) co_return;

        const auto songAndSingerHold = [&window, songId, singerId] {
            return window.lists().hasVisibleLibrarySelection() &&
                   window.lists().selectedLibrarySongId() == songId &&
                   window.session().model().findSong(songId) != nullptr &&
                   inRotation(window, singerId);
        };
        if (!songAndSingerHold()) {
            window.setStatus(
                QStringLiteral("The song or singer changed while awaiting confirmation. Playback "
                               "was not changed."));
            co_return;
        }
        const std::uint32_t currentId = currentPerformanceId(window);
        const bool go = co_await mayReplaceCurrent(alive, QStringLiteral("Play selected song now?"),
                                                   QStringLiteral("Play now"),
                                                   QStringLiteral("Play Now cancelled."));
        if (!go) co_return;
        if (currentPerformanceId(window) != currentId || !songAndSingerHold()) {
            window.setStatus(QStringLiteral(
                "The current performance, song, or singer changed. Playback was not changed."));
            co_return;
        }
        jexo::core::EventModel& model = window.session().model();
        const std::uint32_t queueId = model.enqueueForSinger(songId, singerId);
        if (queueId == 0) {
            window.setStatus(QStringLiteral("Could not queue the selected song."));
            co_return;
        }
        if (!model.activateQueuedEntry(queueId)) {
            // No stray entry may stay behind for the singer to sing later.
            model.removeQueuedEntry(queueId);
            window.setStatus(QStringLiteral("Could not start the selected song."));
            co_return;
        }
        adoptNewCurrentPerformance(window);
        window.lists().refreshQueueList();
        window.lists().refreshUpNextPanel();
        window.lists().refreshHistoryList();
        window.playback().loadCurrentAndPlay();
    } catch (...) {
        if (alive) window.setStatus(QStringLiteral("Could not play the selected song."));
    }
}

}  // namespace jexo::desktop
