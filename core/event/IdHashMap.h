#pragma once

// A hash map from 32-bit ids to small values, for indexes over lists of up to
// a few hundred thousand records, mostly built and thrown away within one
// call. Every key, 0 included, is allowed. Slots live in one flat array with
// linear probing, so building an index costs one allocation, not one per
// record. Erasing leaves the key in its slot marked absent; setting it again
// reuses the slot, and growth drops the absent keys, so a map kept across
// many changes stays within a few times what its present keys need.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jexo::core {

template <class Value>
class IdHashMap {
  public:
    // Room for `expected` keys before the first growth.
    explicit IdHashMap(std::size_t expected = 0) { allocate(slotCountFor(expected)); }

    // The value stored for `key`, or null. Valid until the next change.
    const Value* find(std::uint32_t key) const {
        const Slot& slot = slots_[probe(key)];
        return slot.used && slot.present ? &slot.value : nullptr;
    }
    bool contains(std::uint32_t key) const { return find(key) != nullptr; }

    // Stores `value` for `key` unless the key is present; false then, with
    // the stored value kept.
    bool insert(std::uint32_t key, const Value& value) { return store(key, value, false); }
    // Stores `value` for `key`, replacing any stored value.
    void set(std::uint32_t key, const Value& value) { store(key, value, true); }
    // Removes the key; false when it was not present.
    bool erase(std::uint32_t key) {
        Slot& slot = slots_[probe(key)];
        if (!slot.used || !slot.present) {
            return false;
        }
        slot.present = false;
        --size_;
        return true;
    }

    // The number of keys present.
    std::size_t size() const { return size_; }

    // Calls visit(key, value) for every key present, in no particular order.
    template <class Visit>
    void forEach(Visit visit) const {
        for (const Slot& slot : slots_) {
            if (slot.used && slot.present) {
                visit(slot.key, slot.value);
            }
        }
    }

  private:
    struct Slot {
        std::uint32_t key = 0;
        bool used = false;
        bool present = false;
        Value value{};
    };

    // A power of two that keeps the table at most three quarters full.
    static std::size_t slotCountFor(std::size_t keys) { return std::bit_ceil(keys + keys / 3 + 2); }

    void allocate(std::size_t slotCount) {
        slots_.assign(slotCount, Slot{});
        mask_ = slotCount - 1;
        shift_ = static_cast<unsigned>(std::countr_zero(slotCount));
        used_ = 0;
        size_ = 0;
    }

    // The slot holding `key`, or the empty slot where it would go.
    std::size_t probe(std::uint32_t key) const {
        // Ids come from counters, so the ids of one list mostly lie in a
        // range not much wider than the table and are visited in order. Within
        // each table-sized range of ids the slot is the id itself mixed with a
        // constant of that range: one range fills the table without a single
        // collision and neighbouring ids share cache lines, while ids spread
        // over many ranges, at any spacing, land at scattered offsets.
        const std::uint64_t range = key >> shift_;
        const auto mix = static_cast<std::size_t>((range * 0x9E3779B97F4A7C15ull) >> 32);
        std::size_t index = (key ^ mix) & mask_;
        while (slots_[index].used && slots_[index].key != key) {
            index = (index + 1) & mask_;
        }
        return index;
    }

    bool store(std::uint32_t key, const Value& value, bool replace) {
        std::size_t index = probe(key);
        if (!slots_[index].used) {
            if ((used_ + 1) * 4 > slots_.size() * 3) {
                grow();
                index = probe(key);
            }
            slots_[index].used = true;
            slots_[index].key = key;
            ++used_;
        }
        Slot& slot = slots_[index];
        if (slot.present && !replace) {
            return false;
        }
        size_ += slot.present ? 0 : 1;
        slot.present = true;
        slot.value = value;
        return true;
    }

    // Rebuilds the table twice as large, dropping the absent keys.
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        allocate(slotCountFor(size_ + 1) * 2);
        for (const Slot& slot : old) {
            if (slot.used && slot.present) {
                Slot& target = slots_[probe(slot.key)];
                target = slot;
                ++used_;
                ++size_;
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    // log2 of the slot count.
    unsigned shift_ = 0;
    // Slots holding a key, present or not; they bound the probe lengths.
    std::size_t used_ = 0;
    std::size_t size_ = 0;
};

}  // namespace jexo::core
