#pragma once

// The indexing part of the operator window's status line: the text, panels
// and busy indicators of a running library read, and the progress counters
// that the read's worker thread updates and the playback tick shows.

#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>

namespace jexo::desktop {

class MainWindow;

// Turns successive readings of the progress counters into the text to show,
// so that the shown figures never run backwards: once a total has been shown,
// a total of 0 or a smaller total keeps the shown total and done never falls
// below the shown done. Needs no window.
class IndexingProgressText {
  public:
    // The text for this reading, or nothing when it would show nothing new.
    // With a total: "Indexing P% - D of T pairs"; without one:
    // "Counting karaoke pairs... D found".
    std::optional<QString> next(std::uint64_t done, std::uint64_t total);

  private:
    bool shown_ = false;
    std::uint64_t lastDone_ = 0;
    std::uint64_t lastTotal_ = 0;
};

class StatusLineController {
  public:
    explicit StatusLineController(MainWindow* window) : window_(window) {}

    // Puts `text` into both indexing texts, shows their panels when
    // `visible`, the busy indicators when `busy`, and allows choosing a media
    // folder and rebuilding the index (with a media folder) only while no
    // indexing status is shown. Never throws.
    void setIndexingStatus(const QString& text, bool visible, bool busy);
    // Shows the counters' progress while a media folder change runs; does
    // nothing otherwise or when nothing changed.
    void showIndexingProgress();
    // Starts counting afresh for a new library read: zeroes the window's
    // shared counters, which the read's worker thread then writes.
    void resetIndexingProgress();

  private:
    MainWindow* window_;
    IndexingProgressText progress_;
};

}  // namespace jexo::desktop
