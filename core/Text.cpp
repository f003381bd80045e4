/*
 * Byte-level ASCII helpers. Bytes at or above 0x80 are never changed, so UTF-8 text passes through
 * them intact.
 */
#include "core/Text.h"

namespace jexo::core {

bool isAsciiWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimAsciiWhitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isAsciiWhitespace(text[begin])) ++begin;
    while (end > begin && isAsciiWhitespace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Adds the fixed distance between the two letter ranges, so 'Q' becomes 'q'.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace jexo::core
