#include "core/event/OperatorHistorySnapshot.h"

#include <stdexcept>
#include <utility>

namespace jexo::core {
namespace {

// The fixed record sizes the estimates count, so that the limits of the
// history do not depend on the standard library's layouts.
constexpr std::uint64_t kSnapshotBytes = 72;
constexpr std::uint64_t kSingerBytes = 40;
constexpr std::uint64_t kQueueItemBytes = 12;
constexpr std::uint64_t kDeltaBytes = 136;
constexpr std::uint64_t kListHalfBytes = 48;
constexpr std::uint64_t kOrderItemBytes = 20;
constexpr std::uint64_t kSingerChangeBytes = 104;
constexpr std::uint64_t kQueueChangeBytes = 36;

std::uint64_t multiplySaturating(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// A name holds its reserved text and a terminating byte.
std::uint64_t nameBytes(const Singer& singer) { return addSaturating(singer.name.capacity(), 1); }

template <class Value>
std::optional<Value> lookup(const IdHashMap<Value>& map, std::uint32_t key) {
    const Value* value = map.find(key);
    return value != nullptr ? std::optional<Value>(*value) : std::nullopt;
}

template <class Element>
IdHashMap<const Element*> indexUniqueIdsOf(std::span<const Element> list) {
    IdHashMap<const Element*> index(list.size());
    for (const Element& element : list) {
        const std::uint32_t id = historyIdOf(element);
        if (id < 1 || !index.insert(id, &element)) {
            throw std::invalid_argument("Operator history requires unique positive IDs");
        }
    }
    return index;
}

template <class Element>
IdHashMap<std::uint32_t> indexSuccessorsOf(std::span<const Element> list) {
    IdHashMap<std::uint32_t> successors(list.size() + 1);
    std::uint32_t previous = 0;
    for (const Element& element : list) {
        successors.set(previous, historyIdOf(element));
        previous = historyIdOf(element);
    }
    successors.set(previous, 0);
    return successors;
}

template <class Element>
std::vector<std::uint32_t> mergeIdOrderOf(std::span<const Element> before,
                                          std::span<const Element> after,
                                          const IdHashMap<const Element*>& beforeIds,
                                          bool withHead) {
    std::vector<std::uint32_t> ids;
    ids.reserve(before.size() + after.size() + 1);
    if (withHead) {
        ids.push_back(0);
    }
    for (const Element& element : before) {
        ids.push_back(historyIdOf(element));
    }
    for (const Element& element : after) {
        if (!beforeIds.contains(historyIdOf(element))) {
            ids.push_back(historyIdOf(element));
        }
    }
    return ids;
}

template <class Element>
bool sameIdsInOrder(std::span<const Element> before, std::span<const Element> after) {
    if (before.size() != after.size()) {
        return false;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (historyIdOf(before[i]) != historyIdOf(after[i])) {
            return false;
        }
    }
    return true;
}

template <class Element>
std::optional<Element> copyOf(const Element* element) {
    return element != nullptr ? std::optional<Element>(*element) : std::nullopt;
}

// The successor of `id` in `list`, where `element` is its element there (null
// when absent); the head 0 is followed by the first element.
template <class Element>
std::optional<std::uint32_t> successorIn(std::span<const Element> list, std::uint32_t id,
                                         const Element* element) {
    if (id == 0) {
        return list.empty() ? 0 : historyIdOf(list.front());
    }
    if (element == nullptr) {
        return std::nullopt;
    }
    const std::size_t next = static_cast<std::size_t>(element - list.data()) + 1;
    return next < list.size() ? historyIdOf(list[next]) : 0;
}

template <class Change, class Element>
OperatorHistoryListDelta<Change> buildListDelta(std::span<const Element> before,
                                                std::span<const Element> after) {
    OperatorHistoryListDelta<Change> half;
    if (sameIdsInOrder(before, after)) {
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!(before[i] == after[i])) {
                half.changes.push_back(Change{historyIdOf(before[i]), before[i], after[i]});
            }
        }
        return half;
    }

