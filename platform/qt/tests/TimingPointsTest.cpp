#include <gtest/gtest.h>

#include "platform/qt/diagnostics/TimingPoints.h"

namespace jexo::desktop {
namespace {

TEST(TimingPointsTest, RecordsOnlyWhileDiagnosticsAreEnabled) {
    Timings timings;
    EXPECT_FALSE(timings.record("Recovery.Action", 5, "save ok"));
    EXPECT_TRUE(timings.points().empty());

    timings.setEnabled(true);
    EXPECT_TRUE(timings.record("Recovery.Action", 3, "save ok"));
    EXPECT_TRUE(timings.record("Recovery.Action", 7, "save failed"));
    EXPECT_TRUE(timings.record("Playback.Sync", 1, "x"));

    const TimingMap& points = timings.points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points.begin()->first, "Playback.Sync");  // ordered by name
    const TimingStats& stats = points.at("Recovery.Action");
    EXPECT_EQ(stats.count, 2u);
    EXPECT_EQ(stats.totalMs, 10u);
    EXPECT_EQ(stats.maxMs, 7u);
    EXPECT_EQ(stats.lastDetail, "save failed");

    timings.setEnabled(false);
    EXPECT_FALSE(timings.record("Playback.Sync", 1, "x"));
    EXPECT_EQ(timings.points().at("Playback.Sync").count, 1u);
}

}  // namespace
}  // namespace jexo::desktop
