#include "core/json/OperationParameters.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <stdexcept>

#include "core/base/Records.h"

namespace jexo::core {
namespace {

// The desktop application switches the process to the user's locale, where
// the decimal point may be a comma; parameters are always read the C way.
locale_t classicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

const std::string* findParameter(const OperationParameters& parameters, const std::string& name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? nullptr : &found->second;
}

const std::string& requireStringParameter(const OperationParameters& parameters,
                                          const std::string& name) {
    const std::string* value = findParameter(parameters, name);
    if (value == nullptr) throw std::invalid_argument("Missing parameter: " + name);
    if (value->size() > kMaxParameterBytes) {
        throw std::invalid_argument("Parameter is too large: " + name);
    }
    return *value;
}

std::int32_t requireIntegerParameter(const OperationParameters& parameters,
                                     const std::string& name) {
    const std::string& text = requireStringParameter(parameters, name);
    const bool negative = !text.empty() && text.front() == '-';
    const std::size_t firstDigit = negative ? 1 : 0;
    // The magnitude may reach 2147483648 only for a negative value.
    const std::uint64_t limit = static_cast<std::uint64_t>(negative ? -kInt32Min : kInt32Max);
    std::uint64_t magnitude = 0;
    bool valid = text.size() > firstDigit;
    for (std::size_t i = firstDigit; valid && i < text.size(); ++i) {
        const char c = text[i];
        valid = c >= '0' && c <= '9';
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        valid = valid && magnitude <= limit;
    }
    if (!valid) throw std::invalid_argument("Invalid integer parameter: " + name);
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
}

double requireNumberParameter(const OperationParameters& parameters, const std::string& name) {
    const std::string& text = requireStringParameter(parameters, name);
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, classicLocale());
    // A NUL inside the text stops the conversion early and is refused here.
    if (end == begin || end != begin + text.size() || !std::isfinite(value)) {
        throw std::invalid_argument("Invalid number parameter: " + name);
    }
    return value;
}

}  // namespace jexo::core
