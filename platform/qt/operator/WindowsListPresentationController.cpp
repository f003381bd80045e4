#include "platform/qt/operator/WindowsListPresentationController.h"

#include <QStringList>
#include <chrono>
#include <limits>
#include <string_view>
#include <vector>

#include "core/event/IdHashMap.h"
#include "platform/qt/operator/ListRowSync.h"
#include "platform/qt/operator/ListRowTexts.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"

namespace JexoWindows {
namespace {

using jexo::core::IdHashMap;
using jexo::core::PlaybackStatus;
using jexo::core::QueueEntry;

const QString kWaitingForSinger = QStringLiteral("Waiting for the next singer");

PerformanceFlags flagsOf(const MainWindow& window) {
    return performanceFlags(window.eventModel.current().has_value(),
                            window.eventModel.playbackStatus(), window.openGeneration);
}

// What every rotation row's badges and counts are read from, gathered in one
// pass over the queue.
struct RotationFacts {
    std::uint32_t stageSingerId = 0;
    std::string_view stageBadge;
    std::uint32_t upNextSingerId = 0;
    IdHashMap<std::int32_t> songCounts;
};

RotationFacts rotationFacts(const MainWindow& window) {
    RotationFacts facts;
    const PerformanceFlags flags = flagsOf(window);
    if (flags.any()) {
        facts.stageSingerId = window.eventModel.current()->singerId;
        facts.stageBadge = flags.badge();
    } else if (const QueueEntry* next = window.currentOrNextPerformance()) {
        facts.upNextSingerId = next->singerId;
    }
    facts.songCounts = IdHashMap<std::int32_t>(window.eventModel.singers().size());
    for (const QueueEntry& entry : window.eventModel.queue()) {
        const std::int32_t* count = facts.songCounts.find(entry.singerId);
        if (count == nullptr) {
            facts.songCounts.set(entry.singerId, 1);
        } else if (*count < std::numeric_limits<std::int32_t>::max()) {
            facts.songCounts.set(entry.singerId, *count + 1);
        }
    }
    return facts;
}

QString rotationRow(const MainWindow& window, const RotationFacts& facts,
                    const jexo::core::Singer& singer) {
    std::vector<std::string_view> badges;
    if (singer.id == facts.stageSingerId && !facts.stageBadge.empty()) {
        badges.push_back(facts.stageBadge);
    } else if (facts.upNextSingerId != 0 && singer.id == facts.upNextSingerId) {
        badges.push_back("UP NEXT");
    }
    if (const auto state = window.singerStates.find(singer.id);
        state != window.singerStates.end() && !state->second.empty()) {
        badges.push_back(state->second);
    }
    const std::int32_t* count = facts.songCounts.find(singer.id);
    return rotationRowText(singer.name, count != nullptr ? *count : 0, badges);
}

void selectRow(QListWidget& list, int row) {
    list.setCurrentRow(row);
    if (row < 0) list.clearSelection();
}

}  // namespace

void WindowsListPresentationController::refreshQueueList() {
    MainWindow& window = *window_;
    QListWidget& list = *window.ui().queueList;
    const std::uint32_t singerId = window.selectedSingerId();
    std::vector<std::uint32_t> ids;
    QStringList texts;
    if (singerId != 0) {
        for (const QueueEntry& entry : window.eventModel.queue()) {
            if (entry.singerId != singerId) continue;
            ids.push_back(entry.id);
            texts.push_back(
                queueRowText(ids.size(), entry.song,
                             cachedDurationSeconds(window.queueDurationCache, entry.song)));
        }
    }
    syncListRows(list, window.visibleQueueEntryIds, std::move(ids), texts);
    const int selected = selectedRow(list);
    if (list.count() > 0 && (selected < 0 || selected >= list.count())) selectRow(list, 0);

    window.loadAudienceSettings();
    refreshUpNextPanel();
    window.updateCommandAvailability();
    scheduleQueueDurationPrefetch();
}

void WindowsListPresentationController::refreshRotationList(std::uint32_t singerIdToSelect) {
    MainWindow& window = *window_;
    pruneSingerStates();
    QListWidget& list = *window.ui().rotationList;
    const std::uint32_t selectedBefore = window.selectedSingerId();

    const RotationFacts facts = rotationFacts(window);
    std::vector<std::uint32_t> ids;
    QStringList texts;
    int rowToSelect = -1;
    for (const jexo::core::Singer& singer : window.eventModel.singers()) {
        if (singer.id == singerIdToSelect) rowToSelect = static_cast<int>(ids.size());
        ids.push_back(singer.id);
        texts.push_back(rotationRow(window, facts, singer));
    }
    syncListRows(list, window.visibleSingerIds, std::move(ids), texts);
    if (rowToSelect < 0 && list.count() > 0) rowToSelect = 0;
    {
        const QSignalBlocker quiet(list);
        selectRow(list, rowToSelect);
    }
    // The rows already carry their final texts; what the selection change
    // would have done happens once, and only when the singer changed.
    if (window.selectedSingerId() != selectedBefore) window.updateSelectedSingerHeader();
}

void WindowsListPresentationController::updateRotationRowTexts() noexcept {
    try {
        MainWindow& window = *window_;
        QListWidget& list = *window.ui().rotationList;
        const RotationFacts facts = rotationFacts(window);
        const auto singers = window.eventModel.singers();
        IdHashMap<std::size_t> place(singers.size());
        for (std::size_t i = 0; i < singers.size(); ++i) place.insert(singers[i].id, i);
        const std::vector<std::uint32_t>& ids = window.visibleSingerIds;
        for (std::size_t row = 0; row < ids.size(); ++row) {
            const std::size_t* found = place.find(ids[row]);
            QListWidgetItem* item = list.item(static_cast<int>(row));
            if (found == nullptr || item == nullptr) continue;
            const QString text = rotationRow(window, facts, singers[*found]);
            if (item->text() != text) item->setText(text);
        }
    } catch (...) {
        // The rows not yet rewritten keep their texts until the next refresh.
    }
}

void WindowsListPresentationController::pruneSingerStates() {
    const auto singers = window_->eventModel.singers();
    IdHashMap<bool> present(singers.size());
    for (const jexo::core::Singer& singer : singers) present.insert(singer.id, true);
    std::erase_if(window_->singerStates,
                  [&](const auto& entry) { return !present.contains(entry.first); });
}

void WindowsListPresentationController::refreshHistoryList() {
    MainWindow& window = *window_;
    const auto history = window.eventModel.history();
    const std::size_t skip = historyRowsSkipped(history.size());
    const QString note = historyNoteText(history.size());
    window.ui().historyNoteText->setText(note);
    window.ui().historyNoteText->setVisible(!note.isEmpty());

    std::vector<std::uint32_t> ids;
    ids.reserve(history.size() - skip);
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(history.size() - skip));
    for (std::size_t i = skip; i < history.size(); ++i) {
        const jexo::core::HistoryEntry& entry = history[i];
        const jexo::core::Song* song = window.eventModel.findSong(entry.song.id);
        ids.push_back(entry.id);
        texts.push_back(historyRowText(entry, song != nullptr && song->path == entry.song.path));
    }
    syncListRows(*window.ui().historyList, window.visibleHistoryEntryIds, std::move(ids), texts);
    window.updateCommandAvailability();
}

