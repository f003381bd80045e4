#include "platform/qt/store/OrderedJsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/json/JsonWriter.h"

namespace jexo::desktop {
namespace {

// Room made at least at a time: the zeros that a string's growth writes then
// stay in the cache until the text overwrites them.
constexpr std::size_t kRoomStep = 0x10000;

// Enough for any 64-bit integer and its sign.
constexpr std::size_t kIntegerMaxBytes = 20;

// Enough for the shortest text of any double, in either form.
constexpr std::size_t kNumberMaxBytes = 64;

}  // namespace

void OrderedJsonWriter::reserve(std::size_t bytes) {
    if (bytes <= out_.capacity()) return;
    // What lies past the text is not copied into the new memory.
    out_.resize(length_);
    out_.reserve(bytes);
}

void OrderedJsonWriter::grow(std::size_t bytes) {
    out_.resize(length_ + std::max(bytes, kRoomStep));
}

void OrderedJsonWriter::open(char bracket) {
    char* at = beforeValue(room(2));
    *at++ = bracket;
    commit(at);
    needComma_ = false;
}

void OrderedJsonWriter::close(char bracket) {
    char* at = room(1);
    *at++ = bracket;
    commit(at);
    needComma_ = true;
}

void OrderedJsonWriter::beginObject() { open('{'); }
void OrderedJsonWriter::endObject() { close('}'); }
void OrderedJsonWriter::beginArray() { open('['); }
void OrderedJsonWriter::endArray() { close(']'); }

void OrderedJsonWriter::stringValue(std::string_view utf8) {
    char* at = beforeValue(room(jexo::core::kJsonEscapedBytesPerByte * utf8.size() + 3));
    commit(jexo::core::writeJsonString(at, utf8));
}

void OrderedJsonWriter::integerValue(std::int64_t value) {
    char* at = beforeValue(room(kIntegerMaxBytes + 1));
    commit(std::to_chars(at, at + kIntegerMaxBytes, value).ptr);
}

void OrderedJsonWriter::numberValue(double value) {
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 0x1p53) {
        integerValue(static_cast<std::int64_t>(value));
        return;
    }
    char* at = beforeValue(room(kNumberMaxBytes + 1));
    if (!std::isfinite(value)) {
        std::memcpy(at, "null", 4);
        commit(at + 4);
        return;
    }
    // The shortest text that reads back to the same value, in plain decimals
    // where JavaScript would write them so (1e-7 up to 1e21), else with an
    // exponent; 64 characters hold either.
    const double magnitude = std::fabs(value);
    const std::chars_format format = magnitude >= 1e-7 && magnitude < 1e21
                                         ? std::chars_format::fixed
                                         : std::chars_format::scientific;
    commit(std::to_chars(at, at + kNumberMaxBytes, value, format).ptr);
}

std::string OrderedJsonWriter::take() {
    out_.resize(length_);
    std::string text = std::move(out_);
    out_.clear();
    length_ = 0;
    needComma_ = false;
    return text;
}

}  // namespace jexo::desktop
