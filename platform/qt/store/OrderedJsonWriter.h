#pragma once

// Compact JSON text (no white space between tokens) whose object members stay
// in the order they were written. Qt's JSON classes sort members by name when
// they write, so a document with a fixed member order is written here instead;
// Qt's parser reads the result as any other JSON. Texts come in as UTF-8 and
// every malformed sequence is written as U+FFFD, so the output is always valid
// UTF-8. Numbers are written independently of the process locale.
//
// The writer does not check nesting: the caller pairs every begin with its end
// and puts exactly one value after each key.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace jexo::desktop {

class OrderedJsonWriter {
  public:
    OrderedJsonWriter() = default;
    // Writes into the memory `storage` holds, dropping its content: a text
    // taken from an earlier writer spares a long text fresh memory.
    explicit OrderedJsonWriter(std::string storage) : out_(std::move(storage)) {}

    // Makes room for a text of `bytes` bytes at once.
    void reserve(std::size_t bytes);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // A member name; the next value written is its value. The name is
    // written as it is: printable ASCII without '"' or '\\'.
    void key(std::string_view name) {
        char* at = beforeValue(room(name.size() + 4));
        *at++ = '"';
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        *at++ = '"';
        *at++ = ':';
        commit(at);
        needComma_ = false;
    }

    void stringValue(std::string_view utf8);
    void integerValue(std::int64_t value);
    // An integral value of magnitude below 2^53 as an integer; any other
    // finite value as the shortest text that reads back to it, without an
    // exponent from 1e-7 up to 1e21; a value that is not finite (which JSON
    // cannot hold) as null.
    void numberValue(double value);

    // Takes the text written so far, leaving the writer empty.
    std::string take();

  private:
    // The address at which `bytes` more bytes can be written after the
    // text; written bytes become text by `commit` of their end.
    char* room(std::size_t bytes) {
        if (out_.size() - length_ < bytes) grow(bytes);
        return out_.data() + length_;
    }
    void commit(const char* end) { length_ = static_cast<std::size_t>(end - out_.data()); }
    void grow(std::size_t bytes);
    // Puts the comma that separates this value from the one before, if any.
    char* beforeValue(char* at) {
        if (needComma_) *at++ = ',';
        needComma_ = true;
        return at;
    }
    void open(char bracket);
    void close(char bracket);

    // The text is the first length_ bytes; the rest is room made ahead, so
    // that each token is written without a check per byte or call.
    std::string out_;
    std::size_t length_ = 0;
    bool needComma_ = false;
};

}  // namespace jexo::desktop
