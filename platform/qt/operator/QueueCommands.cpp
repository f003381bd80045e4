#include "platform/qt/operator/QueueCommands.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/qt/operator/CommandGuard.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_LibraryPanel.h"
#include "ui_MainWindow.h"
#include "ui_RotationPanel.h"
#include "ui_SingerTabs.h"

namespace jexo::desktop {
namespace {

std::vector<std::uint32_t> queueEntryIdsOf(const jexo::core::EventModel& model,
                                           std::uint32_t singerId) {
    std::vector<std::uint32_t> ids;
    for (const jexo::core::QueueEntry& entry : model.queue()) {
        if (entry.singerId == singerId) ids.push_back(entry.id);
    }
    return ids;
}

struct ReorderTexts {
    const char* label;
    const char* refused;
    const char* done;
};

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

void QueueCommands::attach() {
    Ui::MainWindow& ui = window_->ui();
    Ui::SingerTabs& singerTabs = ui.singerTabView->ui();
    const auto connect = [this](QPushButton* button, const char* failure,
                                void (QueueCommands::*command)()) {
        QObject::connect(button, &QPushButton::clicked, window_, [this, failure, command] {
            runGuarded(*window_, QString::fromLatin1(failure),
                       [this, command] { (this->*command)(); });
        });
    };
    connect(singerTabs.moveQueuedSongToTopButton, "Could not move that queued song.",
            &QueueCommands::moveQueuedSongToTop);
    connect(singerTabs.moveQueuedSongUpButton, "Could not move that queued song.",
            &QueueCommands::moveQueuedSongUp);
    connect(singerTabs.moveQueuedSongDownButton, "Could not move that queued song.",
            &QueueCommands::moveQueuedSongDown);
    connect(singerTabs.removeQueuedSongButton, "Could not remove that queued song.",
            &QueueCommands::removeQueuedSong);
    MainWindow* window = window_;
    for (QPushButton* button :
         std::initializer_list<QPushButton*>{ui.undoButton, singerTabs.undoActionButton}) {
        QObject::connect(button, &QPushButton::clicked, window, [window] {
            runGuarded(*window, QStringLiteral("Could not undo that action."),
                       [window] { window->session().undo(); });
        });
    }
    for (QPushButton* button :
         std::initializer_list<QPushButton*>{ui.redoButton, singerTabs.redoActionButton}) {
        QObject::connect(button, &QPushButton::clicked, window, [window] {
            runGuarded(*window, QStringLiteral("Could not redo that action."),
                       [window] { window->session().redo(); });
        });
    }
    QObject::connect(ui.libraryOverlay->ui().queueSongButton, &QPushButton::clicked, window_,
                     [this] { onQueueSongClicked(); });
    QObject::connect(singerTabs.clearSingerQueueButton, &QPushButton::clicked, window_,
                     [this] { onClearSingerQueueClicked(); });
}

FireAndForget QueueCommands::onQueueSongClicked() {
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
        if (songId == 0) {
            window.setStatus(QStringLiteral("Select a song first."));
            co_return;
        }
        const std::uint32_t singerId = window.lists().selectedSingerId();
        if (singerId == 0) {
            window.setStatus(QStringLiteral("Select or add a singer first."));
            window.ui().rotationPanel->ui().rotationList->setFocus(Qt::OtherFocusReason);
            co_return;
        }
        const bool confirmed = co_await window.dialogGate().confirmDuplicateSongAsync(
            songId, singerId, window.preferences().proMode);
        if (!confirmed || !alive) co_return;

        // Results may have been redrawn and singers removed while the
        // question was open; the singer need not still be the selected one.
        if (!window.lists().hasVisibleLibrarySelection() ||
            window.lists().selectedLibrarySongId() != songId ||
            window.session().model().findSong(songId) == nullptr ||
            window.session().model().findSinger(singerId) == nullptr) {
            window.setStatus(QStringLiteral(
                "The song or singer changed while awaiting confirmation. No song was queued."));
            co_return;
        }
        UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("queue song"));
        if (!boundary) co_return;
        const std::uint32_t queueId = window.session().model().enqueueForSinger(songId, singerId);
        if (queueId == 0) {
            window.setStatus(QStringLiteral("Could not add that song to the rotation."));
            co_return;
        }
        const bool recorded = history.commitUndoBoundary(std::move(boundary));
        window.lists().refreshQueueList();
        window.lists().selectQueueEntry(queueId);
        history.recovery().saveAfterAction();
        if (recorded) window.setStatus(QStringLiteral("Song added to the rotation."));
    } catch (...) {
        if (alive) window.setStatus(QStringLiteral("Could not add that song to the rotation."));
    }
}

