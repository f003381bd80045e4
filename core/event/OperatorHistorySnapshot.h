#pragma once

// What the operator history tracks of an event, and how one undo step is
// stored. A snapshot holds the rotation (singer ids, names and states in
// order), the queue (entry, singer and song ids in play order), the current
// performance and the singer and queue-entry counters; the library, the
// performance history, the playback status, the volume and the other two
// counters are not tracked. A step is the difference between two snapshots:
// the elements that were added, removed or changed, and the changes of order
// told as changes of successor, so that a move, a rename or a change of state
// costs a few items whatever the length of the lists.
//
// Building and applying throw std::invalid_argument "Operator history requires
// unique positive IDs" when a list holds an id below 1 or an id twice; the
// event model never does, so this means the state was damaged. buildDelta and
// applyDelta look only at the stretch of each list a step concerns, so that a
// step costs what it changed and not the length of the lists, and see such
// damage only there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/Records.h"
#include "core/event/IdHashMap.h"

namespace jexo::core {

// A queue entry or the current performance, by its three ids.
struct SnapshotQueueItem {
    std::uint32_t queueEntryId = 0;
    std::uint32_t singerId = 0;
    std::uint32_t songId = 0;

    bool operator==(const SnapshotQueueItem&) const = default;
};

struct OperatorHistorySnapshot {
    std::int32_t nextSingerId = 1;
    std::int32_t nextQueueEntryId = 1;
    std::vector<Singer> singers;
    std::vector<SnapshotQueueItem> queue;
    std::optional<SnapshotQueueItem> current;

    // Same rotation (ids, name bytes and states), queue and current
    // performance. The counters are not compared; callers that care compare
    // them themselves.
    bool operator==(const OperatorHistorySnapshot& other) const;
};

// One change of order in a list, told as a change of successor. The successor
// of an id is the id that follows it, 0 after the last element; id 0 stands
// for the head, whose successor is the first id (0 for an empty list). An
// absent side means the id was not in the list on that side.
struct OperatorHistoryOrderItem {
    std::uint32_t id = 0;
    std::optional<std::uint32_t> nextBefore;
    std::optional<std::uint32_t> nextAfter;

    bool operator==(const OperatorHistoryOrderItem&) const = default;
};

// A singer added (no before), removed (no after), renamed or given another
// state.
struct OperatorHistorySingerChange {
    std::uint32_t id = 0;
    std::optional<Singer> before;
    std::optional<Singer> after;

    bool operator==(const OperatorHistorySingerChange&) const = default;
};

// A queue entry added, removed, or given another singer or song.
struct OperatorHistoryQueueChange {
    std::uint32_t id = 0;
    std::optional<SnapshotQueueItem> before;
    std::optional<SnapshotQueueItem> after;

    bool operator==(const OperatorHistoryQueueChange&) const = default;
};

// One undo step. The current-performance sides are meaningful only when
// `currentChanged` is set.
struct OperatorHistoryDelta {
    std::vector<OperatorHistoryOrderItem> singerOrder;
    std::vector<OperatorHistorySingerChange> singerChanges;
    std::vector<OperatorHistoryOrderItem> queueOrder;
    std::vector<OperatorHistoryQueueChange> queueChanges;
    std::optional<SnapshotQueueItem> currentBefore;
    std::optional<SnapshotQueueItem> currentAfter;
    bool currentChanged = false;
};

// The half of a step that covers one list.
template <class Change>
struct OperatorHistoryListDelta {
    std::vector<OperatorHistoryOrderItem> order;
    std::vector<Change> changes;
};

// Undo goes from a step's after state back to its before state; redo goes
// from before to after.
enum class OperatorHistoryDirection : std::uint32_t {
    Undo = 0,
    Redo = 1,
};

// The id of a list element.
inline std::uint32_t historyIdOf(const Singer& singer) { return singer.id; }
inline std::uint32_t historyIdOf(const SnapshotQueueItem& item) { return item.queueEntryId; }

// Maps each id to its element in `list`; the pointers stay valid as long as
// the list is not changed. Throws std::invalid_argument for an id below 1 or
// a repeated id.
IdHashMap<const Singer*> indexUniqueIds(std::span<const Singer> list);
IdHashMap<const SnapshotQueueItem*> indexUniqueIds(std::span<const SnapshotQueueItem> list);

// Maps the head 0 and each id of `list` to its successor.
IdHashMap<std::uint32_t> indexSuccessors(std::span<const Singer> list);
IdHashMap<std::uint32_t> indexSuccessors(std::span<const SnapshotQueueItem> list);

// The ordered union of the ids of both lists: 0 first when `withHead` is set,
// then the ids of `before` in order, then those of `after` that are not in
// `before` (told by `beforeIds`, its index), in their order.
std::vector<std::uint32_t> mergeIdOrder(std::span<const Singer> before,
                                        std::span<const Singer> after,
                                        const IdHashMap<const Singer*>& beforeIds, bool withHead);
std::vector<std::uint32_t> mergeIdOrder(std::span<const SnapshotQueueItem> before,
                                        std::span<const SnapshotQueueItem> after,
                                        const IdHashMap<const SnapshotQueueItem*>& beforeIds,
                                        bool withHead);

// The rotation half and the queue half of the step from `before` to `after`.
// The items follow the merged id order. When both lists hold the same ids in
// the same order only the changed elements are listed and no index is built.
OperatorHistoryListDelta<OperatorHistorySingerChange> buildSingerDelta(
    std::span<const Singer> before, std::span<const Singer> after);
OperatorHistoryListDelta<OperatorHistoryQueueChange> buildQueueDelta(
    std::span<const SnapshotQueueItem> before, std::span<const SnapshotQueueItem> after);

// The whole step from `before` to `after`: both halves, and the current
// performance's two sides when it is present on one side only or differs.
// The halves are those of buildSingerDelta and buildQueueDelta, found from
// the stretch between the runs of elements equal at the same place from the
// front and from the back.
OperatorHistoryDelta buildDelta(const OperatorHistorySnapshot& before,
                                const OperatorHistorySnapshot& after);

// Applies one half of `delta` to `source` in `direction` and stores the
// resulting list in `result`. False, with `result` unspecified, when the
// source is not the state the step expects or the step does not yield one
// list.
bool applySingerDelta(std::span<const Singer> source, const OperatorHistoryDelta& delta,
                      OperatorHistoryDirection direction, std::vector<Singer>& result);
bool applyQueueDelta(std::span<const SnapshotQueueItem> source, const OperatorHistoryDelta& delta,
                     OperatorHistoryDirection direction, std::vector<SnapshotQueueItem>& result);

// The snapshot that `delta` yields from `source` in `direction`, with the
// source's counters; nothing when the step does not fit the source, including
// a current performance other than the one the step expects. The lists are
// those of applySingerDelta and applyQueueDelta, found from the stretch of
// each that holds every id the step names.
std::optional<OperatorHistorySnapshot> applyDelta(const OperatorHistorySnapshot& source,
                                                  const OperatorHistoryDelta& delta,
                                                  OperatorHistoryDirection direction);

// a + b, or 2^64-1 when the sum does not fit.
inline std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Estimates of the memory a snapshot or a step holds, following reserved
// capacity rather than elements used; 2^64-1 when the sum does not fit.
std::uint64_t estimateSnapshotBytes(const OperatorHistorySnapshot& snapshot);
std::uint64_t estimateDeltaBytes(const OperatorHistoryDelta& delta);

}  // namespace jexo::core
