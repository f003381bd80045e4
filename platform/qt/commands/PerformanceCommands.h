#pragma once

// The operator's commands that put a song on stage or back in a queue outside
// the rotation's own order: Replay plays a performance from the history
// again, Re-add queues a history performance's song for its singer once
// more, and Play now queues the selected library song for the selected singer
// and plays it at once. Replay and Play now replace the current
// performance: one not yet completed goes back to the head of the queue
// without being completed, one already sung goes to the history; they cannot
// be undone and clear the undo and redo history.
// Re-add is an ordinary undoable queue change. A failure none of a
// command's branches foresaw ends as one status message. UI thread only.

#include <QObject>
#include <QString>
#include <cstdint>

#include "platform/qt/commands/CommandsDeps.h"
#include "platform/qt/system/Coroutines.h"

namespace jexo::core {
struct HistoryEntry;
}

namespace jexo::desktop {

class PerformanceCommands : public QObject {
    Q_OBJECT

  public:
    // `deps` must outlive the commands.
    explicit PerformanceCommands(const CommandsDeps& deps) : deps_(deps) {}

    // Makes the selected history performance current again for its singer
    // (for the selected singer when its own has left the rotation) and plays
    // it. With a performance current that has not been completed it asks
    // first; after the question the current performance, the selection, the
    // singer and the history entry must all be as they were, or nothing is
    // replayed.
    FireAndForget onReplayHistoryClicked();
    // Queues the selected history performance's song for its singer (or the
    // selected one) as one undoable step, asking first when it is a
    // duplicate. A song that has left the library is refused before any
    // question.
    FireAndForget onReAddPerformanceClicked();
    // Queues the selected library song for the selected singer, makes it
    // current and plays it, after the duplicate question and, with a
    // performance current that has not been completed, the replace question.
    // The event is checked again after each question; nothing changes when it
    // moved on.
    FireAndForget onPlayNowClicked();

  private:
    std::uint32_t currentPerformanceId() const;
    bool inRotation(std::uint32_t singerId) const;
    // The singer a history performance goes back to: its own while still in
    // the rotation, else whoever is selected (0 when neither is there).
    std::uint32_t singerForHistoryEntry(const jexo::core::HistoryEntry& entry) const;
    // Replay takes the library's copy of the song, found by id and path
    // alike; a performance whose song left the library (id 0) or came back
    // under another id cannot be played again.
    bool replayableFromLibrary(const jexo::core::HistoryEntry& entry) const;
    // The history entry the operator sees selected; null, after saying what
    // to select first, when there is none.
    const jexo::core::HistoryEntry* visibleHistorySelection();
    // With a performance current that would go back to the queue, asks
    // whether to replace it; true when the command may go on: nothing would
    // return, or the operator agreed while the commands stayed. A refusal
    // says `cancelled`.
    Task<bool> mayReplaceCurrent(QString title, QString primary, QString cancelled);
    // A current performance already sung moves into the history at the time
    // it was completed, so that the replacing song does not send it back to
    // the queue to be sung again. True when it moved or nothing had to.
    bool retireCompletedCurrent();
    // What follows a new current performance before it plays: its live
    // state starts afresh, the event is saved, and the change cannot be
    // undone.
    void adoptNewCurrentPerformance();

    const CommandsDeps& deps_;
};

}  // namespace jexo::desktop
