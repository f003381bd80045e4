#include "platform/qt/store/JsonCursor.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "core/base/FileSystem.h"
#include "platform/qt/store/PlatformJson.h"

namespace jexo::desktop {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void appendUtf8(std::string& out, char32_t code) {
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

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

JsonType JsonCursor::peek() {
    if (at_ >= text_.size()) return JsonType::Invalid;
    switch (text_[at_]) {
        case '"':
            return JsonType::String;
        case '{':
            return JsonType::Object;
        case '[':
            return JsonType::Array;
        case 't':
        case 'f':
            return JsonType::Bool;
        case 'n':
            return JsonType::Null;
        default:
            // As in the platform parser, anything else is taken for a number
            // and judged by the number grammar.
            return JsonType::Number;
    }
}

bool JsonCursor::skipValue() {
    switch (peek()) {
        case JsonType::String: {
            std::string_view ignored;
            return readStringView(ignored, nameScratch_);
        }
        case JsonType::Number: {
            double ignored = 0;
            return readNumber(ignored);
        }
        case JsonType::Object:
            return readObject([this](std::string_view) { return skipValue(); });
        case JsonType::Array:
            return readArray([this] { return skipValue(); });
        case JsonType::Bool:
        case JsonType::Null: {
            for (const std::string_view word : {"true", "false", "null"}) {
                if (text_.substr(at_, word.size()) == word) {
                    at_ += word.size();
                    return true;
                }
            }
            return false;
        }
        case JsonType::Invalid:
            break;
    }
    return false;
}

bool JsonCursor::skipArrayUnchecked(std::size_t& elements) {
    elements = 0;
    if (peek() != JsonType::Array) return false;
    std::size_t depth = 0;
    std::size_t commas = 0;
    bool any = false;
    for (std::size_t i = at_; i < text_.size(); ++i) {
        const char c = text_[i];
        switch (c) {
            case '"': {
                // The closing quote is the first one that an even run of
                // backslashes (none included) stands before.
                for (;;) {
                    const auto* quote = static_cast<const char*>(
                        std::memchr(text_.data() + i + 1, '"', text_.size() - i - 1));
                    if (quote == nullptr) return false;
                    i = static_cast<std::size_t>(quote - text_.data());
                    std::size_t backslashes = 0;
                    while (text_[i - 1 - backslashes] == '\\') ++backslashes;
                    if (backslashes % 2 == 0) break;
                }
                any = true;
                break;
            }
            case '[':
            case '{':
                any = any || depth > 0;
                ++depth;
                break;
            case ']':
            case '}':
                if (--depth == 0) {
                    at_ = i + 1;
                    elements = any ? commas + 1 : 0;
                    return true;
                }
                break;
            case ',':
                if (depth == 1) ++commas;
                break;
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            default:
                any = true;
        }
    }
    return false;
}

bool JsonCursor::readString(std::string& out) {
    std::string_view view;
    if (!readStringView(view, out)) return false;
    // A decoded string is already in `out`. A string made whole takes
    // exactly its length, where one assigned into short-string room takes
    // at least twice that room.
    if (view.data() != out.data()) out = std::string(view);
    return true;
}

bool JsonCursor::readNumber(double& out) {
    std::string_view token;
    if (!scanNumber(token)) return false;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out);
    if (error != std::errc() || end != token.data() + token.size()) return false;
    // The platform parser keeps a whole number within 64 bits as an integer,
    // which has no -0, and every zero is whole, whatever its exponent.
    if (out == 0) out = 0.0;
    return true;
}

void JsonCursor::skipByteOrderMark() {
    if (text_.substr(at_, 3) == kUtf8ByteOrderMark) at_ += 3;
    skipBlanks();
}

bool JsonCursor::atEnd() {
    skipBlanks();
    return at_ == text_.size();
}

bool JsonCursor::readName(std::string_view& name) { return readStringView(name, nameScratch_); }

bool JsonCursor::readStringView(std::string_view& out, std::string& scratch) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    // Most strings hold no escape: they are found with two searches and
    // taken as they stand.
    const char* const begin = text_.data() + start;
    const auto* quote = static_cast<const char*>(std::memchr(begin, '"', text_.size() - start));
    if (quote == nullptr) return false;
    const auto* backslash =
        static_cast<const char*>(std::memchr(begin, '\\', static_cast<std::size_t>(quote - begin)));
    if (backslash == nullptr) {
        out = text_.substr(start, static_cast<std::size_t>(quote - begin));
        at_ = start + out.size() + 1;
        // The platform parser keeps such a string in UTF-8 and gives it back
        // through QString::fromUtf8, which drops a leading U+FEFF as a
        // byte-order mark; a string with an escape it keeps in UTF-16, whole.
        if (out.starts_with(kUtf8ByteOrderMark)) out.remove_prefix(kUtf8ByteOrderMark.size());
        return true;
    }
    at_ = start + static_cast<std::size_t>(backslash - begin);
    scratch.assign(text_.substr(start, at_ - start));
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c == '"') {
            ++at_;
            out = scratch;
            return true;
        }
        if (c == '\\') {
            if (!appendEscape(scratch)) return false;
        } else {
            scratch += c;
            ++at_;
        }
    }
    return false;
}

bool JsonCursor::appendEscape(std::string& out) {
    ++at_;  // the backslash
    if (at_ >= text_.size()) return false;
    const char escaped = text_[at_++];
    switch (escaped) {
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            // Any other ASCII character stands for itself; a byte of a
            // multi-byte character cannot follow a backslash.
            if (static_cast<unsigned char>(escaped) >= 0x80) return false;
            out += escaped;
            return true;
    }
    char32_t unit = 0;
    if (!readHexUnit(unit)) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate pairs with an escaped low surrogate right after it.
        if (text_.substr(at_, 2) == "\\u") {
            const std::size_t mark = at_;
            at_ += 2;
            char32_t low = 0;
            if (!readHexUnit(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                return true;
            }
            at_ = mark;
        }
        appendUtf8(out, kReplacementCharacter);
        return true;
    }
    appendUtf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? kReplacementCharacter : unit);
    return true;
}

bool JsonCursor::readHexUnit(char32_t& unit) {
    if (text_.size() - at_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text_[at_++];
        char32_t digit = 0;
        if (isDigit(c)) {
            digit = static_cast<char32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<char32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<char32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        unit = (unit << 4) | digit;
    }
    return true;
}

// The platform parser's number grammar: an optional '-', then "0" or any run
// of digits, then optionally '.' and any run of digits, then optionally 'e'
// or 'E', a sign and any run of digits.
bool JsonCursor::scanNumber(std::string_view& token) {
    const std::size_t start = at_;
    const auto digits = [this] {
        while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    };
    take('-');
    if (!take('0')) digits();
    if (take('.')) digits();
    if (take('e') || take('E')) {
        if (!take('-')) take('+');
        digits();
    }
    token = text_.substr(start, at_ - start);
    return !token.empty();
}

std::string jsonUtf8Text(std::string&& bytes) {
    if (jexo::core::isValidUtf8(bytes)) return std::move(bytes);
    return fromUtf8Text(bytes).toUtf8().toStdString();
}

}  // namespace jexo::desktop
