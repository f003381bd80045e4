#pragma once

// The operator's commands on the queue: queueing the selected library song
// for the selected singer, reordering and removing the selected singer's
// queued songs, and clearing a singer's queue. Reordering exchanges places
// among one singer's entries only; other singers' entries never move. A
// failure none of a command's branches foresaw ends as one status message.
// UI thread only.

#include <QObject>
#include <cstdint>

#include "platform/qt/commands/CommandsDeps.h"
#include "platform/qt/system/Coroutines.h"

namespace jexo::desktop {

class QueueCommands : public QObject {
    Q_OBJECT

  public:
    // `deps` and `widgets` must outlive the commands.
    QueueCommands(const CommandsDeps& deps, const CommandWidgets& widgets)
        : deps_(deps), widgets_(widgets) {}

    // Queues the selected library song for the selected singer, asking first
    // when it is a duplicate. After the question the song must still be the
    // selected, shown one and the singer still in the rotation; the singer
    // need not still be selected.
    FireAndForget onQueueSongClicked();
    void moveQueuedSongToTop();
    void moveQueuedSongUp();
    void moveQueuedSongDown();
    void removeQueuedSong();
    // Asks, then removes every queued song of the selected singer; only the
    // entries still queued after the question are removed.
    FireAndForget onClearSingerQueueClicked();

  private:
    enum class Reorder { ToTop, Up, Down, Remove };
    // Guarded: a failure none of its branches foresaw says `failure`.
    void reorderGuarded(Reorder reorder, const char* failure);
    void reorderQueuedSong(Reorder reorder);

    const CommandsDeps& deps_;
    const CommandWidgets& widgets_;
};

}  // namespace jexo::desktop
