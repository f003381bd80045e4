// Whatever a query holds, the values read from it are valid UTF-8, so the
// search text handed on is always well-formed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/remote/HttpMessage.h"

namespace {

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || c > 0xF4 || i + length > text.size()) return false;
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = jexo::core::percentDecode(text);
    if (!isValidUtf8(decoded)) __builtin_trap();
    // Decoding never grows the text by more than one replacement per octet.
    if (decoded.size() > 3 * text.size()) __builtin_trap();
    for (const char* key : {"q", "limit", "a"}) {
        if (!isValidUtf8(jexo::core::queryParameter(text, key))) __builtin_trap();
    }
    return 0;
}
