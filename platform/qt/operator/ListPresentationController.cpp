#include "platform/qt/operator/ListPresentationController.h"

#include <array>
#include <chrono>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "core/event/IdHashMap.h"
#include "platform/qt/operator/ListRowSync.h"
#include "platform/qt/operator/ListRowTexts.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

using jexo::core::IdHashMap;
using jexo::core::PlaybackStatus;
using jexo::core::QueueEntry;

const QString kWaitingForSinger = QStringLiteral("Waiting for the next singer");

PerformanceFlags flagsOf(const MainWindow& window) {
    return performanceFlags(window.session().model().current().has_value(),
                            window.session().model().playbackStatus(),
                            window.playback().stage().opening);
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
        facts.stageSingerId = window.session().model().current()->singerId;
        facts.stageBadge = flags.badge();
    } else if (const QueueEntry* next = window.playback().currentOrNextPerformance()) {
        facts.upNextSingerId = next->singerId;
    }
    facts.songCounts = IdHashMap<std::int32_t>(window.session().model().singers().size());
    for (const QueueEntry& entry : window.session().model().queue()) {
        const std::int32_t* count = facts.songCounts.find(entry.singerId);
        if (count == nullptr) {
            facts.songCounts.set(entry.singerId, 1);
        } else if (*count < std::numeric_limits<std::int32_t>::max()) {
            facts.songCounts.set(entry.singerId, *count + 1);
        }
    }
    return facts;
}

// Appends the singer's row to `out`.
void appendRotationRow(std::string& out, const RotationFacts& facts,
                       const jexo::core::Singer& singer) {
    std::array<std::string_view, 2> badges;
    std::size_t badgeCount = 0;
    if (singer.id == facts.stageSingerId && !facts.stageBadge.empty()) {
        badges[badgeCount++] = facts.stageBadge;
    } else if (facts.upNextSingerId != 0 && singer.id == facts.upNextSingerId) {
        badges[badgeCount++] = "UP NEXT";
    }
    if (singer.state == jexo::core::SingerState::Away) {
        badges[badgeCount++] = "Away";
    } else if (singer.state == jexo::core::SingerState::Skipped) {
        badges[badgeCount++] = "Skipped";
    }
    const std::int32_t* count = facts.songCounts.find(singer.id);
    appendRotationRowText(out, singer.name, count != nullptr ? *count : 0,
                          std::span(badges.data(), badgeCount));
}

void selectRow(QListWidget& list, int row) {
    list.setCurrentRow(row);
    if (row < 0) list.clearSelection();
}

}  // namespace

void ListPresentationController::refreshQueueList() {
    MainWindow& window = *window_;
    QListWidget& list = *window.ui().queueList;
    const std::uint32_t singerId = window.selectedSingerId();
    std::vector<std::uint32_t> ids;
    std::vector<std::string> texts;
    if (singerId != 0) {
        for (const QueueEntry& entry : window.session().model().queue()) {
            if (entry.singerId != singerId) continue;
            ids.push_back(entry.id);
            texts.push_back(
                queueRowText(ids.size(), entry.song,
                             cachedDurationSeconds(window.queueDurationCache, entry.song)));
        }
    }
    syncListRows(list, {&window.visibleQueueEntryIds, &shownQueueTexts_}, std::move(ids),
                 std::move(texts));
    const int selected = selectedRow(list);
    if (list.count() > 0 && (selected < 0 || selected >= list.count())) selectRow(list, 0);

    window.loadAudienceSettings();
    refreshUpNextPanel();
    window.updateCommandAvailability();
    scheduleQueueDurationPrefetch();
}

