// Whatever a query holds, the values read from it are valid UTF-8, so the
// search text handed on is always well-formed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/remote/HttpMessage.h"
#include "fuzz/Utf8Check.h"

namespace {

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = jexo::fuzz::utf8SequenceLength(text, i);
        if (length == 0) return false;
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