    // The index of a list gives each element's place, and so its successor,
    // without a successor index of its own.
    const auto beforeElements = indexUniqueIds(before);
    const auto afterElements = indexUniqueIds(after);
    // One walk over the merged order with the head yields both item lists in
    // the merged order; the head only ever has an order item.
    for (const std::uint32_t id : mergeIdOrder(before, after, beforeElements, true)) {
        const Element* was = lookup(beforeElements, id).value_or(nullptr);
        const Element* is = lookup(afterElements, id).value_or(nullptr);
        if (id != 0 && (was == nullptr || is == nullptr || !(*was == *is))) {
            half.changes.push_back(Change{id, copyOf(was), copyOf(is)});
        }
        const std::optional<std::uint32_t> nextBefore = successorIn(before, id, was);
        const std::optional<std::uint32_t> nextAfter = successorIn(after, id, is);
        if (nextBefore != nextAfter) {
            half.order.push_back(OperatorHistoryOrderItem{id, nextBefore, nextAfter});
        }
    }
    return half;
}

template <class Element, class Change>
bool applyListDelta(std::span<const Element> source,
                    const std::vector<OperatorHistoryOrderItem>& order,
                    const std::vector<Change>& changes, OperatorHistoryDirection direction,
                    std::vector<Element>& result) {
    const bool undo = direction == OperatorHistoryDirection::Undo;
    auto elements = indexUniqueIds(source);
    auto successors = indexSuccessors(source);

    // Every check runs before anything is patched, so a step that does not
    // fit is refused as a whole.
    for (const Change& change : changes) {
        const std::optional<Element>& expected = undo ? change.after : change.before;
        const Element* held = lookup(elements, change.id).value_or(nullptr);
        if (expected ? held == nullptr || !(*held == *expected) : held != nullptr) {
            return false;
        }
    }
    for (const OperatorHistoryOrderItem& item : order) {
        if (lookup(successors, item.id) != (undo ? item.nextAfter : item.nextBefore)) {
            return false;
        }
    }

    for (const Change& change : changes) {
        const std::optional<Element>& target = undo ? change.before : change.after;
        if (target) {
            elements.set(change.id, &*target);
        } else {
            elements.erase(change.id);
        }
    }
    for (const OperatorHistoryOrderItem& item : order) {
        const std::optional<std::uint32_t>& target = undo ? item.nextBefore : item.nextAfter;
        if (target) {
            successors.set(item.id, *target);
        } else {
            successors.erase(item.id);
        }
    }

    if (successors.size() != elements.size() + 1 || !successors.contains(0)) {
        return false;
    }
    bool closed = true;
    successors.forEach([&](std::uint32_t id, std::uint32_t next) {
        closed =
            closed && (id == 0 || elements.contains(id)) && (next == 0 || elements.contains(next));
    });
    if (!closed) {
        return false;
    }

    // The keys are now exactly the head and the elements. A walk that takes
    // every element and then meets 0 cannot have met one twice: after a
    // repeat it would circle without end. So counting the steps stands in for
    // remembering the elements seen, and a walk that passes the count or ends
    // early proves that some element is not the successor of exactly one key.
    result.clear();
    result.reserve(elements.size());
    std::uint32_t id = *successors.find(0);
    while (id != 0) {
        const Element* const* element = elements.find(id);
        if (element == nullptr || result.size() == elements.size()) {
            return false;
        }
        result.push_back(**element);
        id = *successors.find(id);
    }
    return result.size() == elements.size();
}

}  // namespace

bool OperatorHistorySnapshot::operator==(const OperatorHistorySnapshot& other) const {
    return singers == other.singers && queue == other.queue && current == other.current;
}

IdHashMap<const Singer*> indexUniqueIds(std::span<const Singer> list) {
    return indexUniqueIdsOf(list);
}

IdHashMap<const SnapshotQueueItem*> indexUniqueIds(std::span<const SnapshotQueueItem> list) {
    return indexUniqueIdsOf(list);
}

IdHashMap<std::uint32_t> indexSuccessors(std::span<const Singer> list) {
    return indexSuccessorsOf(list);
}

IdHashMap<std::uint32_t> indexSuccessors(std::span<const SnapshotQueueItem> list) {
    return indexSuccessorsOf(list);
}

std::vector<std::uint32_t> mergeIdOrder(std::span<const Singer> before,
                                        std::span<const Singer> after,
                                        const IdHashMap<const Singer*>& beforeIds, bool withHead) {
    return mergeIdOrderOf(before, after, beforeIds, withHead);
}

