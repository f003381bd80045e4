#include <gtest/gtest.h>

#include "core/remote/RemoteRoutes.h"

namespace jexo::core {
namespace {

TEST(RemoteRoutesTest, SearchLimitReadsLikeADecimalConversion) {
    struct Case {
        const char* value;
        std::int32_t limit;
    };
    const Case cases[] = {
        {"12", 12},
        {"12abc", 12},
        {" \t+7", 7},
        {"-5", -5},
        {"0012", 12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", kRemoteSearchDefaultLimit},
        {"-2147483649", kRemoteSearchDefaultLimit},
        {"99999999999999999999", kRemoteSearchDefaultLimit},
        {"abc", kRemoteSearchDefaultLimit},
        {"+", kRemoteSearchDefaultLimit},
        {"", kRemoteSearchDefaultLimit},
        {"1 2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(searchLimitFrom(c.value), c.limit);
    }
}

}  // namespace
}  // namespace jexo::core
