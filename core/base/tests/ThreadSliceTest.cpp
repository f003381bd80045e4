#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <thread>

#include "core/base/ThreadSlice.h"

namespace jexo::core {
namespace {

// A thread below the window (nice raised) keeps its place when it asks for a
// short slice; only the slice changes.
TEST(ThreadSliceTest, ShortSliceKeepsTheNiceValue) {
    for (const int raise : {0, 5}) {
        SCOPED_TRACE(raise);
        std::optional<std::uint64_t> before;
        std::optional<std::uint64_t> after;
        int niceBefore = 0;
        int niceAfter = 0;
        // A thread of its own, so that the test process keeps its priority.
        std::thread([&] {
            const auto self = static_cast<id_t>(gettid());
            setpriority(PRIO_PROCESS, self, getpriority(PRIO_PROCESS, self) + raise);
            niceBefore = getpriority(PRIO_PROCESS, self);
            before = currentTimeSlice();
            askShortTimeSlice();
            after = currentTimeSlice();
            niceAfter = getpriority(PRIO_PROCESS, self);
        }).join();
        EXPECT_EQ(niceAfter, niceBefore);
        if (!before || *before == 0) GTEST_SKIP() << "this kernel reports no time slice";
        EXPECT_EQ(after, std::optional<std::uint64_t>(100'000));
    }
}

}  // namespace
}  // namespace jexo::core
