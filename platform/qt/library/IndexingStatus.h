#pragma once

// The indexing part of the status line: the text, panels and busy indicators
// of a running library read, the folder commands held back meanwhile, and the
// progress counters that the read's worker thread updates and the playback
// tick shows.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace jexo::desktop {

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

// The progress of the running read: written by the reading thread, shown by
// the UI thread's tick. Each is a display value of its own, so relaxed order
// is enough. Shared, so that a read outliving its window writes to live
// memory.
struct IndexingProgressCounters {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
};

// The controls the indexing status fills; each must be set and outlive it.
struct IndexingWidgets {
    QLabel* text = nullptr;
    QLabel* panelText = nullptr;
    QWidget* panel = nullptr;
    QWidget* panelPanel = nullptr;
    QProgressBar* busy = nullptr;
    QProgressBar* panelBusy = nullptr;
    QAction* chooseFolderAction = nullptr;
    QPushButton* chooseFolderButton = nullptr;
    QAction* rebuildAction = nullptr;
    QPushButton* rebuildButton = nullptr;
    QPushButton* libraryRebuildButton = nullptr;
};

class IndexingStatus {
  public:
    // `hasMediaFolder` tells whether an index may be rebuilt.
    IndexingStatus(IndexingWidgets widgets, std::function<bool()> hasMediaFolder)
        : ui_(widgets), hasMediaFolder_(std::move(hasMediaFolder)) {}

    // Puts `text` into both indexing texts, shows their panels when
    // `visible`, the busy indicators when `busy`, and allows choosing a media
    // folder and rebuilding the index (with a media folder) only while no
    // indexing status is shown. A status that is not busy ends the read's
    // progress.
    void set(const QString& text, bool visible, bool busy);
    // Shows the counters' progress while a read runs; does nothing when
    // nothing changed, and nothing before a read starts or after it ended.
    void showProgress();
    // Starts counting afresh for a new library read: zeroes the shared
    // counters, which the read's worker thread then writes, and lets the
    // progress show until a status that is not busy.
    void resetProgress();
    // The counters a read writes.
    const std::shared_ptr<IndexingProgressCounters>& progress() const { return progress_; }

  private:
    IndexingWidgets ui_;
    std::function<bool()> hasMediaFolder_;
    std::shared_ptr<IndexingProgressCounters> progress_ =
        std::make_shared<IndexingProgressCounters>();
    IndexingProgressText text_;
    // Between a read's start and the status that ends it: a folder change
    // waiting for its picker or its question has nothing to count yet.
    bool reading_ = false;
};

}  // namespace jexo::desktop
