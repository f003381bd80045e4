// Holds the integer reader to its definition (an optional '-', digits only,
// within 32 bits, at most the parameter size limit) and checks that the number reader never accepts
// a text it did not read to the end or a value that is not finite.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/json/OperationParameters.h"

namespace {

bool plainInteger(const std::string& text, std::int32_t& value) {
    const std::size_t digits = text.starts_with('-') ? 1 : 0;
    if (text.size() == digits || text.size() > jexo::core::kMaxParameterBytes) return false;
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    std::int64_t wide = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wide);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    value = static_cast<std::int32_t>(wide);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const jexo::core::OperationParameters parameters = {
        {"n", std::string(reinterpret_cast<const char*>(data), size)}};
    std::int32_t expected = 0;
    const bool valid = plainInteger(parameters.at("n"), expected);
    try {
        if (jexo::core::requireIntegerParameter(parameters, "n") != expected || !valid) {
            __builtin_trap();
        }
    } catch (const std::invalid_argument&) {
        if (valid) __builtin_trap();
    }
    try {
        if (!std::isfinite(jexo::core::requireNumberParameter(parameters, "n"))) __builtin_trap();
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
