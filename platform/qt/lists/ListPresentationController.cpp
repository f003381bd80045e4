/*
 * Keeps the operator's queue, rotation and history lists and the up-next panel in step with the
 * event model and playback, which it reaches through the `Lists` feature it serves. Counts derived
 * from the queue are kept incrementally. `followQueue` applies only the chunks that came or went
 * since the last call, updating per-singer song counts and, for each chunk, the sorted singers it
 * holds. Each reader of those counts calls it first. Rows go out through `syncListRows` and
 * `rewriteRow`, and the texts and looks kept here let unchanged rows skip widget calls.
 * `refreshUpNextPanel` ends by rewriting rotation rows, so their badges follow the panel.
 */
#include "platform/qt/lists/ListPresentationController.h"

#include <QSignalBlocker>
#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event/IdHashMap.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/lists/ListRowSync.h"
#include "platform/qt/lists/ListRowTexts.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/playback/Playback.h"

namespace jexo::desktop {
namespace {

using jexo::core::IdHashMap;
using jexo::core::PlaybackStatus;
using jexo::core::QueueEntry;

// Shown on the audience window both when nobody is queued and while a next singer waits to start.
const QString kWaitingForSinger = QStringLiteral("Waiting for the next singer");

// `performanceFlags` sets no flag when the model has no current performance, so any set flag
// implies `current()` holds a value.
PerformanceFlags flagsOf(const jexo::core::EventModel& model, const Playback& playback) {
    return performanceFlags(model.current().has_value(), model.playbackStatus(),
                            playback.stage().opening);
}

// What every rotation row's badges and counts are read from.
struct RotationFacts {
    // Left 0 when no flag is set; a badge is only given when `stageBadge` is also non-empty.
    std::uint32_t stageSingerId = 0;
    std::string_view stageBadge;
    // Set only when nobody is flagged on stage, so a row never carries both a stage badge and UP
    // NEXT.
    std::uint32_t upNextSingerId = 0;
    // Points at the caller's counts, so the facts must not outlive the map they were built from.
    const IdHashMap<std::int32_t>* songCounts = nullptr;
};

// With a flagged performance its singer gets the flag's badge; otherwise the playback's
// current-or-next entry's singer is up next; with neither, both ids stay 0 and no row gets either
// badge.
RotationFacts rotationFacts(const jexo::core::EventModel& model, const Playback& playback,
                            const IdHashMap<std::int32_t>& songCounts) {
    RotationFacts facts;
    const PerformanceFlags flags = flagsOf(model, playback);
    if (flags.any()) {
        // `flags.any()` is only true with a current performance, so `current()` holds a value
        // here.
        facts.stageSingerId = model.current()->singerId;
        facts.stageBadge = flags.badge();
    } else if (const QueueEntry* next = playback.currentOrNextPerformance()) {
        facts.upNextSingerId = next->singerId;
    }
    facts.songCounts = &songCounts;
    return facts;
}

// At most one of stage or UP NEXT, plus at most one of Away or Skipped, so `badgeCount` stays
// within the array's 2 slots. For example, an Away singer who is live gets "LIVE" then "Away",
// shown as "· LIVE / Away".
RotationRowLook rotationRowLook(const RotationFacts& facts, const jexo::core::Singer& singer) {
    RotationRowLook look;
    if (singer.id == facts.stageSingerId && !facts.stageBadge.empty()) {
        look.badges[look.badgeCount++] = facts.stageBadge;
    } else if (facts.upNextSingerId != 0 && singer.id == facts.upNextSingerId) {
        look.badges[look.badgeCount++] = "UP NEXT";
    }
    if (singer.state == jexo::core::SingerState::Away) {
        look.badges[look.badgeCount++] = "Away";
    } else if (singer.state == jexo::core::SingerState::Skipped) {
        look.badges[look.badgeCount++] = "Skipped";
    }
    // Singers with no queued songs are absent from the counts (erased at zero), so they show 0.
    const std::int32_t* count = facts.songCounts->find(singer.id);
    look.songCount = count != nullptr ? *count : 0;
    return look;
}

// Appends the singer's row to `out`.
void appendRotationRow(std::string& out, const jexo::core::Singer& singer,
                       const RotationRowLook& look) {
    appendRotationRowText(out, singer.name, look.songCount,
                          std::span(look.badges.data(), look.badgeCount));
}

// Row -1 leaves no current row; clearing the selection as well leaves no highlighted row behind.
void selectRow(QListWidget& list, int row) {
    list.setCurrentRow(row);
    if (row < 0) list.clearSelection();
}

}  // namespace

// The `followedQueue_` snapshot is only replaced after every change was counted, so the counts
// always describe exactly that snapshot.
void ListPresentationController::followQueue() {
    const jexo::core::SharedVector<QueueEntry>& queue = lists_.deps_.session->model().queue();
    // A change that throws half counted leaves nothing counted, for the next
    // call to count afresh.
    const auto forget = [this] {
        followedQueue_ = {};
        queuedSongsBySinger_ = IdHashMap<std::int32_t>();
        chunkSingers_.clear();
    };
    try {
        followQueueChanges(queue);
    } catch (...) {
        forget();
        throw;
    }
    // Holding this queue lets the next call's `forEachChunkChangedSince` report only what changed
    // after it.
    followedQueue_ = queue;
}

void ListPresentationController::followQueueChanges(
    const jexo::core::SharedVector<QueueEntry>& queue) {
    // What came is counted before what went, so no count of a singer who
    // stayed drops to zero on the way.
    queue.forEachChunkChangedSince(
        followedQueue_,
        [this](std::span<const QueueEntry> came) {
            // An empty chunk adds no index entry; `forEachChunkOf` skips empty chunks anyway.
            if (came.empty()) return;
            std::vector<std::uint32_t> singers;
            singers.reserve(came.size());
            for (const QueueEntry& entry : came) {
                const std::int32_t* count = queuedSongsBySinger_.find(entry.singerId);
                // Example: a chunk with entries of singers 7, 3 and 7 adds 2 to singer 7's count
                // and 1 to singer 3's, and indexes the chunk as [3, 7].
                queuedSongsBySinger_.set(entry.singerId, count != nullptr ? *count + 1 : 1);
                singers.push_back(entry.singerId);
            }
            // Sorted and deduplicated so `forEachChunkOf` can `binary_search` it.
            std::ranges::sort(singers);
            singers.erase(std::ranges::unique(singers).begin(), singers.end());
            // Keyed by the address of the chunk's first entry, which the held snapshot keeps the
            // same.
            chunkSingers_[came.data()] = std::move(singers);
        },
        [this](std::span<const QueueEntry> gone) {
            if (gone.empty()) return;
            for (const QueueEntry& entry : gone) {
                const std::int32_t* count = queuedSongsBySinger_.find(entry.singerId);
                if (count == nullptr) continue;
                if (*count > 1) {
                    queuedSongsBySinger_.set(entry.singerId, *count - 1);
                } else {
                    // A singer is erased at zero, so `contains` means at least one queued song;
                    // `hasQueuedSongs` and `refreshQueueList` rely on this.
                    queuedSongsBySinger_.erase(entry.singerId);
                }
            }
            // The same key the chunk was indexed under when it came.
            chunkSingers_.erase(gone.data());
        });
}

template <typename Visit>
void ListPresentationController::forEachChunkOf(std::uint32_t singerId, Visit visit) const {
    const jexo::core::SharedVector<QueueEntry>& queue = followedQueue_;
    for (std::size_t c = 0; c < queue.chunkCount(); ++c) {
        const std::span<const QueueEntry> chunk = queue.chunk(c);
        if (chunk.empty()) continue;
        // A chunk missing from the index is visited anyway, so a missing entry only costs time,
        // never rows.
        const auto singers = chunkSingers_.find(chunk.data());
        if (singers != chunkSingers_.end() &&
            !std::ranges::binary_search(singers->second, singerId)) {
            continue;
        }
        // The visitor answers false to stop the walk early.
        if (!visit(chunk)) return;
    }
}

// First searches only the chunks indexed as holding `singerId`, then falls back to a full linear
// scan of the model's queue.
const QueueEntry* ListPresentationController::findQueueEntry(std::uint32_t entryId,
                                                             std::uint32_t singerId) noexcept {
    const jexo::core::SharedVector<QueueEntry>& queue = lists_.deps_.session->model().queue();
    try {
        followQueue();
        const QueueEntry* found = nullptr;
        forEachChunkOf(singerId, [&](std::span<const QueueEntry> chunk) {
            const auto entry = std::ranges::find(chunk, entryId, &QueueEntry::id);
            if (entry != chunk.end()) found = &*entry;
            // Stops the walk at the first match.
            return found == nullptr;
        });
        if (found != nullptr) return found;
    } catch (...) {
        // Memory ran out counting the queue: the walk below needs none.
    }
    // The entry is no longer the singer's, or the queue could not be
    // counted.
    for (const QueueEntry& entry : queue) {
        // The linear walk also finds entries that moved to another singer.
        if (entry.id == entryId) return &entry;
    }
    return nullptr;
}

// The counts answer in constant time once followed; the fallback scans the whole queue.
bool ListPresentationController::hasQueuedSongs(std::uint32_t singerId) noexcept {
    try {
        followQueue();
        return queuedSongsBySinger_.contains(singerId);
    } catch (...) {
        // Memory ran out counting the queue: the walk below needs none.
    }
    const auto& queue = lists_.deps_.session->model().queue();
    return std::any_of(queue.begin(), queue.end(),
                       [singerId](const QueueEntry& entry) { return entry.singerId == singerId; });
}

// Rows are numbered by `ids.size()` after each push, so the third of the singer's entries reads
// "3. …".
void ListPresentationController::refreshQueueList() {
    Lists& lists = lists_;
    QListWidget& list = *lists.widgets_.queue;
    const std::uint32_t singerId = lists.selectedSingerId();
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> songIds;
    std::vector<std::string> texts;
    followQueue();
    // Singer 0 means no singer is selected; a singer without a count has no entries, so the chunk
    // walk is skipped and the list is emptied.
    if (singerId != 0 && queuedSongsBySinger_.contains(singerId)) {
        forEachChunkOf(singerId, [&](std::span<const QueueEntry> chunk) {
            for (const QueueEntry& entry : chunk) {
                if (entry.singerId != singerId) continue;
                ids.push_back(entry.id);
                songIds.push_back(entry.song.id);
                texts.push_back(
                    queueRowText(ids.size(), entry.song,
                                 cachedDurationSeconds(lists.queueDurations_.cache, entry.song)));
            }
            return true;
        });
    }
    syncListRows(list, {&lists.visibleQueueEntryIds_, &shownQueueTexts_}, std::move(ids),
                 std::move(texts));
    const int selected = selectedRow(list);
    // Keeps a row selected whenever the list has any.
    if (list.count() > 0 && (selected < 0 || selected >= list.count())) selectRow(list, 0);

    // The panel comes before the signal so listeners see the up-next panel and rotation badges
    // already current.
    refreshUpNextPanel();
    emit lists.selectionMayHaveChanged();
    // Only the song ids now shown get durations looked up, and the prefetch is scheduled after
    // them.
    lists.queueDurations_.showSongs(std::move(songIds));
    lists.queueDurations_.scheduleQueueDurationPrefetch();
}

// `rowToSelect` is the index in `ids`, which matches the rows `syncListRows` leaves in place.
void ListPresentationController::refreshRotationList(std::uint32_t singerIdToSelect) {
    Lists& lists = lists_;
    QListWidget& list = *lists.widgets_.rotation;
    const jexo::core::EventModel& model = lists.deps_.session->model();
    const std::uint32_t selectedBefore = lists.selectedSingerId();

    std::vector<std::uint32_t> ids;
    int rowToSelect = -1;
    for (const jexo::core::Singer& singer : model.singers()) {
        if (singer.id == singerIdToSelect) rowToSelect = static_cast<int>(ids.size());
        ids.push_back(singer.id);
    }
    // All three must match for the widget's rows to be the singers in model order with known
    // texts.
    const bool sameRows = ids == lists.visibleSingerIds_ &&
                          shownRotationTexts_.size() == ids.size() &&
                          static_cast<std::size_t>(list.count()) == ids.size();
    // Rotation rows are only rebuilt in full when the set or order of singers changed.
    if (sameRows) {
        // The same singers in the same order: only texts can have changed
        // (refreshAll rewrites them with the up-next panel).
        if (!lists.refreshingAll_) updateRotationRowTexts();
    } else {
        followQueue();
        const RotationFacts facts =
            rotationFacts(model, *lists.deps_.playback, queuedSongsBySinger_);
        std::vector<std::string> texts;
        texts.reserve(ids.size());
        std::vector<ShownRotationLook> looks;
        looks.reserve(ids.size());
        for (const jexo::core::Singer& singer : model.singers()) {
            const RotationRowLook look = rotationRowLook(facts, singer);
            appendRotationRow(texts.emplace_back(), singer, look);
            looks.push_back(ShownRotationLook{true, look, singer.name});
        }
        // Until the rows are in, what they show is not known.
        shownRotationLooks_.clear();
        syncListRows(list, {&lists.visibleSingerIds_, &shownRotationTexts_}, std::move(ids),
                     std::move(texts));
        // Built in `model.singers()` order, the same as `ids`, so look `i` describes row `i`.
        shownRotationLooks_ = std::move(looks);
    }
    // An absent singer, or 0, falls back to the first row.
    if (rowToSelect < 0 && list.count() > 0) rowToSelect = 0;
    {
        // Signals are blocked so the list's own selection handlers do not also run.
        const QSignalBlocker quiet(list);
        selectRow(list, rowToSelect);
    }
    // The rows already carry their final texts; what the selection change
    // would have done happens once, and only when the singer changed (its
    // queue list refreshes the up-next panel too).
    if (lists.selectedSingerId() != selectedBefore) {
        lists.updateSelectedSingerHeader();
    } else if (!sameRows && !lists.refreshingAll_) {
        // A singer added, removed or moved can change who is up next and the
        // turns after them.
        refreshUpNextPanel();
    }
}

// Rows are matched to singers by id, so the texts stay right even when the rows lag the model's
// order.
void ListPresentationController::updateRotationRowTexts() {
    const jexo::core::EventModel& model = lists_.deps_.session->model();
    QListWidget& list = *lists_.widgets_.rotation;
    followQueue();
    const RotationFacts facts = rotationFacts(model, *lists_.deps_.playback, queuedSongsBySinger_);
    const auto singers = model.singers();
    const std::vector<std::uint32_t>& ids = lists_.visibleSingerIds_;
    // Mostly the rows are the singers in order; else each row's singer is
    // looked up.
    const bool inOrder = std::ranges::equal(ids, singers, {}, {}, &jexo::core::Singer::id);
    // An empty map when the rows are in order, since then each row's index is its singer's index.
    IdHashMap<std::size_t> place(inOrder ? 0 : singers.size());
    if (!inOrder) {
        for (std::size_t i = 0; i < singers.size(); ++i) place.insert(singers[i].id, i);
    }
    // The shown texts and looks describe the rows only while the lists match.
    if (shownRotationTexts_.size() != ids.size()) shownRotationTexts_.assign(ids.size(), {});
    if (shownRotationLooks_.size() != ids.size()) shownRotationLooks_.assign(ids.size(), {});
    std::string text;
    for (std::size_t row = 0; row < ids.size(); ++row) {
        const std::size_t* found = inOrder ? &row : place.find(ids[row]);
        // A row whose singer left the rotation keeps its old text.
        if (found == nullptr) continue;
        const jexo::core::Singer& singer = singers[*found];
        const RotationRowLook look = rotationRowLook(facts, singer);
        ShownRotationLook& shown = shownRotationLooks_[row];
        // A row whose singer's name and look stay keeps its text; only rows
        // of singers whose songs, badges, state or name changed are made again.
        if (shown.known && shown.look == look && shown.name == singer.name) continue;
        text.clear();
        appendRotationRow(text, singer, look);
        // `rewriteRow` skips the widget when the text is unchanged and updates the shown text.
        rewriteRow(list, static_cast<int>(row), shownRotationTexts_[row], text);
        shown = ShownRotationLook{true, look, singer.name};
    }
}

// A rebuild happens only when the history, the library revision or the row counts changed.
void ListPresentationController::refreshHistoryList() {
    Lists& lists = lists_;
    const jexo::core::EventModel& model = lists.deps_.session->model();
    const jexo::core::SharedVector<jexo::core::HistoryEntry>& history = model.history();
    // The rows are made from the history's entries and whether the library
    // still holds each song: with neither changed, every row stays.
    bool historyChanged = model.libraryRevision() != shownLibraryRevision_ ||
                          shownHistoryTexts_.size() != lists.visibleHistoryEntryIds_.size() ||
                          static_cast<std::size_t>(lists.widgets_.history->count()) !=
                              lists.visibleHistoryEntryIds_.size();
    // Any chunk that came or went marks the history changed; the chunks themselves are not read.
    history.forEachChunkChangedSince(
        shownHistory_, [&](auto) { historyChanged = true; }, [&](auto) { historyChanged = true; });
    if (!historyChanged) {
        emit lists.selectionMayHaveChanged();
        return;
    }
    // Only the newest rows are shown: with a history `kHistoryViewLimit + 5` long, the oldest 5
    // are skipped.
    const std::size_t skip = historyRowsSkipped(history.size());
    const QString note = historyNoteText(history.size());
    lists.widgets_.historyNote->setText(note);
    lists.widgets_.historyNote->setVisible(!note.isEmpty());

    std::vector<std::uint32_t> ids;
    ids.reserve(history.size() - skip);
    std::vector<std::string> texts;
    texts.reserve(history.size() - skip);
    for (std::size_t i = skip; i < history.size(); ++i) {
        const jexo::core::HistoryEntry& entry = history[i];
        const jexo::core::Song* song = model.findSong(entry.song.id);
        ids.push_back(entry.id);
        // The media counts as available only if the library still holds the song id with the same
        // path.
        texts.push_back(historyRowText(entry, song != nullptr && song->path == entry.song.path));
    }
    syncListRows(*lists.widgets_.history, {&lists.visibleHistoryEntryIds_, &shownHistoryTexts_},
                 std::move(ids), std::move(texts));
    // Recorded only after the rows are in, so an interrupted sync rebuilds next time.
    shownHistory_ = history;
    shownLibraryRevision_ = model.libraryRevision();
    emit lists.selectionMayHaveChanged();
}

// The panel text follows the same flags as the rotation's stage badge, so both agree.
void ListPresentationController::refreshUpNextPanel() {
    const ListsWidgets& ui = lists_.widgets_;
    const ListsDeps& deps = lists_.deps_;
    updateStartStopLabel();
    const PerformanceFlags flags = flagsOf(deps.session->model(), *deps.playback);
    const QueueEntry* shown =
        flags.any() ? &*deps.session->model().current() : deps.playback->currentOrNextPerformance();
    if (shown != nullptr) {
        const QString name = QString::fromUtf8(shown->singer);
        const QString title = QString::fromUtf8(shown->song.title);
        ui.upNextBadge->setText(flags.any() ? QString::fromLatin1(flags.badge())
                                            : QStringLiteral("UP NEXT"));
        ui.upNextSinger->setText(name);
        ui.upNextSong->setText(title);
        if (flags.any()) {
            // On stage, the audience sees the singer and title joined by an em dash.
            deps.showAudienceNowPlaying(name + QStringLiteral(" \u2014 ") + title, false);
        } else {
            deps.showAudienceNowPlaying(kWaitingForSinger, true);
        }
    } else {
        ui.upNextBadge->setText(QStringLiteral("UP NEXT"));
        ui.upNextSinger->setText(QStringLiteral("No queued singer"));
        ui.upNextSong->setText(QStringLiteral("Ready for the next singer"));
        deps.showAudienceNowPlaying(kWaitingForSinger, true);
    }
    // Badges on rotation rows depend on the same stage and up-next state, so they are rewritten
    // here.
    updateRotationRowTexts();
    emit lists_.upNextRefreshed();
}

// Caption and enabled state both come from one `startStopLook` call, so they describe the same
// moment.
void ListPresentationController::updateStartStopLabel() noexcept {
    const StartStopLook look = lists_.deps_.playback->startStopLook();
    QPushButton& button = *lists_.widgets_.startStop;
    button.setText(startStopCaption(look.stopMode, look.armed));
    button.setEnabled(look.enabled);
}

}  // namespace jexo::desktop
