/*
 * Checks that RuntimeLibrary loads a shared library by name and resolves a function from it with a
 * typed call. A missing library and a missing symbol both throw MediaPlayerError naming the
 * library or the symbol. errorOf turns such a throw into its message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/qt/media/RuntimeLibrary.h"

namespace jexo::desktop {
namespace {

// The message of the MediaPlayerError "load" throws; empty when it throws none.
template <typename Load>
std::string errorOf(Load load) {
    try {
        load();
    } catch (const MediaPlayerError& error) {
        return error.what();
    }
    return {};
}

TEST(RuntimeLibraryTest, ResolvesFunctionsAndNamesWhatIsMissing) {
    const RuntimeLibrary libc("libc.so.6");
    const auto length = libc.function<decltype(&std::strlen)>("strlen");
    EXPECT_EQ(length("four"), 4U);

    const std::string missingLibrary =
        errorOf([] { RuntimeLibrary missing("libjexo-missing.so.1"); });
    // rfind at 0 checks only the prefix, because the loader's reason follows the parenthesis.
    EXPECT_EQ(missingLibrary.rfind("Jexo could not load libjexo-missing.so.1 (", 0), 0U)
        << missingLibrary;

    EXPECT_EQ(errorOf([&libc] { libc.function<void (*)()>("jexo_no_such_function"); }),
              "Jexo could not find jexo_no_such_function in libc.so.6.");
}

}  // namespace
}  // namespace jexo::desktop
