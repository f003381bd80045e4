#pragma once

// Turns the event into the operator window's lists: the selected singer's
// queue, the rotation with song counts, estimates and badges, the newest
// performances of the history, the up-next panel with the audience window's
// now-playing line, and the START/STOP caption. The lists are views: a
// refresh reads the event and never changes it. Rows whose text stays keep
// their items. UI thread only; the state it writes (the visible id lists)
// lives in the feature.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/Records.h"
#include "core/base/SharedVector.h"
#include "core/event/IdHashMap.h"

namespace jexo::desktop {

class Lists;

// What a rotation row shows besides the singer's name: the song count and the
// badges (static texts).
struct RotationRowLook {
    std::int32_t songCount = 0;
    std::array<std::string_view, 2> badges;
    std::size_t badgeCount = 0;

    bool operator==(const RotationRowLook& other) const {
        return songCount == other.songCount && badgeCount == other.badgeCount &&
               std::equal(badges.begin(), badges.begin() + badgeCount, other.badges.begin());
    }
};

class ListPresentationController {
  public:
    explicit ListPresentationController(Lists& lists) : lists_(lists) {}

    // The selected singer's queued songs in play order, numbered from 1; the
    // first row is selected when none (or one past the end) is. Then the
    // up-next panel, the selection signal and the duration fetch follow. A list or label that
    // refuses a call throws to the caller.
    void refreshQueueList();
    // Every singer in rotation order; selects `singerIdToSelect`'s row, or the
    // first row when that singer is not in the rotation.
    void refreshRotationList(std::uint32_t singerIdToSelect);
    // Rewrites the rotation rows whose text changed (counts, estimates,
    // badges); rows of singers no longer in the rotation stay as they are.
    void updateRotationRowTexts();
    // The newest performances, oldest first, with the note over the list when
    // older ones are not shown.
    void refreshHistoryList();
    // The performance on stage, or the next one, in the up-next panel and on
    // the audience window; then the caption and the rotation badges.
    void refreshUpNextPanel();
    // Captions START/STOP ("STOP" while an open is pending or a song plays,
    // " AGAIN" while a first activation is held), drops an activation that no
    // longer matches, and enables the button when it has something to act
    // on. Never throws.
    void updateStartStopLabel() noexcept;
    // The queued entry `entryId`, looked for among `singerId`'s entries (the
    // queue list shows one singer's) before the rest of the queue; null when
    // it is not queued. Valid until the queue changes. Never throws.
    const jexo::core::QueueEntry* findQueueEntry(std::uint32_t entryId,
                                                 std::uint32_t singerId) noexcept;
    // Whether `singerId` has a queued song, from the counts kept of the
    // queue. Never throws.
    bool hasQueuedSongs(std::uint32_t singerId) noexcept;

  private:
    // Brings the queue's counts and chunk index up to the model's queue, at
    // the cost of the chunks that changed.
    void followQueue();
    // Calls `visit(chunk)` in order with each chunk of `followedQueue_` that
    // may hold an entry of `singerId` (an unindexed chunk counts as one),
    // until a call answers false.
    template <typename Visit>
    void forEachChunkOf(std::uint32_t singerId, Visit visit) const;
    // Counts what `queue` changed since `followedQueue_`.
    void followQueueChanges(const jexo::core::SharedVector<jexo::core::QueueEntry>& queue);

    // The queue as the counts below last saw it; holding it keeps its chunks
    // unchanged, so the next queue tells what changed since.
    jexo::core::SharedVector<jexo::core::QueueEntry> followedQueue_;
    // The queued songs of each singer with any.
    jexo::core::IdHashMap<std::int32_t> queuedSongsBySinger_;
    // The singers with an entry in each chunk of `followedQueue_`, sorted, by
    // the chunk's first entry: a singer's rows are found in their chunks
    // alone.
    std::unordered_map<const jexo::core::QueueEntry*, std::vector<std::uint32_t>> chunkSingers_;
    // The history and library revision the history rows were made from.
    jexo::core::SharedVector<jexo::core::HistoryEntry> shownHistory_;
    std::uint64_t shownLibraryRevision_ = 0;

    // The UTF-8 text of each row the lists show, beside the feature's visible
    // id lists, so that an unchanged row costs a comparison and no widget
    // call.
    std::vector<std::string> shownQueueTexts_;
    std::vector<std::string> shownRotationTexts_;
    // What each rotation row was made from, beside its text; `known` is false
    // where the row's text came from elsewhere.
    struct ShownRotationLook {
        bool known = false;
        RotationRowLook look;
        std::string name;
    };
    std::vector<ShownRotationLook> shownRotationLooks_;
    std::vector<std::string> shownHistoryTexts_;

    Lists& lists_;
};

}  // namespace jexo::desktop
