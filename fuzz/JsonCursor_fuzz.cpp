// The same bytes read by the stores' JSON cursor and by the platform parser it
// stands in for (parseJsonObjectDocument): both take them or both refuse them,
// and both read the same values at every depth: types, booleans, strings and
// numbers, the sign of a zero included. The cursor is also walked as the
// recovery reader walks a file: the root's values skipped, and each array
// first stepped over by its brackets, then read in full from its start, which
// must end where the step ended.
//
// One difference is Qt's own and is left out. Qt keeps a member name written
// without escapes in UTF-8 and one with escapes in UTF-16, and tells members
// apart by the name as kept: a name kept in UTF-8 is shown (as the cursor
// reads it) without a leading U+FEFF that it still holds, and names kept in
// the two forms are ordered inconsistently once characters beyond U+FFFF
// meet others from U+E000 up, so that two members of one name can stay apart.
// An object may then show one name twice, or merge two members whose names
// it shows differently (a raw leading U+FEFF and an escaped one). Where Qt
// shows a name twice, or an object holds a name written with a raw leading
// U+FEFF and no escape beside another that is the same once leading U+FEFFs
// are dropped, the members of those names are not compared; both readers
// must still show them. (An escaped lone surrogate, which both readers show
// as U+FFFD, Qt keeps too, and shows two such names alike.)

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/store/JsonCursor.h"
#include "platform/qt/store/PlatformJson.h"

namespace {

using jexo::desktop::JsonCursor;
using jexo::desktop::JsonType;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Value {
    JsonType type = JsonType::Invalid;
    bool truth = false;
    std::string text;
    double number = 0;
    std::vector<Value> elements;
    // Each name with the values shown under it: one for the cursor, the last
    // of the name; for Qt, every member that it shows under the name.
    std::map<std::string, std::vector<Value>> members;
    // For the cursor: the names, less their leading U+FEFFs, whose members
    // are not compared for their spelling (above).
    std::set<std::string> uncompared;
};

std::string withoutByteOrderMarks(std::string_view name) {
    while (name.starts_with(kByteOrderMark)) name.remove_prefix(kByteOrderMark.size());
    return std::string(name);
}

Value platformValue(const QJsonValue& value) {
    Value read;
    switch (value.type()) {
        case QJsonValue::String:
            read.type = JsonType::String;
            read.text = jexo::desktop::toUtf8Text(value.toString());
            break;
        case QJsonValue::Double:
            read.type = JsonType::Number;
            read.number = value.toDouble();
            break;
        case QJsonValue::Bool:
            read.type = JsonType::Bool;
            read.truth = value.toBool();
            break;
        case QJsonValue::Array:
            read.type = JsonType::Array;
            for (const QJsonValue element : value.toArray()) {
                read.elements.push_back(platformValue(element));
            }
            break;
        case QJsonValue::Object: {
            read.type = JsonType::Object;
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                read.members[jexo::desktop::toUtf8Text(it.key())].push_back(
                    platformValue(it.value()));
            }
            break;
        }
        default:
            read.type = JsonType::Null;
    }
    return read;
}

