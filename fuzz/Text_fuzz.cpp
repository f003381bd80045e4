#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string trimmed = jexo::core::trimAsciiWhitespace(text);
    if (trimmed.size() > size) __builtin_trap();
    return 0;
}
