#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/event/NextEligibleSinger.h"
#include "core/testing/ModelBuilder.h"

namespace jexo::core {
namespace {

using namespace testsupport;

// The rule as the operator states it: walk the singers in rotation order,
// pass over away and skipped ones, and take the first queued entry of the
// first singer who has one.
const QueueEntry* nextEligibleByWalking(const EventModel& model) {
    for (const Singer& singer : model.singers()) {
        if (singer.state != SingerState::Ready) continue;
        for (const QueueEntry& entry : model.queue()) {
            if (entry.singerId == singer.id) return &entry;
        }
    }
    return nullptr;
}

// The coming turns as the operator states them: the singer up next, then
// down the rotation each ready singer who has a song queued.
std::vector<const Singer*> nextSingersByWalking(const EventModel& model,
                                                std::uint32_t upNextSingerId, std::size_t count) {
    std::vector<const Singer*> taken;
    if (const Singer* upNext = model.findSinger(upNextSingerId)) taken.push_back(upNext);
    for (const Singer& singer : model.singers()) {
        if (singer.state != SingerState::Ready || singer.id == upNextSingerId) continue;
        for (const QueueEntry& entry : model.queue()) {
            if (entry.singerId == singer.id) {
                taken.push_back(&singer);
                break;
            }
        }
    }
    if (taken.size() > count) taken.resize(count);
    return taken;
}

std::string namesOf(const std::vector<const Singer*>& singers) {
    std::string text;
    for (const Singer* singer : singers) text += (text.empty() ? "" : " ") + singer->name;
    return text;
}

TEST(NextEligibleSingerTest, StatesAndQueues) {
    constexpr SingerState kAway = SingerState::Away;
    constexpr SingerState kSkipped = SingerState::Skipped;
    const struct {
        const char* name;
        const char* singers;
        const char* queue;
        const char* current;  // the performance on stage, or empty
        std::vector<std::pair<const char*, SingerState>> states;
        const char* expected;  // token of the entry, or empty for none
    } cases[] = {
        {"the first singer has no songs", "A B C D", "C1 B2 C3 D4 B5", "", {}, "B2"},
        {"away passed over", "A B C D", "C1 B2 C3 D4 B5", "", {{"B", kAway}}, "C1"},
        {"skipped passed over",
         "A B C D",
         "C1 B2 C3 D4 B5",
         "",
         {{"B", kSkipped}, {"C", kAway}},
         "D4"},
        {"away, no songs, two songs", "Ana Ben Cy", "C1 C2", "", {{"Ana", kAway}}, "C1"},
        {"everyone with songs away or skipped",
         "A B C",
         "B1 C2 A3",
         "",
         {{"A", kAway}, {"B", kSkipped}, {"C", kAway}},
         ""},
        {"the current singer skipped", "A B C", "A2 B3", "A1", {{"A", kSkipped}}, "B3"},
        {"the current singer's next song when not skipped", "A B", "B3 A2", "A1", {}, "A2"},
        {"wrap-around: the singer moved to the bottom comes last", "B C A", "A2 C4", "", {}, "C4"},
        {"an empty queue", "A B", "", "", {}, ""},
        {"an empty rotation", "", "", "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelBuilder builder;
        builder.singers(c.singers).queue(c.queue);
        if (*c.current != '\0') builder.current(c.current);
        for (const auto& [singer, state] : c.states) builder.state(singer, state);
        const EventModel model = builder.build();
        const QueueEntry* next = findNextEligibleSinger(model);
        if (*c.expected == '\0') {
            EXPECT_EQ(next, nullptr);
        } else {
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next->id, entryIdOf(model, c.expected));
        }
    }
}

TEST(NextEligibleSingerTest, NextSingersFollowTheRotationFromTheSingerUpNext) {
    const struct {
        const char* name;
        const char* singers;
        const char* queue;
        const char* current;
        const char* upNext;  // the singer up next; null: the next eligible singer's
        std::vector<const char*> skipped;
        std::size_t count;
        const char* expected;
    } cases[] = {
        {"rotation order, not the order songs were queued",
         "A B C D",
         "D1 C2 B3",
         "",
         nullptr,
         {"C"},
         3,
         "B D"},
        {"a loaded performance waiting for START comes first",
         "A B C",
         "A1 B2",
         "C3",
         "C",
         {},
         3,
         "C A B"},
        {"the singer up next with more songs is named once",
         "A B",
         "A2 B3",
         "A1",
         "A",
         {},
         3,
         "A B"},
        {"singers without songs passed over", "A B C D", "D1 A2", "", nullptr, {}, 3, "A D"},
        {"the count cuts the list", "A B C D", "A1 B2 C3 D4", "", nullptr, {}, 2, "A B"},
        {"nobody up next", "A B", "", "", nullptr, {}, 3, ""},
        {"a count of 0", "A B", "A1 B2", "", nullptr, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelBuilder builder;
        builder.singers(c.singers).queue(c.queue);
        if (*c.current != '\0') builder.current(c.current);
        for (const char* singer : c.skipped) builder.state(singer, SingerState::Skipped);
        const EventModel model = builder.build();
        const QueueEntry* next = findNextEligibleSinger(model);
        const std::uint32_t upNext = c.upNext != nullptr ? singerIdOf(model, c.upNext)
                                     : next != nullptr   ? next->singerId
                                                         : 0;
        EXPECT_EQ(namesOf(nextEligibleSingers(model, upNext, c.count)), c.expected);
    }
}

// The one pass over the queue gives the same entry as the walk per singer.
TEST(NextEligibleSingerTest, AgreesWithTheWalkPerSinger) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        EventModel model;
        const std::uint32_t song = model.addSong("/media/x.mp3", "x", "y", "mp3");
        const int singers = 1 + static_cast<int>(random() % 12);
        std::vector<std::uint32_t> ids;
        for (int i = 0; i < singers; ++i) ids.push_back(model.addSinger("S" + std::to_string(i)));
        // Short queues, and queues longer than the scan that finds the first
        // singer's song before each singer's first entry is gathered.
        const int entries = static_cast<int>(round % 2 == 0 ? random() % 12 : 60 + random() % 80);
        // Odd rounds queue only for the later half of the rotation, so that the
        // first singers have nothing queued.
        const std::size_t from = round % 2 == 0 ? 0 : ids.size() / 2;
        for (int i = 0; i < entries; ++i) {
            model.enqueueForSinger(song, ids[from + random() % (ids.size() - from)]);
        }
        for (int i = 0; i < singers; ++i) {
            if (random() % 3 == 0) model.moveSingerBefore(ids[random() % ids.size()], 0);
        }
        const SingerState kinds[] = {SingerState::Away, SingerState::Skipped, SingerState::Ready};
        for (const std::uint32_t id : ids) {
            if (random() % 2 == 0) model.setSingerState(id, kinds[random() % 3]);
        }
        const QueueEntry* next = findNextEligibleSinger(model);
        EXPECT_EQ(next, nextEligibleByWalking(model)) << "round " << round;
        // The queue walk that stops early names the same singers.
        const std::uint32_t upNext = next != nullptr ? next->singerId : 0;
        const std::size_t count = 1 + round % 5;
        EXPECT_EQ(nextEligibleSingers(model, upNext, count),
                  nextSingersByWalking(model, upNext, count))
            << "round " << round;
    }
}

}  // namespace
}  // namespace jexo::core
