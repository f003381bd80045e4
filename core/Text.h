#pragma once

#include <string>
#include <string_view>

namespace jexo::core {

// True for the ASCII white-space bytes: space, tab, LF, VT, FF and CR. Bytes at
// or above 0x80 are never white space.
bool isAsciiWhitespace(char c);

// A copy of `text` without its leading and trailing ASCII white space; white
// space inside the text is kept.
std::string trimAsciiWhitespace(std::string_view text);

// A copy of `text` with A-Z mapped to a-z and every other byte unchanged.
std::string asciiLowercase(std::string_view text);

}  // namespace jexo::core