void QueueCommands::moveQueuedSongToTop() { reorderQueuedSong(Reorder::ToTop); }
void QueueCommands::moveQueuedSongUp() { reorderQueuedSong(Reorder::Up); }
void QueueCommands::moveQueuedSongDown() { reorderQueuedSong(Reorder::Down); }
void QueueCommands::removeQueuedSong() { reorderQueuedSong(Reorder::Remove); }

void QueueCommands::reorderQueuedSong(Reorder reorder) {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    const ReorderTexts texts = reorderTexts(static_cast<int>(reorder));
    if (!history.canEditEvent()) return;
    if (!window.lists().hasVisibleQueueSelection()) {
        window.setStatus(
            QStringLiteral("Open the Queue tab and select a visible queued song first."));
        return;
    }
    const std::uint32_t entryId = window.lists().selectedQueueEntryId();
    if (entryId == 0) {
        window.setStatus(QStringLiteral("Select a queued song first."));
        return;
    }
    UndoBoundary boundary = history.beginUndoBoundary(QString::fromLatin1(texts.label));
    if (!boundary) return;
    jexo::core::EventModel& model = window.session().model();
    bool changed = false;
    switch (reorder) {
        case Reorder::ToTop:
            changed = model.moveQueuedEntryToTop(entryId);
            break;
        case Reorder::Up:
            changed = model.moveQueuedEntry(entryId, -1);
            break;
        case Reorder::Down:
            changed = model.moveQueuedEntry(entryId, 1);
            break;
        case Reorder::Remove:
            changed = model.removeQueuedEntry(entryId);
            break;
    }
    if (!changed) {
        window.setStatus(QString::fromLatin1(texts.refused));
        return;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    window.lists().refreshQueueList();
    if (reorder != Reorder::Remove) window.lists().selectQueueEntry(entryId);
    history.recovery().saveAfterAction();
    if (recorded) window.setStatus(QString::fromLatin1(texts.done));
}

FireAndForget QueueCommands::onClearSingerQueueClicked() {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    const QPointer<MainWindow> alive(&window);
    try {
        if (!history.canEditEvent()) co_return;
        if (!window.lists().isQueueTabActive()) {
            window.setStatus(
                QStringLiteral("Open the Queue tab and select a singer with queued songs first."));
            co_return;
        }
        const std::uint32_t singerId = window.lists().selectedSingerId();
        const jexo::core::Singer* singer = window.session().model().findSinger(singerId);
        if (singer == nullptr) {
            window.setStatus(QStringLiteral("Select a singer first."));
            co_return;
        }
        const std::size_t queued = queueEntryIdsOf(window.session().model(), singerId).size();
        if (queued == 0) {
            window.setStatus(QStringLiteral("This singer's queue is already empty."));
            co_return;
        }
        const QString name = QString::fromStdString(singer->name);
        QString title = QStringLiteral("Clear singer queue?");
        // The plural stands even for one song.
        QString question = QStringLiteral("Remove all ") + QString::number(queued) +
                           QStringLiteral(" queued songs for ") + name +
                           QStringLiteral("? You can undo this action.");
        QString primary = QStringLiteral("Clear queue");
        const bool confirmed = co_await window.dialogGate().confirmAsync(
            std::move(title), std::move(question), std::move(primary));
        if (!confirmed || !alive) co_return;

        if (!window.lists().isQueueTabActive() || window.lists().selectedSingerId() != singerId) {
            window.setStatus(
                QStringLiteral("The active Queue tab or singer changed. No songs were removed."));
            co_return;
        }
        // Only what is queued now: songs may have been added, played or
        // removed while the question was open.
        const std::vector<std::uint32_t> ids = queueEntryIdsOf(window.session().model(), singerId);
        if (ids.empty()) {
            window.setStatus(QStringLiteral(
                "The singer's queue changed and is now empty. No changes were made."));
            co_return;
        }
        UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("clear singer queue"));
        if (!boundary) co_return;
        std::size_t removed = 0;
        for (const std::uint32_t id : ids) {
            if (window.session().model().removeQueuedEntry(id)) ++removed;
        }
        if (removed == 0) {
            window.setStatus(QStringLiteral(
                "The queue changed before it could be cleared. No changes were made."));
            co_return;
        }
        const bool recorded = history.commitUndoBoundary(std::move(boundary));
        window.lists().refreshQueueList();
        history.recovery().saveAfterAction();
        if (recorded) {
            window.setStatus(QStringLiteral("Cleared ") + QString::number(removed) +
                             QStringLiteral(" song") +
                             (removed == 1 ? QString() : QStringLiteral("s")) +
                             QStringLiteral(" from ") + name + QStringLiteral("'s queue."));
        }
    } catch (...) {
        if (alive) window.setStatus(QStringLiteral("Could not clear that singer's queue."));
    }
}

}  // namespace jexo::desktop
