/*
 * Byte-level helpers: trimming and lowercasing touch only ASCII bytes, and toValidUtf8 walks the
 * text with utf8SequenceLength, copying each run of well-formed bytes whole and putting one U+FFFD
 * in place of each malformed span.
 */
#include "core/base/Text.h"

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
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::size_t utf8SequenceLength(std::string_view text, std::size_t at,
                               std::size_t* malformedLength) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0x80 to 0xC1 and 0xF5 to 0xFF match no branch and keep length 0, so they are malformed
    // alone.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte's range narrows: at least A0 after E0 and 90 after F0 shuts out
        // overlong forms, at most 9F after ED shuts out surrogates, and at most 8F after F4 stops
        // at U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    std::size_t valid = 1;
    while (valid < length && at + valid < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + valid]);
        if (next < low || next > high) break;
        low = 0x80;
        high = 0xBF;
        ++valid;
    }
    if (length != 0 && valid == length) return length;
    // valid counts the lead and each continuation byte that fit; for E2 82 at the end of the text
    // it is 2.
    if (malformedLength != nullptr) *malformedLength = valid;
    return 0;
}

std::string toValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t runStart = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t badLength = 0;
        const std::size_t length = utf8SequenceLength(text, at, &badLength);
        if (length != 0) {
            at += length;
            continue;
        }
        out.append(text.data() + runStart, at - runStart);
        out += "\xEF\xBF\xBD";
        at += badLength;
        runStart = at;
    }
    out.append(text.data() + runStart, at - runStart);
    return out;
}

}  // namespace jexo::core