// The member name as written in `text` before the value at `valueAt`.
std::string_view writtenName(std::string_view text, std::size_t valueAt) {
    // Only blanks and the colon stand between the name's closing quote and
    // its value; the opening quote is the first quote before that which no
    // odd run of backslashes escapes.
    const std::size_t close = text.find_last_of('"', text.rfind(':', valueAt - 1));
    std::size_t open = close;
    for (;;) {
        open = text.rfind('"', open - 1);
        std::size_t backslashes = 0;
        while (text[open - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) break;
    }
    return text.substr(open + 1, close - open - 1);
}

// True for a name written with a raw leading U+FEFF and no escape, which Qt
// shows without the mark.
bool startsWithBareMark(std::string_view written) {
    return written.starts_with(kByteOrderMark) && written.find('\\') == std::string_view::npos;
}

bool readValue(JsonCursor& cursor, std::string_view text, Value& out);

// The members of one object as the cursor reads them, into `object`.
class MemberReader {
  public:
    MemberReader(JsonCursor& cursor, std::string_view text, Value& object)
        : cursor_(cursor), text_(text), object_(object) {
        object_.type = JsonType::Object;
    }

    bool operator()(std::string_view name) {
        const std::string group = withoutByteOrderMarks(name);
        ++written_[group];
        if (startsWithBareMark(writtenName(text_, cursor_.offset()))) markedBare_.insert(group);
        std::vector<Value>& values = object_.members[std::string(name)];
        values.assign(1, Value());
        return readValue(cursor_, text_, values.front());
    }

    // Notes the names not compared, once the object is read.
    void finish() {
        for (const std::string& group : markedBare_) {
            if (written_[group] > 1) object_.uncompared.insert(group);
        }
    }

  private:
    JsonCursor& cursor_;
    std::string_view text_;
    Value& object_;
    // The members written under each name less its leading U+FEFFs.
    std::map<std::string, std::size_t> written_;
    // The names less their leading U+FEFFs of which one is written with a
    // raw leading U+FEFF and no escape.
    std::set<std::string> markedBare_;
};

bool readValue(JsonCursor& cursor, std::string_view text, Value& out) {
    out.type = cursor.peek();
    switch (out.type) {
        case JsonType::String:
            return cursor.readString(out.text);
        case JsonType::Number:
            return cursor.readNumber(out.number);
        case JsonType::Object: {
            MemberReader members(cursor, text, out);
            if (!cursor.readObject(members)) return false;
            members.finish();
            return true;
        }
        case JsonType::Array:
            return cursor.readArray(
                [&] { return readValue(cursor, text, out.elements.emplace_back()); });
        case JsonType::Bool:
            out.truth = text[cursor.offset()] == 't';
            return cursor.skipValue();
        case JsonType::Null:
            return cursor.skipValue();
        case JsonType::Invalid:
            break;
    }
    return false;
}

std::optional<Value> cursorReading(std::string_view text) {
    JsonCursor cursor(text);
    Value root;
    MemberReader members(cursor, text, root);
    if (!cursor.readRootObject(members)) return std::nullopt;
    members.finish();
    return root;
}

// The recovery reader's walk: every root value skipped, except that an array
// is first stepped over unchecked, then read in full from its start; true when
// the text is taken and each full read ended where its step did.
bool walkAsTheRecoveryReader(std::string_view text) {
    JsonCursor cursor(text);
    return cursor.readRootObject([&](std::string_view) {
        if (cursor.peek() != JsonType::Array) return cursor.skipValue();
        const std::size_t start = cursor.offset();
        std::size_t elements = 0;
        if (!cursor.skipArrayUnchecked(elements)) return false;
        JsonCursor full(text, start, 1);
        std::size_t read = 0;
        return full.readArray([&] {
            ++read;
            return full.skipValue();
        }) && full.offset() == cursor.offset() &&
               read == elements;
    });
}

bool sameNumber(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// An object's members by name less its leading U+FEFFs, each with the names
// shown and their values.
using MemberGroups = std::map<std::string, std::map<std::string, std::vector<Value>>>;

MemberGroups groupsOf(const Value& object) {
    MemberGroups groups;
    for (const auto& [name, values] : object.members) {
        groups[withoutByteOrderMarks(name)][name] = values;
    }
    return groups;
}

bool sameValue(const Value& cursor, const Value& platform) {
    if (cursor.type != platform.type || cursor.truth != platform.truth ||
        cursor.text != platform.text || !sameNumber(cursor.number, platform.number) ||
        cursor.elements.size() != platform.elements.size()) {
        return false;
    }
    for (std::size_t i = 0; i < cursor.elements.size(); ++i) {
        if (!sameValue(cursor.elements[i], platform.elements[i])) return false;
    }
    const MemberGroups read = groupsOf(cursor);
    const MemberGroups shown = groupsOf(platform);
    if (read.size() != shown.size()) return false;
    for (auto group = read.begin(), other = shown.begin(); group != read.end(); ++group, ++other) {
        if (group->first != other->first) return false;
        const auto shownTwice = [](const auto& member) { return member.second.size() > 1; };
        if (cursor.uncompared.contains(group->first) ||
            std::any_of(other->second.begin(), other->second.end(), shownTwice)) {
            continue;
        }
        if (group->second.size() != other->second.size()) return false;
        for (auto member = group->second.begin(), seen = other->second.begin();
             member != group->second.end(); ++member, ++seen) {
            if (member->first != seen->first ||
                !sameValue(member->second.front(), seen->second.front())) {
                return false;
            }
        }
    }
    return true;
}

// `text` quoted, its control bytes as \xNN.
void describeText(std::string_view text, std::string& out) {
    out += '"';
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
        out += escaped;
    }
    out += '"';
}

void describe(const Value& value, std::string& out) {
    switch (value.type) {
        case JsonType::String:
            describeText(value.text, out);
            break;
        case JsonType::Number: {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.17g", value.number);
            out += buffer;
            break;
        }
        case JsonType::Bool:
            out += value.truth ? "true" : "false";
            break;
        case JsonType::Null:
            out += "null";
            break;
        case JsonType::Array:
            out += '[';
            for (const Value& element : value.elements) {
                describe(element, out);
                out += ',';
            }
            out += ']';
            break;
        case JsonType::Object:
            out += '{';
            for (const auto& [name, values] : value.members) {
                for (const Value& member : values) {
                    describeText(name, out);
                    out += ':';
                    describe(member, out);
                    out += ',';
                }
            }
            out += '}';
            break;
        case JsonType::Invalid:
            out += "?";
    }
}

std::string describe(const std::optional<Value>& value) {
    if (!value) return "refused";
    std::string out;
    describe(*value, out);
    return out;
}

[[noreturn]] void differ(const char* what, const std::optional<Value>& cursor,
                         const std::optional<Value>& platform) {
    std::fprintf(stderr, "%s\ncursor:   %s\nplatform: %s\n", what, describe(cursor).c_str(),
                 describe(platform).c_str());
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<Value> platform;
    if (const std::optional<QJsonObject> root = jexo::desktop::parseJsonObjectDocument(bytes)) {
        platform = platformValue(*root);
    }
    const std::string text = jexo::desktop::jsonUtf8Text(std::string(bytes));
    const std::optional<Value> cursor = cursorReading(text);
    if (cursor.has_value() != platform.has_value()) {
        differ("taken by one reader only", cursor, platform);
    }
    if (cursor && !sameValue(*cursor, *platform)) differ("read differently", cursor, platform);
    if (walkAsTheRecoveryReader(text) != platform.has_value()) {
        differ("the recovery reader's walk takes it differently", cursor, platform);
    }
    return 0;
}
