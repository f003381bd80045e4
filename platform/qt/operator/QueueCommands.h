#pragma once

// The operator's commands on the queue: queueing the selected library song
// for the selected singer, reordering and removing the selected singer's
// queued songs, and clearing a singer's queue; its buttons include Undo and
// Redo, which the event session carries out. Reordering exchanges places among one singer's entries
// only; other singers' entries never move. UI thread only.

#include <cstdint>

#include "platform/qt/system/Coroutines.h"

namespace jexo::desktop {

class MainWindow;

class QueueCommands {
  public:
    explicit QueueCommands(MainWindow* window) : window_(window) {}

    // Once, after the window's content exists: the queue, library and
    // undo/redo buttons.
    void attach();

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
    void reorderQueuedSong(Reorder reorder);

    MainWindow* window_;
};

}  // namespace jexo::desktop
