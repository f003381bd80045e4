#pragma once

// Readers of the text parameters of a JSON operation. Each reader throws
// std::invalid_argument with a fixed text ending in the parameter's name, which
// the operation interface turns into a 400 answer.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace jexo::core {

using OperationParameters = std::unordered_map<std::string, std::string>;

// Values longer than this many bytes are refused.
inline constexpr std::size_t kMaxParameterBytes = 32768;

// The parameter's value, or null when it is absent.
const std::string* findParameter(const OperationParameters& parameters, const std::string& name);

// The value. Throws "Missing parameter: <name>" when it is absent and
// "Parameter is too large: <name>" when it is longer than kMaxParameterBytes.
const std::string& requireStringParameter(const OperationParameters& parameters,
                                          const std::string& name);

// The value read as an optional '-' and one or more ASCII digits, nothing else
// (no '+', no white space, no point), from -2147483648 to 2147483647; leading
// zeros are allowed. Throws as requireStringParameter, else
// "Invalid integer parameter: <name>".
std::int32_t requireIntegerParameter(const OperationParameters& parameters,
                                     const std::string& name);

// The value read as strtod reads it in the C locale, whatever the process
// locale: leading white space, a sign, decimal or hexadecimal digits and an
// exponent. The conversion must use the whole text and give a finite value.
// Throws as requireStringParameter, else "Invalid number parameter: <name>".
double requireNumberParameter(const OperationParameters& parameters, const std::string& name);

}  // namespace jexo::core
