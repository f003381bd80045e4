#pragma once

// A forward reader of JSON text for the stores that read large files: it
// takes exactly the texts that the platform parser (QJsonDocument::fromJson
// behind parseJsonObjectDocument) takes, and gives the same strings and
// numbers, but builds no document, so a file costs one walk over its bytes
// and the caller keeps only what it reads.
//
// What the platform parser takes beyond strict JSON is taken here too: a
// UTF-8 byte-order mark before the root; raw control characters in strings;
// a backslash before any other ASCII character, which stands for that
// character; and numbers such as "1." or ".5", which are what the number
// grammar below reads as long as they convert to a finite double (a number
// out of the double range, too large or too small, is refused). At most 1024
// containers nest. A string comes back as UTF-8, with an escaped lone
// surrogate as U+FFFD, as toUtf8Text gives it. What the platform parser
// changes on the way is changed here too: a string or member name that holds
// no escape loses a U+FEFF at its start, taken for a byte-order mark; and a
// zero comes back as +0.0, "-0", "-0.0" and "-0e5" included, since that
// parser keeps a whole number as an integer. A member's name is what it reads
// as. The platform parser tells members apart by their names as it keeps
// them, so it can hold two members under names that read alike (one that lost
// a leading U+FEFF or holds an escaped lone surrogate, or, as it orders names
// written with and without escapes inconsistently, even one name), and it
// merges a name written with a leading U+FEFF raw with the same escaped.

#include <cstddef>
#include <string>
#include <string_view>

namespace jexo::desktop {

enum class JsonType { String, Number, Object, Array, Bool, Null, Invalid };

class JsonCursor {
  public:
    // A cursor at byte `at` of `text`, which must be valid UTF-8 (see
    // jsonUtf8Text) and outlive the cursor; `depth` is the number of
    // containers around that byte, which count towards the nesting limit.
    explicit JsonCursor(std::string_view text, std::size_t at = 0, std::size_t depth = 0)
        : text_(text), at_(at), depth_(depth) {}

    // Reads the root, which must be an object, and what follows it: calls
    // `onMember` for each member with the cursor at the member's value,
    // which `onMember` must read or skip; true when the whole text is one
    // object and every call answered true.
    template <typename OnMember>
    bool readRootObject(OnMember&& onMember) {
        skipByteOrderMark();
        return readObject(onMember) && atEnd();
    }

    // The type of the value at the cursor, by its first byte; Invalid when no
    // value can start there. Reads nothing.
    JsonType peek();

    // Steps over one value, checking it as the platform parser would.
    bool skipValue();

    // Steps over the array at the cursor by its brackets and strings alone,
    // checking nothing else, and counts its elements; for an array that is
    // read in full later, from where it starts. On well-formed text it ends
    // where skipValue would; on other text it may end anywhere, so what the
    // later read ends at must be compared with where this ended. False when
    // no array starts at the cursor or it does not close.
    bool skipArrayUnchecked(std::size_t& elements);

    // Reads a string into `out` (replacing what it held); false when the
    // value is not a well-formed string.
    bool readString(std::string& out);

    // Reads a string as readString does, without a copy: `out` is a view
    // into the text when the string holds no escape, else the string decoded
    // into `scratch` (replacing what it held).
    bool readStringView(std::string_view& out, std::string& scratch);

    // Reads a number; false when the value is not a number.
    bool readNumber(double& out);

    // Reads an object, calling `onMember(name)` at each member's value as
    // readRootObject does. `name` is valid until the callback reads a value.
    template <typename OnMember>
    bool readObject(OnMember&& onMember) {
        if (!enter('{')) return false;
        skipBlanks();
        if (take('}')) return leave();
        do {
            std::string_view name;
            skipBlanks();
            if (!readName(name)) return false;
            skipBlanks();
            if (!take(':')) return false;
            skipBlanks();
            if (!onMember(name)) return false;
            skipBlanks();
        } while (take(','));
        return take('}') && leave();
    }

    // Reads an array, calling `onElement()` at each element, which it must
    // read or skip.
    template <typename OnElement>
    bool readArray(OnElement&& onElement) {
        if (!enter('[')) return false;
        skipBlanks();
        if (take(']')) return leave();
        do {
            skipBlanks();
            if (!onElement()) return false;
            skipBlanks();
        } while (take(','));
        return take(']') && leave();
    }

    // Byte offset of the cursor in the text.
    std::size_t offset() const { return at_; }

  private:
    static constexpr std::size_t kMaxDepth = 1024;

    void skipBlanks() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++at_;
        }
    }
    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool enter(char open) {
        if (depth_ >= kMaxDepth || !take(open)) return false;
        ++depth_;
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }
    void skipByteOrderMark();
    bool atEnd();
    bool readName(std::string_view& name);
    bool appendEscape(std::string& out);
    bool readHexUnit(char32_t& unit);
    bool scanNumber(std::string_view& token);

    std::string_view text_;
    std::size_t at_;
    std::size_t depth_;
    std::string nameScratch_;
};

// `bytes` as the platform parser reads them: as they are when they are valid
// UTF-8, else with each ill-formed sequence replaced by U+FFFD.
std::string jsonUtf8Text(std::string&& bytes);

}  // namespace jexo::desktop
