#include "core/event/OperatorHistorySnapshot.h"

#include <algorithm>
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
// when absent). The list stands between `head` and `tail`: the head is
// followed by the first element, and the last element by the tail (both 0 for
// a whole list).
template <class Element>
std::optional<std::uint32_t> successorIn(std::span<const Element> list, std::uint32_t id,
                                         const Element* element, std::uint32_t head,
                                         std::uint32_t tail) {
    if (id == head) {
        return list.empty() ? tail : historyIdOf(list.front());
    }
    if (element == nullptr) {
        return std::nullopt;
    }
    const std::size_t next = static_cast<std::size_t>(element - list.data()) + 1;
    return next < list.size() ? historyIdOf(list[next]) : tail;
}

// The half of a step from `before` to `after`, both standing between `head`
// and `tail` (see successorIn); the head stands first in the merged order.
template <class Change, class Element>
OperatorHistoryListDelta<Change> buildListDelta(std::span<const Element> before,
                                                std::span<const Element> after,
                                                std::uint32_t head = 0, std::uint32_t tail = 0) {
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
    std::vector<std::uint32_t> order = mergeIdOrder(before, after, beforeElements, true);
    order.front() = head;
    // One walk over the merged order with the head yields both item lists in
    // the merged order; the head only ever has an order item.
    for (const std::uint32_t id : order) {
        const Element* was = lookup(beforeElements, id).value_or(nullptr);
        const Element* is = lookup(afterElements, id).value_or(nullptr);
        if (id != head && (was == nullptr || is == nullptr || !(*was == *is))) {
            half.changes.push_back(Change{id, copyOf(was), copyOf(is)});
        }
        const std::optional<std::uint32_t> nextBefore = successorIn(before, id, was, head, tail);
        const std::optional<std::uint32_t> nextAfter = successorIn(after, id, is, head, tail);
        if (nextBefore != nextAfter) {
            half.order.push_back(OperatorHistoryOrderItem{id, nextBefore, nextAfter});
        }
    }
    return half;
}

// The same half, from the stretch where the lists differ. The elements equal
// at the same place from the front and from the back have the same element
// and the same successor on both sides, and, ids being unique, none of them
// is elsewhere in the other list: so they add no item, and the stretch
// between them, standing between the last of the front run and the first of
// the back run, yields exactly the items of the whole lists. Ids repeated
// within those runs go unnoticed.
template <class Change, class Element>
OperatorHistoryListDelta<Change> buildTrimmedListDelta(std::span<const Element> before,
                                                       std::span<const Element> after) {
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t front = 0;
    while (front < shorter && before[front] == after[front]) ++front;
    std::size_t back = 0;
    while (back < shorter - front &&
           before[before.size() - 1 - back] == after[after.size() - 1 - back]) {
        ++back;
    }
    const std::uint32_t head = front > 0 ? historyIdOf(before[front - 1]) : 0;
    const std::uint32_t tail = back > 0 ? historyIdOf(before[before.size() - back]) : 0;
    return buildListDelta<Change>(before.subspan(front, before.size() - front - back),
                                  after.subspan(front, after.size() - front - back), head, tail);
}

// Applies a half to `source`, standing between `head` and `tail` (see
// successorIn), and appends the resulting stretch to `result`.
template <class Element, class Change>
bool applyListDelta(std::span<const Element> source,
                    const std::vector<OperatorHistoryOrderItem>& order,
                    const std::vector<Change>& changes, OperatorHistoryDirection direction,
                    std::vector<Element>& result, std::uint32_t head = 0, std::uint32_t tail = 0) {
    const bool undo = direction == OperatorHistoryDirection::Undo;
    auto elements = indexUniqueIds(source);
    IdHashMap<std::uint32_t> successors(source.size() + 1);
    std::uint32_t previous = head;
    for (const Element& element : source) {
        successors.set(previous, historyIdOf(element));
        previous = historyIdOf(element);
    }
    successors.set(previous, tail);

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

    if (successors.size() != elements.size() + 1 || !successors.contains(head)) {
        return false;
    }
    bool closed = true;
    successors.forEach([&](std::uint32_t id, std::uint32_t next) {
        closed = closed && (id == head || elements.contains(id)) &&
                 (next == tail || elements.contains(next));
    });
    if (!closed) {
        return false;
    }

    // The keys are now exactly the head and the elements. A walk that takes
    // every element and then meets the tail cannot have met one twice: after
    // a repeat it would circle without end. So counting the steps stands in
    // for remembering the elements seen, and a walk that passes the count or
    // ends early proves that some element is not the successor of exactly one
    // key.
    const std::size_t start = result.size();
    result.reserve(start + elements.size());
    std::uint32_t id = *successors.find(head);
    while (id != tail) {
        const Element* const* element = elements.find(id);
        if (element == nullptr || result.size() - start == elements.size()) {
            return false;
        }
        result.push_back(**element);
        id = *successors.find(id);
    }
    return result.size() - start == elements.size();
}

