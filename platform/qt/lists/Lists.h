#pragma once

// The lists feature: what the operator window shows of the event (the
// rotation, the selected singer's queue, the history, the up-next panel and
// the START/STOP caption), the selection read through those lists, the
// queued songs' durations, and the clipboard and file-manager commands on a
// selected song. It owns the ids and texts of the rows it shows; the event is
// read through the session, playback's stage through the playback feature
// and the library's selection through the library. What it makes the window
// do (the audience line, the command buttons) goes through its deps and its
// signal. UI thread only.

#include <QLabel>
#include <QListWidget>
#include <QObject>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/event/SelectionIds.h"
#include "platform/qt/lists/ListPresentationController.h"
#include "platform/qt/lists/ListRowTexts.h"
#include "platform/qt/lists/QueueDurationPrefetch.h"
#include "platform/qt/lists/SelectionController.h"
#include "platform/qt/lists/SongTextController.h"

namespace jexo::desktop {

class DurationReader;
class EventSession;
class Library;
class Playback;
class ShellReveal;
class StatusSink;
class UiDispatcher;

// The window's controls the lists fill and answer; each must be set and
// outlive the feature.
struct ListsWidgets {
    QListWidget* rotation = nullptr;
    QListWidget* queue = nullptr;
    QListWidget* history = nullptr;
    QLabel* historyNote = nullptr;
    QLabel* selectedSingerHeader = nullptr;
    QLabel* upNextBadge = nullptr;
    QLabel* upNextSinger = nullptr;
    QLabel* upNextSong = nullptr;
    QPushButton* startStop = nullptr;
    // The queue and history tabs.
    QTabWidget* singerTabs = nullptr;
    // While one of these shows, the lists' selections are out of sight.
    QWidget* libraryOverlay = nullptr;
    QWidget* operatorPanel = nullptr;
    QWidget* diagnosticsOverlay = nullptr;
    QPushButton* copyQueuedSongArtistTitle = nullptr;
    QPushButton* copyQueuedSongPath = nullptr;
    QPushButton* copyLibrarySongArtistTitle = nullptr;
    QPushButton* copyLibrarySongPath = nullptr;
    QPushButton* revealSong = nullptr;
};

// What the lists need from outside; the pointers must be set and outlive the
// feature.
struct ListsDeps {
    EventSession* session = nullptr;
    StatusSink* status = nullptr;
    // Gives the START/STOP button's look, which drops an arming that no
    // longer fits, so it is not a const query.
    Playback* playback = nullptr;
    const Library* library = nullptr;
    ShellReveal* shellReveal = nullptr;
    // Carries read durations back to the UI thread; without one they are
    // dropped.
    UiDispatcher* dispatcher = nullptr;
    // The reader of song durations in force when a batch starts; may give
    // null, and then every duration reads as unknown.
    std::function<std::shared_ptr<DurationReader>()> durationReader;
    // Shows the audience window's now-playing line, or the waiting text when
    // `idle`.
    std::function<void(const QString& text, bool idle)> showAudienceNowPlaying;
};

class Lists : public QObject, public SelectionIds {
    Q_OBJECT

  public:
    // Connects the lists', the tabs' and the song text buttons' signals.
    Lists(ListsDeps deps, ListsWidgets widgets);

    Lists(const Lists&) = delete;
    Lists& operator=(const Lists&) = delete;

    // ---- The lists; see ListPresentationController. ----
    void refreshRotationList(std::uint32_t singerIdToSelect = 0);
    void refreshQueueList();
    void refreshUpNextPanel();
    void refreshHistoryList();
    // The rotation (selecting `singerIdToSelect`), the queue, the history and
    // the up-next panel, after a change to any of them.
    void refreshAll(std::uint32_t singerIdToSelect = 0);
    void updateStartStopLabel() noexcept { presentation_.updateStartStopLabel(); }
    // The rotation list's selection changed: the selected singer's queue and
    // name.
    void updateSelectedSingerHeader();

    // ---- The selection, 0 = none; see SelectionController. ----
    std::uint32_t selectedSingerId() const override { return selection_.selectedSingerId(); }
    std::uint32_t selectedQueueEntryId() const override {
        return selection_.selectedQueueEntryId();
    }
    std::uint32_t selectedHistoryEntryId() const override {
        return selection_.selectedHistoryEntryId();
    }
    std::uint32_t selectedLibrarySongId() const;
    const jexo::core::QueueEntry* selectedQueueEntry() const {
        return selection_.selectedQueueEntry();
    }
    const jexo::core::HistoryEntry* selectedHistoryEntry() const {
        return selection_.selectedHistoryEntry();
    }
    void selectSinger(std::uint32_t singerId) override { selection_.selectSinger(singerId); }
    void selectQueueEntry(std::uint32_t queueEntryId) override {
        selection_.selectQueueEntry(queueEntryId);
    }
    void selectHistoryEntry(std::uint32_t historyEntryId) override {
        selection_.selectHistoryEntry(historyEntryId);
    }
    bool hasVisibleLibrarySelection() const noexcept {
        return selection_.hasVisibleLibrarySelection();
    }
    bool isQueueTabActive() const noexcept { return selection_.isQueueTabActive(); }
    bool hasVisibleQueueSelection() const noexcept { return selection_.hasVisibleQueueSelection(); }
    bool hasVisibleHistorySelection() const noexcept {
        return selection_.hasVisibleHistorySelection();
    }

    // The ids of the rows each list shows, top to bottom.
    const std::vector<std::uint32_t>& visibleSingerIds() const { return visibleSingerIds_; }
    const std::vector<std::uint32_t>& visibleQueueEntryIds() const { return visibleQueueEntryIds_; }
    const std::vector<std::uint32_t>& visibleHistoryEntryIds() const {
        return visibleHistoryEntryIds_;
    }

    // The queued songs' durations and their fetch.
    QueueDurationPrefetch& queueDurations() { return queueDurations_; }
    const QueueDurationPrefetch& queueDurations() const { return queueDurations_; }

    // The clipboard and file-manager commands.
    SongTextController& songTexts() { return songTexts_; }

  signals:
    // A selection or what a list shows changed: the commands that act on a
    // selection may have become available or unavailable.
    void selectionMayHaveChanged();
    // The up-next panel was refreshed: what comes next may have changed.
    void upNextRefreshed();

  private:
    friend class ListPresentationController;
    friend class SelectionController;
    friend class SongTextController;
    friend class QueueDurationPrefetch;

    ListsDeps deps_;
    ListsWidgets widgets_;
    std::vector<std::uint32_t> visibleQueueEntryIds_;
    std::vector<std::uint32_t> visibleSingerIds_;
    std::vector<std::uint32_t> visibleHistoryEntryIds_;
    // Set while refreshAll refreshes the rotation.
    bool refreshingAll_ = false;
    ListPresentationController presentation_{*this};
    SelectionController selection_{*this};
    SongTextController songTexts_{*this};
    QueueDurationPrefetch queueDurations_{*this};
};

}  // namespace jexo::desktop
