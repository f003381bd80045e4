// Whatever bytes a file name holds, the escaped text must be valid UTF-8 with
// no raw control byte and no unescaped quote, so every JSON text stays valid;
// and written into a buffer of the room it asks for, it must be the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/JsonWriter.h"
#include "fuzz/Utf8Check.h"

namespace {

bool isValidJsonStringBody(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"') return false;
        if (c == '\\') {
            if (i + 1 >= text.size()) return false;
            i += text[i + 1] == 'u' ? 6 : 2;
            continue;
        }
        const std::size_t length = jexo::fuzz::utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string escaped = jexo::core::escapeJsonUtf8(text);
    if (!isValidJsonStringBody(escaped)) __builtin_trap();
    std::vector<char> buffer(jexo::core::kJsonEscapedBytesPerByte * size + 2);
    const char* end = jexo::core::writeJsonString(buffer.data(), text);
    if (std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())) !=
        '"' + escaped + '"') {
        __builtin_trap();
    }
    return 0;
}
