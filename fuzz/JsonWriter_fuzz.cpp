// Whatever bytes a file name holds, the escaped text must be valid UTF-8 with
// no raw control byte and no unescaped quote, so every JSON text stays valid;
// read back as JSON reads it, it must be the name itself, each malformed
// sequence read as U+FFFD; and written into a buffer of the room it asks for,
// it must be the same text.

#include <cstddef>
#include <cstdint>
#include <optional>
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

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// How many bytes from "at" begin a well-formed sequence that the text cuts
// short or breaks (at least one: a stray byte), by the table of well-formed
// UTF-8 byte sequences; each such maximal part reads as one U+FFFD.
std::size_t malformedLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    std::size_t taken = 1;
    for (; taken < length && at + taken < text.size(); ++taken) {
        const auto next = static_cast<unsigned char>(text[at + taken]);
        if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
    }
    return taken;
}

// The text as a JSON reader must find it: its valid UTF-8 as it stands, each
// malformed part U+FFFD.
std::string madeValid(std::string_view text) {
    std::string valid;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = jexo::fuzz::utf8SequenceLength(text, i);
        if (length != 0) {
            valid.append(text.substr(i, length));
            i += length;
        } else {
            appendUtf8(valid, 0xFFFD);
            i += malformedLength(text, i);
        }
    }
    return valid;
}

std::optional<std::uint32_t> hexQuad(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        const char c = text[k];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The text a JSON string body holds, as a reader decodes it; none for a body
// no reader takes (a bad escape, a lone surrogate).
std::optional<std::string> decodedJsonStringBody(std::string_view body) {
    std::string text;
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] != '\\') {
            text += body[i++];
            continue;
        }
        if (i + 1 >= body.size()) return std::nullopt;
        const char kind = body[i + 1];
        i += 2;
        switch (kind) {
            case '"':
                text += '"';
                continue;
            case '\\':
                text += '\\';
                continue;
            case '/':
                text += '/';
                continue;
            case 'b':
                text += '\b';
                continue;
            case 'f':
                text += '\f';
                continue;
            case 'n':
                text += '\n';
                continue;
            case 'r':
                text += '\r';
                continue;
            case 't':
                text += '\t';
                continue;
            case 'u':
                break;
            default:
                return std::nullopt;
        }
        std::optional<std::uint32_t> code = hexQuad(body, i);
        if (!code) return std::nullopt;
        i += 4;
        if (*code >= 0xDC00 && *code <= 0xDFFF) return std::nullopt;
        if (*code >= 0xD800 && *code <= 0xDBFF) {
            if (i + 2 > body.size() || body[i] != '\\' || body[i + 1] != 'u') return std::nullopt;
            const std::optional<std::uint32_t> low = hexQuad(body, i + 2);
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            i += 6;
            code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
        }
        appendUtf8(text, *code);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string escaped = jexo::core::escapeJsonUtf8(text);
    if (!isValidJsonStringBody(escaped)) __builtin_trap();
    if (decodedJsonStringBody(escaped) != madeValid(text)) __builtin_trap();
    std::vector<char> buffer(jexo::core::kJsonEscapedBytesPerByte * size + 2);
    const char* end = jexo::core::writeJsonString(buffer.data(), text);
    if (std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())) !=
        '"' + escaped + '"') {
        __builtin_trap();
    }
    return 0;
}
