/*
 * Checks findDuplicateSong, which reports for a song and a singer whether that song is queued for
 * the singer or for others, is the current performance, or was performed recently. Each case
 * builds a fresh model with songs 1 2 3 and singers A B C, sets the queue and the current
 * performance from tokens, and fills the history through its own function. It then compares the
 * findings, and the result of any(), with what the case expects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/event/DuplicateSongCheck.h"
#include "core/testing/ModelBuilder.h"

namespace jexo::core {
namespace {

using namespace testsupport;

// Appends `count` performances of song "3" by B to the history.
void performOthers(EventModel& model, int count) {
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(model.pushHistory(HistoryEntry{
            0, singerIdOf(model, "B"), *model.findSong(songIdOf(model, "3")), "B", 1000.0}));
    }
}

void perform(EventModel& model, std::string_view song, std::uint32_t singerId,
             const std::string& name) {
    ASSERT_TRUE(model.pushHistory(
        HistoryEntry{0, singerId, *model.findSong(songIdOf(model, song)), name, 1000.0}));
}

// Song "1" checked for singer A, after each arrangement.
TEST(DuplicateSongCheckTest, Findings) {
    struct Case {
        const char* name;
        const char* queue;
        const char* current;
        std::function<void(EventModel&)> history;
        DuplicateSongFindings expected;
    };
    const auto none = [](EventModel&) {};
    // Song "1" sung by A, then `others` performances of song "3" by B.
    const auto sungByA = [](int others) {
        // A's performance is the oldest of the pushed entries, so it sits others + 1 entries from
        // the end: 25th for sungByA(24), 26th for sungByA(25).
        return [others](EventModel& m) {
            perform(m, "1", singerIdOf(m, "A"), "A");
            performOthers(m, others);
        };
    };
    // The 25/26 pair marks the edge of the recent window: an entry 25th from the end is found and
    // one 26th is not. The id-77 case shows that an entry whose singer id is not A's but whose
    // name is "A" still counts for A. A song queued only for B and C sets queuedForAnotherSinger
    // alone.
    const Case cases[] = {
        {"nothing found", "B2", "", [](EventModel& m) { performOthers(m, 3); }, {}},
        {"queued for this singer", "B2 A1", "", none, {.queuedForThisSinger = true}},
        {"queued for two other singers", "B1 C1", "", none, {.queuedForAnotherSinger = true}},
        {"current and queued for this singer",
         "A1",
         "B1",
         none,
         {.queuedForThisSinger = true, .currentPerformance = true}},
        {"another song current", "", "B2", none, {}},
        {"performed 25 entries ago", "", "", sungByA(24), {.recentlyPerformed = true}},
        {"performed 26 entries ago", "", "", sungByA(25), {}},
        {"performed under an earlier id of the same name",
         "",
         "",
         [](EventModel& m) {
             perform(m, "1", 77, "A");
             performOthers(m, 2);
         },
         {.recentlyPerformed = true}},
        {"performed by another singer",
         "",
         "",
         [](EventModel& m) { perform(m, "1", singerIdOf(m, "B"), "B"); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelBuilder builder;
        builder.songs("1 2 3").singers("A B C").queue(c.queue);
        // An empty current string leaves the model with no current performance.
        if (*c.current != '\0') builder.current(c.current);
        EventModel model = builder.build();
        c.history(model);
        const DuplicateSongFindings found =
            findDuplicateSong(model, songIdOf(model, "1"), *model.findSinger(1));
        EXPECT_EQ(found, c.expected);
        // any() must be true exactly when the findings differ from a default-constructed
        // DuplicateSongFindings.
        EXPECT_EQ(found.any(), !(c.expected == DuplicateSongFindings{}));
    }
}

}  // namespace
}  // namespace jexo::core