void WindowsListPresentationController::refreshUpNextPanel() {
    MainWindow& window = *window_;
    updateStartStopLabel();
    const PerformanceFlags flags = flagsOf(window);
    const QueueEntry* shown =
        flags.any() ? &*window.eventModel.current() : window.currentOrNextPerformance();
    Ui::MainWindow& ui = window.ui();
    if (shown != nullptr) {
        const QString name = QString::fromUtf8(shown->singer);
        const QString title = QString::fromUtf8(shown->song.title);
        ui.upNextBadgeText->setText(flags.any() ? QString::fromLatin1(flags.badge())
                                                : QStringLiteral("UP NEXT"));
        ui.upNextSingerText->setText(name);
        ui.upNextSongText->setText(title);
        if (flags.any()) {
            window.showAudienceNowPlaying(name + QStringLiteral(" \u2014 ") + title, false);
        } else {
            window.showAudienceNowPlaying(kWaitingForSinger, true);
        }
    } else {
        ui.upNextBadgeText->setText(QStringLiteral("UP NEXT"));
        ui.upNextSingerText->setText(QStringLiteral("No queued singer"));
        ui.upNextSongText->setText(QStringLiteral("Ready for the next singer"));
        window.showAudienceNowPlaying(kWaitingForSinger, true);
    }
    updateRotationRowTexts();
}

void WindowsListPresentationController::updateStartStopLabel() noexcept {
    try {
        MainWindow& window = *window_;
        const PlaybackStatus status = window.eventModel.playbackStatus();
        const bool openPending = window.openGeneration != 0;
        const bool stopMode = openPending || status == PlaybackStatus::Playing;
        std::uint32_t target = 0;
        if (openPending || status != PlaybackStatus::Stopped) {
            if (window.eventModel.current()) target = window.eventModel.current()->id;
        } else if (const QueueEntry* next = window.currentOrNextPerformance()) {
            target = next->id;
        }
        if (window.armed) {
            const bool held = window.armedIsStop == stopMode &&
                              window.armedTargetEntryId == target &&
                              window.armedPlayStatus == status &&
                              window.armedGeneration == window.playbackGeneration &&
                              std::chrono::steady_clock::now() <= window.armingDeadline;
            if (!held) window.disarmStartStop();
        }
        QPushButton& button = *window.ui().startStopButton;
        button.setText(startStopCaption(stopMode, window.armed));
        button.setEnabled(stopMode || target != 0);
    } catch (...) {
        // The caption and button keep their last state until the next update.
    }
}

void WindowsListPresentationController::scheduleQueueDurationPrefetch() {
    // The durations are read in the background by the duration prefetch;
    // until it runs, rows without a cached duration show "--:--".
}

}  // namespace JexoWindows
