/*
 * Checks JsonCursor against the platform parser by reading many byte strings both ways and
 * requiring the same result. Either both refuse the document, or both give the same root members,
 * each name with its type and, for strings and numbers, its value. Each reading becomes a list of
 * Seen entries sorted by name, so member order and repeated names are compared the same way on
 * both sides. A second test reads nested arrays and objects through callbacks and skips a member
 * it does not want.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/store/JsonCursor.h"
#include "platform/qt/store/PlatformJson.h"

namespace jexo::desktop {
namespace {

// A value as both readers see it: its type and, for a string or a number, what it holds.
struct Seen {
    JsonType type = JsonType::Invalid;
    std::string text;
    double number = 0;
    // Kept apart because == on doubles treats -0 and 0 as equal, so a difference only in sign
    // would otherwise pass.
    bool negativeZero = false;

    bool operator==(const Seen&) const = default;
};

// Prints a reading for the failure message: each value's type as its number, then its text, its
// number and a -0 mark. A document the reader rejected prints as refused.
std::string describe(const std::optional<std::vector<Seen>>& seen) {
    if (!seen) return "refused";
    std::string out;
    for (const Seen& value : seen.value()) {
        out += std::to_string(static_cast<int>(value.type)) + ":" + value.text + ":" +
               std::to_string(value.number) + (value.negativeZero ? "(-0)" : "") + " ";
    }
    return out;
}

Seen seenOf(const QJsonValue& value) {
    Seen seen;
    switch (value.type()) {
        case QJsonValue::String:
            seen.type = JsonType::String;
            seen.text = toUtf8Text(value.toString());
            break;
        case QJsonValue::Double:
            seen.type = JsonType::Number;
            seen.number = value.toDouble();
            seen.negativeZero = seen.number == 0 && std::signbit(seen.number);
            break;
        case QJsonValue::Object:
            seen.type = JsonType::Object;
            break;
        case QJsonValue::Array:
            seen.type = JsonType::Array;
            break;
        case QJsonValue::Bool:
            seen.type = JsonType::Bool;
            break;
        // Null and any other Qt type, such as Undefined, read as Null.
        default:
            seen.type = JsonType::Null;
    }
    return seen;
}

// The platform parser's reading of the root's members, by name.
std::optional<std::vector<Seen>> platformReading(const std::string& bytes) {
    const std::optional<QJsonObject> root = parseJsonObjectDocument(bytes);
    if (!root) return std::nullopt;
    // A std::map orders members by name, so both readings list them in the same order.
    std::map<std::string, Seen> members;
    for (auto it = root->begin(); it != root->end(); ++it) {
        members[toUtf8Text(it.key())] = seenOf(it.value());
    }
    std::vector<Seen> seen;
    for (const auto& [name, value] : members) {
        // Each member is a name entry followed by its value.
        seen.push_back(Seen{JsonType::String, name, 0, false});
        seen.push_back(value);
    }
    return seen;
}

// The cursor's reading of the same, the last of several members of one name
// winning as in the platform parser.
std::optional<std::vector<Seen>> cursorReading(const std::string& bytes) {
    const std::string text = jsonUtf8Text(std::string(bytes));
    JsonCursor cursor(text);
    std::map<std::string, Seen> members;
    // The callback is called for each member with the cursor on its value, and it consumes that
    // value; returning false refuses the whole document.
    const bool read = cursor.readRootObject([&](std::string_view name) {
        Seen& seen = members[std::string(name)];
        // Reset so that a repeated name keeps nothing from its earlier value, such as its text or
        // a -0 mark.
        seen = Seen();
        seen.type = cursor.peek();
        switch (seen.type) {
            case JsonType::String:
                return cursor.readString(seen.text);
            case JsonType::Number:
                if (!cursor.readNumber(seen.number)) return false;
                seen.negativeZero = seen.number == 0 && std::signbit(seen.number);
                return true;
            // Other types are compared by type only, so their values are skipped.
            default:
                return cursor.skipValue();
        }
    });
    if (!read) return std::nullopt;
    std::vector<Seen> seen;
    for (const auto& [name, value] : members) {
        seen.push_back(Seen{JsonType::String, name, 0, false});
        seen.push_back(value);
    }
    return seen;
}

TEST(JsonCursorTest, TakesAndReadsWhatThePlatformParserDoes) {
    // deep1024 nests 1023 arrays in the root object, 1024 levels in all, and deep1025 goes one
    // level deeper; both readers must treat each of them alike.
    const std::string deep1024 =
        std::string(R"({"a":)") + std::string(1023, '[') + std::string(1023, ']') + "}";
    const std::string deep1025 =
        std::string(R"({"a":)") + std::string(1024, '[') + std::string(1024, ']') + "}";
    const std::string cases[] = {
        // Shapes.
        "{}",
        " \t\r\n{ } \n",
        "[]",
        "",
        "   ",
        "{} x",
        std::string("{}\0", 3),
        "{,}",
        R"({"a":1,})",
        R"({"a":[1,]})",
        R"({"a" 1})",
        R"({a:1})",
        R"({"a":1 "b":2})",
        R"({"a":{"b":[1,{"c":[]}],"d":{}}})",
        R"({"a":[1 2]})",
        R"({"a":1}})",
        R"({"a":[}]})",
        R"({"a":1,"b":"x","a":"y"})",
        "\"x\"",
        "7",
        deep1024,
        deep1025,
        // Byte-order marks.
        "\xEF\xBB\xBF{}",
        " \xEF\xBB\xBF{}",
        "\xEF\xBB\xBF\xEF\xBB\xBF{}",
        // Literals.
        R"({"a":true,"b":false,"c":null})",
        R"({"a":tru})",
        R"({"a":nul})",
        R"({"a":True})",
        // Numbers.
        R"({"a":0,"b":-0,"c":-0.0,"d":1.00,"e":-1.5e-3,"f":2.5E+2})",
        // A zero with an exponent is whole too, so it has no sign.
        R"({"a":-0e0,"b":-0.0E+5,"c":-0.0e-400,"d":-0e-5})",
        R"({"a":1.})",
        R"({"a":.5})",
        R"({"a":-.5})",
        R"({"a":-})",
        R"({"a":.})",
        R"({"a":1e})",
        R"({"a":1e+})",
        R"({"a":01})",
        R"({"a":+1})",
        R"({"a":1.5.3})",
        R"({"a":1e5.5})",
        R"({"a":1e400})",
        R"({"a":-1e400})",
        R"({"a":1e-400})",
        R"({"a":5e-324})",
        R"({"a":1.7976931348623157e308})",
        R"({"a":9223372036854775807})",
        R"({"a":9223372036854775808})",
        R"({"a":-9223372036854775809})",
        R"({"a":123456789012345678901234567890})",
        "{\"a\":\f1}",
        // Strings and escapes.
        R"({"a":"plain","b":""})",
        R"({"a":"\"\\\/\b\f\n\r\t"})",
        R"({"a":"\q\ \'"})",
        "{\"a\":\"x\x01y\ttab\"}",
        "{\"a\":\"\\\x01\"}",
        "{\"a\":\"\\\xC3\xA9\"}",
        R"({"a":"\u00e9\u6B4C\uD83C\uDFA4"})",
        R"({"a":"\uD83C"})",
        R"({"a":"\uD83Cx"})",
        R"({"a":"\uDFA4\uD83C"})",
        R"({"a":"\uD83C\uD83C\uDFA4"})",
        R"({"a":"\uD83C\u0041"})",
        R"({"a":"\u0000"})",
        R"({"a":"\uZZZZ"})",
        R"({"a":"\u12"})",
        R"({"a":"\uD83C\uZZ"})",
        R"({"\u0061":1})",
        // A raw U+FEFF that starts a string or a name without escapes is taken
        // for a byte-order mark and dropped; anywhere else, or with an escape
        // in the string, it stays.
        "{\"\xEF\xBB\xBFversion\":4}",
        "{\"a\":\"\xEF\xBB\xBFx\",\"b\":\"\xEF\xBB\xBF\",\"c\":\"\xEF\xBB\xBF\xEF\xBB\xBFx\"}",
        "{\"a\":\"x\xEF\xBB\xBF\",\"b\":\"\xEF\xBB\xBF\\n\",\"\xEF\xBB\xBF\\u0063\":1}",
        R"({"a":"\ufeffx","\uFEFFb":1})",
        R"({"a":"unterminated)",
        R"({"a":"x\)",
        // UTF-8, well and ill formed.
        "{\"a\":\"\xC3\xA9\xE6\xAD\x8C\xF0\x9F\x8E\xA4\xEF\xBF\xBF\"}",
        "{\"a\":\"\xC3\"}",
        "{\"a\":\"\xED\xA0\x80\"}",
        "{\"a\":\"\xF4\x90\x80\x80\"}",
        "{\"a\":\"\xC0\xAF\"}",
        "{\"\xFF\":\"\xFE\"}",
        "\xEF\xBB\xBF{\"a\":\"\xFF\"}",
    };
    for (const std::string& c : cases) {
        // Percent-encoding makes each case's raw bytes, NULs, marks and bad UTF-8 alike, printable
        // in the trace.
        SCOPED_TRACE(QByteArray::fromStdString(c).toPercentEncoding().toStdString());
        const std::optional<std::vector<Seen>> platform = platformReading(c);
        const std::optional<std::vector<Seen>> cursor = cursorReading(c);
        // Compared with == rather than EXPECT_EQ, so that the message can print both readings
        // through describe.
        EXPECT_TRUE(cursor == platform)
            << "cursor: " << describe(cursor) << "\nplatform: " << describe(platform);
    }
}

TEST(JsonCursorTest, ReadsNestedValuesInPlace) {
    const std::string text = R"({"list":[{"n":"x\ty","v":-2},{"n":"","v":1e2}],"skip":{"a":[]}})";
    JsonCursor cursor(text);
    std::vector<std::pair<std::string, double>> read;
    // Only list is read; skipValue must consume the skip member's object whole for the root object
    // to go on reading.
    ASSERT_TRUE(cursor.readRootObject([&](std::string_view name) {
        if (name != "list") return cursor.skipValue();
        // readArray calls this once per element; each element is an object whose n is read as text
        // and whose other member is read as a number.
        return cursor.readArray([&] {
            std::pair<std::string, double>& item = read.emplace_back();
            return cursor.readObject([&](std::string_view member) {
                return member == "n" ? cursor.readString(item.first)
                                     : cursor.readNumber(item.second);
            });
        });
    }));
    // The \t escape reads as a tab, and 1e2 reads as 100.
    const std::vector<std::pair<std::string, double>> expected = {{"x\ty", -2}, {"", 100}};
    EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace jexo::desktop
