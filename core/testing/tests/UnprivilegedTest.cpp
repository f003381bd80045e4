/*
 * Checks that runUnprivileged returns the probe's text from a child that runs as nobody when the
 * tests run as root, and that a probe that hangs or aborts becomes one nonfatal failure and an
 * empty answer rather than a blocked test.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/testing/Unprivileged.h"

namespace jexo::core::testing {
namespace {

TEST(UnprivilegedTest, AnswersAsAUserWithoutRootsRights) {
    const std::optional<std::string> user =
        runUnprivileged([] { return std::to_string(::geteuid()); });
    ASSERT_TRUE(user);
    // As root, the child drops to uid 65534 before the probe runs, so its answer differs from the
    // parent's euid; otherwise it keeps the parent's user.
    EXPECT_EQ(*user, ::geteuid() == 0 ? "65534" : std::to_string(::geteuid()));
}

// A probe that never ends, or ends without answering, fails the test within the limit instead
// of holding it.
TEST(UnprivilegedTest, AProbeThatHangsOrDiesFailsTheTest) {
    const std::chrono::milliseconds limit(300);
    // Seeded with a value, so the EXPECT_FALSE below proves that runUnprivileged returned nothing.
    std::optional<std::string> answer = "not run";
    // The failure text embeds limit.count(), hence the "300 ms" the check matches.
    EXPECT_NONFATAL_FAILURE(answer = runUnprivileged(
                                [] {
                                    while (true) ::pause();
                                    return std::string();
                                },
                                limit),
                            "did not end within 300 ms");
    EXPECT_FALSE(answer);

    answer = "not run";
    // The abort ends the child by a signal, so WIFEXITED is false and the "ended without
    // answering" failure is reported.
    EXPECT_NONFATAL_FAILURE(answer = runUnprivileged([]() -> std::string { std::abort(); }, limit),
                            "ended without answering");
    EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace jexo::core::testing
