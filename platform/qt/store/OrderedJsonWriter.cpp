#include "platform/qt/store/OrderedJsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>

#include "core/Text.h"

namespace JexoWindows {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

void appendEscapedJsonUtf8(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the longest run that needs no escape in one piece.
        std::size_t end = i;
        while (end < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++end;
        }
        out.append(text.data() + i, end - i);
        i = end;
        if (i == text.size()) break;

        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t maximalPart = 1;
            const std::size_t length = jexo::core::utf8SequenceLength(text, i, &maximalPart);
            if (length == 0) {
                out += kReplacementCharacter;
                i += maximalPart;
            } else {
                out.append(text.data() + i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
        }
        ++i;
    }
}

void OrderedJsonWriter::beforeValue() {
    if (needComma_) out_ += ',';
    needComma_ = true;
}

void OrderedJsonWriter::open(char bracket) {
    beforeValue();
    out_ += bracket;
    needComma_ = false;
}

void OrderedJsonWriter::close(char bracket) {
    out_ += bracket;
    needComma_ = true;
}

void OrderedJsonWriter::beginObject() { open('{'); }
void OrderedJsonWriter::endObject() { close('}'); }
void OrderedJsonWriter::beginArray() { open('['); }
void OrderedJsonWriter::endArray() { close(']'); }

void OrderedJsonWriter::key(std::string_view name) {
    beforeValue();
    out_ += '"';
    appendEscapedJsonUtf8(out_, name);
    out_ += "\":";
    needComma_ = false;
}

void OrderedJsonWriter::stringValue(std::string_view utf8) {
    beforeValue();
    out_ += '"';
    appendEscapedJsonUtf8(out_, utf8);
    out_ += '"';
}

void OrderedJsonWriter::integerValue(std::int64_t value) {
    beforeValue();
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_.append(buffer.data(), result.ptr);
}

void OrderedJsonWriter::numberValue(double value) {
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 0x1p53) {
        integerValue(static_cast<std::int64_t>(value));
        return;
    }
    beforeValue();
    if (!std::isfinite(value)) {
        out_ += "null";
        return;
    }
    // The shortest text that reads back to the same value, in plain decimals
    // where JavaScript would write them so (1e-7 up to 1e21), else with an
    // exponent; 64 characters hold either.
    const double magnitude = std::fabs(value);
    const std::chars_format format = magnitude >= 1e-7 && magnitude < 1e21
                                         ? std::chars_format::fixed
                                         : std::chars_format::scientific;
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    out_.append(buffer.data(), result.ptr);
}

std::string OrderedJsonWriter::take() {
    std::string text = std::move(out_);
    out_.clear();
    needComma_ = false;
    return text;
}

}  // namespace JexoWindows
