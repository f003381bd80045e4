#pragma once

// The operator's utility commands on a selected song: copying its artist and
// title or its file path to the clipboard, and showing a library song's file
// in the file manager. None changes the event, so none asks the edit guard
// or records an undo step. Each ends with one status message.

#include <QString>

namespace jexo::desktop {

class Lists;

// Puts `text` on the system clipboard, where it stays after Jexo ends as far
// as the desktop keeps clipboards. False when there is no clipboard.
bool copyTextToClipboard(const QString& text);

class SongTextController {
  public:
    explicit SongTextController(Lists& lists) : lists_(lists) {}

    // Once, when the feature is built: the five buttons.
    void attach();

    void copyQueuedSongArtistAndTitle();
    void copySelectedQueueSongPath();
    void copyLibrarySongArtistAndTitle();
    void copySelectedLibrarySongPath();
    // Asks the file manager to show the selected library song's file; the
    // status line says how it went once the file manager has answered.
    void revealSongInExplorer();

  private:
    enum class Copy { ArtistAndTitle, Path };
    void copyQueuedSong(Copy what);
    void copyLibrarySong(Copy what);

    Lists& lists_;
};

}  // namespace jexo::desktop