std::vector<std::uint32_t> mergeIdOrder(std::span<const SnapshotQueueItem> before,
                                        std::span<const SnapshotQueueItem> after,
                                        const IdHashMap<const SnapshotQueueItem*>& beforeIds,
                                        bool withHead) {
    return mergeIdOrderOf(before, after, beforeIds, withHead);
}

OperatorHistoryListDelta<OperatorHistorySingerChange> buildSingerDelta(
    std::span<const Singer> before, std::span<const Singer> after) {
    return buildListDelta<OperatorHistorySingerChange>(before, after);
}

OperatorHistoryListDelta<OperatorHistoryQueueChange> buildQueueDelta(
    std::span<const SnapshotQueueItem> before, std::span<const SnapshotQueueItem> after) {
    return buildListDelta<OperatorHistoryQueueChange>(before, after);
}

OperatorHistoryDelta buildDelta(const OperatorHistorySnapshot& before,
                                const OperatorHistorySnapshot& after) {
    OperatorHistoryDelta delta;
    auto singers = buildSingerDelta(before.singers, after.singers);
    auto queue = buildQueueDelta(before.queue, after.queue);
    delta.singerOrder = std::move(singers.order);
    delta.singerChanges = std::move(singers.changes);
    delta.queueOrder = std::move(queue.order);
    delta.queueChanges = std::move(queue.changes);
    if (before.current != after.current) {
        delta.currentChanged = true;
        delta.currentBefore = before.current;
        delta.currentAfter = after.current;
    }
    return delta;
}

bool applySingerDelta(std::span<const Singer> source, const OperatorHistoryDelta& delta,
                      OperatorHistoryDirection direction, std::vector<Singer>& result) {
    return applyListDelta(source, delta.singerOrder, delta.singerChanges, direction, result);
}

bool applyQueueDelta(std::span<const SnapshotQueueItem> source, const OperatorHistoryDelta& delta,
                     OperatorHistoryDirection direction, std::vector<SnapshotQueueItem>& result) {
    return applyListDelta(source, delta.queueOrder, delta.queueChanges, direction, result);
}

std::optional<OperatorHistorySnapshot> applyDelta(const OperatorHistorySnapshot& source,
                                                  const OperatorHistoryDelta& delta,
                                                  OperatorHistoryDirection direction) {
    const bool undo = direction == OperatorHistoryDirection::Undo;
    OperatorHistorySnapshot target;
    target.nextSingerId = source.nextSingerId;
    target.nextQueueEntryId = source.nextQueueEntryId;
    if (!applySingerDelta(source.singers, delta, direction, target.singers) ||
        !applyQueueDelta(source.queue, delta, direction, target.queue)) {
        return std::nullopt;
    }
    target.current = source.current;
    if (delta.currentChanged) {
        if (source.current != (undo ? delta.currentAfter : delta.currentBefore)) {
            return std::nullopt;
        }
        target.current = undo ? delta.currentBefore : delta.currentAfter;
    }
    return target;
}

std::uint64_t estimateSnapshotBytes(const OperatorHistorySnapshot& snapshot) {
    std::uint64_t total = kSnapshotBytes;
    total = addSaturating(total, multiplySaturating(kSingerBytes, snapshot.singers.capacity()));
    total = addSaturating(total, multiplySaturating(kQueueItemBytes, snapshot.queue.capacity()));
    for (const Singer& singer : snapshot.singers) {
        total = addSaturating(total, nameBytes(singer));
    }
    return total;
}

std::uint64_t estimateDeltaBytes(const OperatorHistoryDelta& delta) {
    std::uint64_t total = kDeltaBytes + kListHalfBytes;
    total = addSaturating(total, multiplySaturating(kOrderItemBytes, delta.singerOrder.capacity()));
    total = addSaturating(total,
                          multiplySaturating(kSingerChangeBytes, delta.singerChanges.capacity()));
    for (const OperatorHistorySingerChange& change : delta.singerChanges) {
        if (change.before) {
            total = addSaturating(total, nameBytes(*change.before));
        }
        if (change.after) {
            total = addSaturating(total, nameBytes(*change.after));
        }
    }
    total = addSaturating(total, kListHalfBytes);
    total = addSaturating(total, multiplySaturating(kOrderItemBytes, delta.queueOrder.capacity()));
    total =
        addSaturating(total, multiplySaturating(kQueueChangeBytes, delta.queueChanges.capacity()));
    return total;
}

}  // namespace jexo::core