// The same as applyListDelta over the whole source, from the stretch of it
// that holds every id the half names, the ids it names as successors
// included. Ids being unique, an element outside the stretch keeps its
// successor and no item can reach it, so the stretch standing between its
// neighbours yields exactly the whole list's result: an item that names the
// head 0 or the end 0 where the source has them also names the first or the
// last element, as their successor or as the id whose successor is the end,
// and where it does not, the stretch refuses the step as the whole list
// would. Ids repeated outside the stretch go unnoticed.
template <class Element, class Change>
bool applyWindowedListDelta(std::span<const Element> source,
                            const std::vector<OperatorHistoryOrderItem>& order,
                            const std::vector<Change>& changes, OperatorHistoryDirection direction,
                            std::vector<Element>& result) {
    result.clear();
    // A step that names about as many ids as the source holds gains nothing
    // from looking for its stretch.
    if ((changes.size() + order.size()) * 4 >= source.size()) {
        return applyListDelta(source, order, changes, direction, result);
    }
    IdHashMap<bool> named(changes.size() + order.size() * 3);
    const auto name = [&named](const std::optional<std::uint32_t>& id) {
        if (id) named.set(*id, true);
    };
    for (const Change& change : changes) {
        name(change.id);
    }
    for (const OperatorHistoryOrderItem& item : order) {
        name(item.id);
        name(item.nextBefore);
        name(item.nextAfter);
    }
    std::size_t first = source.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (named.contains(historyIdOf(source[i]))) {
            first = std::min(first, i);
            last = std::max(last, i + 1);
        }
    }
    last = std::max(first, last);
    const std::uint32_t head = first > 0 ? historyIdOf(source[first - 1]) : 0;
    const std::uint32_t tail = last < source.size() ? historyIdOf(source[last]) : 0;

    result.reserve(source.size() + changes.size());
    result.insert(result.end(), source.begin(),
                  source.begin() + static_cast<std::ptrdiff_t>(first));
    if (!applyListDelta(source.subspan(first, last - first), order, changes, direction, result,
                        head, tail)) {
        return false;
    }
    result.insert(result.end(), source.begin() + static_cast<std::ptrdiff_t>(last), source.end());
    return true;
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
    auto singers =
        buildTrimmedListDelta<OperatorHistorySingerChange, Singer>(before.singers, after.singers);
    auto queue = buildTrimmedListDelta<OperatorHistoryQueueChange, SnapshotQueueItem>(before.queue,
                                                                                      after.queue);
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
    result.clear();
    return applyListDelta(source, delta.singerOrder, delta.singerChanges, direction, result);
}

bool applyQueueDelta(std::span<const SnapshotQueueItem> source, const OperatorHistoryDelta& delta,
                     OperatorHistoryDirection direction, std::vector<SnapshotQueueItem>& result) {
    result.clear();
    return applyListDelta(source, delta.queueOrder, delta.queueChanges, direction, result);
}

std::optional<OperatorHistorySnapshot> applyDelta(const OperatorHistorySnapshot& source,
                                                  const OperatorHistoryDelta& delta,
                                                  OperatorHistoryDirection direction) {
    const bool undo = direction == OperatorHistoryDirection::Undo;
    OperatorHistorySnapshot target;
    target.nextSingerId = source.nextSingerId;
    target.nextQueueEntryId = source.nextQueueEntryId;
    if (!applyWindowedListDelta<Singer>(source.singers, delta.singerOrder, delta.singerChanges,
                                        direction, target.singers) ||
        !applyWindowedListDelta<SnapshotQueueItem>(source.queue, delta.queueOrder,
                                                   delta.queueChanges, direction, target.queue)) {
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