void ListPresentationController::refreshRotationList(std::uint32_t singerIdToSelect) {
    MainWindow& window = *window_;
    QListWidget& list = *window.ui().rotationList;
    const std::uint32_t selectedBefore = window.selectedSingerId();

    std::vector<std::uint32_t> ids;
    int rowToSelect = -1;
    for (const jexo::core::Singer& singer : window.session().model().singers()) {
        if (singer.id == singerIdToSelect) rowToSelect = static_cast<int>(ids.size());
        ids.push_back(singer.id);
    }
    if (ids == window.visibleSingerIds && shownRotationTexts_.size() == ids.size() &&
        static_cast<std::size_t>(list.count()) == ids.size()) {
        // The same singers in the same order: only texts can have changed.
        updateRotationRowTexts();
    } else {
        const RotationFacts facts = rotationFacts(window);
        std::vector<std::string> texts;
        texts.reserve(ids.size());
        for (const jexo::core::Singer& singer : window.session().model().singers()) {
            appendRotationRow(texts.emplace_back(), facts, singer);
        }
        syncListRows(list, {&window.visibleSingerIds, &shownRotationTexts_}, std::move(ids),
                     std::move(texts));
    }
    if (rowToSelect < 0 && list.count() > 0) rowToSelect = 0;
    {
        const QSignalBlocker quiet(list);
        selectRow(list, rowToSelect);
    }
    // The rows already carry their final texts; what the selection change
    // would have done happens once, and only when the singer changed.
    if (window.selectedSingerId() != selectedBefore) window.updateSelectedSingerHeader();
}

void ListPresentationController::updateRotationRowTexts() noexcept {
    try {
        MainWindow& window = *window_;
        QListWidget& list = *window.ui().rotationList;
        const RotationFacts facts = rotationFacts(window);
        const auto singers = window.session().model().singers();
        IdHashMap<std::size_t> place(singers.size());
        for (std::size_t i = 0; i < singers.size(); ++i) place.insert(singers[i].id, i);
        const std::vector<std::uint32_t>& ids = window.visibleSingerIds;
        // The shown texts describe the rows only while both lists match.
        if (shownRotationTexts_.size() != ids.size()) shownRotationTexts_.assign(ids.size(), {});
        std::string text;
        for (std::size_t row = 0; row < ids.size(); ++row) {
            const std::size_t* found = place.find(ids[row]);
            if (found == nullptr) continue;
            text.clear();
            appendRotationRow(text, facts, singers[*found]);
            rewriteRow(list, static_cast<int>(row), shownRotationTexts_[row], text);
        }
    } catch (...) {
        // The rows not yet rewritten keep their texts until the next refresh.
    }
}

void ListPresentationController::refreshHistoryList() {
    MainWindow& window = *window_;
    const auto history = window.session().model().history();
    const std::size_t skip = historyRowsSkipped(history.size());
    const QString note = historyNoteText(history.size());
    window.ui().historyNoteText->setText(note);
    window.ui().historyNoteText->setVisible(!note.isEmpty());

    std::vector<std::uint32_t> ids;
    ids.reserve(history.size() - skip);
    std::vector<std::string> texts;
    texts.reserve(history.size() - skip);
    for (std::size_t i = skip; i < history.size(); ++i) {
        const jexo::core::HistoryEntry& entry = history[i];
        const jexo::core::Song* song = window.session().model().findSong(entry.song.id);
        ids.push_back(entry.id);
        texts.push_back(historyRowText(entry, song != nullptr && song->path == entry.song.path));
    }
    syncListRows(*window.ui().historyList, {&window.visibleHistoryEntryIds, &shownHistoryTexts_},
                 std::move(ids), std::move(texts));
    window.updateCommandAvailability();
}

void ListPresentationController::refreshUpNextPanel() {
    MainWindow& window = *window_;
    updateStartStopLabel();
    const PerformanceFlags flags = flagsOf(window);
    const QueueEntry* shown = flags.any() ? &*window.session().model().current()
                                          : window.playback().currentOrNextPerformance();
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

void ListPresentationController::updateStartStopLabel() noexcept {
    try {
        MainWindow& window = *window_;
        const StartStopLook look = window.playback().startStopLook();
        QPushButton& button = *window.ui().startStopButton;
        button.setText(startStopCaption(look.stopMode, look.armed));
        button.setEnabled(look.enabled);
    } catch (...) {
        // The caption and button keep their last state until the next update.
    }
}

void ListPresentationController::scheduleQueueDurationPrefetch() {
    window_->queueDurations.scheduleQueueDurationPrefetch();
}

}  // namespace jexo::desktop
