/*
 * Checks IdHashMap against std::map as a reference: 20000 seeded rounds of insert, set and erase
 * on keys 0 to 300 compare each return value and the size, then every key's lookup and a full
 * forEach pass are checked against the map's contents.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/event/IdHashMap.h"

namespace jexo::core {
namespace {

// Random inserts, overwrites and erases over a small key range (0 included),
// from a table sized too small so that it grows, checked against std::map.
TEST(IdHashMapTest, AgreesWithAnOrderedMapThroughGrowthAndErasure) {
    // A fixed seed makes a failing run repeat the same key sequence.
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> key(0, 300);
    IdHashMap<std::uint32_t> map(4);
    std::map<std::uint32_t, std::uint32_t> reference;
    for (std::uint32_t round = 0; round < 20000; ++round) {
        const std::uint32_t k = key(rng);
        // round % 3 rotates the three operations; insert must return false on a key already
        // present, just as the second member of emplace's result does.
        switch (round % 3) {
            case 0:
                EXPECT_EQ(map.insert(k, round), reference.emplace(k, round).second);
                break;
            case 1:
                map.set(k, round);
                reference[k] = round;
                break;
            default:
                EXPECT_EQ(map.erase(k), reference.erase(k) == 1);
                break;
        }
        ASSERT_EQ(map.size(), reference.size());
    }
    for (std::uint32_t k = 0; k <= 300; ++k) {
        const auto found = reference.find(k);
        const std::uint32_t* value = map.find(k);
        ASSERT_EQ(value != nullptr, found != reference.end()) << k;
        if (value != nullptr) {
            EXPECT_EQ(*value, found->second);
        }
    }
    std::size_t visited = 0;
    map.forEach([&](std::uint32_t k, std::uint32_t value) {
        ++visited;
        EXPECT_EQ(reference.at(k), value);
    });
    EXPECT_EQ(visited, reference.size());
}

}  // namespace
}  // namespace jexo::core
