/*
 * Checks the streaming JSON writer against exact expected text: escaping and UTF-8 repair of
 * single strings, object members kept in the order they were written, number formatting, and
 * growth of its buffer over a long document. Each case drives the writer with begin, key, value
 * and end calls in nesting order and reads the result with take(), which also empties the writer.
 * One case parses the result back with Qt's JSON reader to show the text is accepted there.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include "core/json/JsonWriter.h"
#include "platform/qt/store/OrderedJsonWriter.h"
#include "platform/qt/store/PlatformJson.h"

namespace jexo::desktop {
namespace {

// Writes one string value and drops its first and last character, the quotes, so cases compare
// only the escaped body; substr assumes take() returned at least those two characters.
std::string escaped(std::string_view text) {
    OrderedJsonWriter out;
    out.stringValue(text);
    const std::string quoted = out.take();
    return quoted.substr(1, quoted.size() - 2);
}

TEST(OrderedJsonWriterTest, EscapesAndRepairsUtf8) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Valid text passes through byte for byte, slash and DEL included. In the bad cases the count
    // of replacement groups in the expected text is the rule: a cut-short sequence gives one,
    // while an overlong form, an encoded surrogate or a value above the range gives one per byte,
    // here two, three and four.
    const Case cases[] = {
        {"plain", "Song 1", "Song 1"},
        {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
        {"short escapes", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {"other controls", std::string("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
        {"slash and DEL stay", "a/b\x7f", "a/b\x7f"},
        {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4"},
        {"stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"truncated sequence is one replacement", "\xE2\x82z", "\xEF\xBF\xBDz"},
        {"truncated at the end", "a\xF0\x9F\x8E", "a\xEF\xBF\xBD"},
        {"overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"byte FF", "\xFF", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // Tags any failure inside the loop with the case's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escaped(c.text), c.expected);
    }
}

TEST(OrderedJsonWriterTest, KeepsMemberOrderAndReadsBackInQt) {
    OrderedJsonWriter out;
    out.beginObject();
    // Writing "zeta" before "alpha" shows that members are not sorted.
    out.key("zeta");
    out.integerValue(-7);
    out.key("alpha");
    out.beginArray();
    out.numberValue(0.85);
    out.numberValue(1000.0);
    out.numberValue(1700000000.123);
    out.numberValue(1e300);
    out.numberValue(-2.5e-8);
    out.numberValue(std::numeric_limits<double>::quiet_NaN());
    out.beginObject();
    out.endObject();
    out.endArray();
    out.key("text");
    out.stringValue("\xC3\xA9\x01");
    out.endObject();
    const std::string text = out.take();
    EXPECT_EQ(text,
              "{\"zeta\":-7,\"alpha\":[0.85,1000,1700000000.123,1e+300,-2.5e-08,null,{}],"
              "\"text\":\"\xC3\xA9\\u0001\"}");

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // An exact compare of the parsed double shows 1700000000.123 was written with enough digits to
    // read back unchanged.
    EXPECT_EQ(document.object().value(u"alpha")[2].toDouble(), 1700000000.123);
    EXPECT_EQ(toUtf8Text(document.object().value(u"text").toString()), "\xC3\xA9\x01");
}

// The writer makes room ahead in steps, and a text takes room for the most its
// escapes can need: a document far longer than a step, with texts longer than
// one, is the same text as its pieces written one by one.
TEST(OrderedJsonWriterTest, GrowsWithoutChangingTheText) {
    std::string longText;
    // Every seventh character is the control byte 1, which needs a six-character escape, so the
    // escaped form is far longer than the text.
    for (int i = 0; i < 100000; ++i) longText += static_cast<char>(i % 7 == 0 ? 1 : 'a' + i % 26);
    OrderedJsonWriter out;
    std::string expected = "[";
    out.beginArray();
    for (int i = 0; i < 5000; ++i) {
        // Every thousandth item carries the long text; the others contain quotes that must be
        // escaped.
        const std::string text = i % 1000 == 0 ? longText : "item \"" + std::to_string(i) + "\"";
        out.beginObject();
        out.key("n");
        out.integerValue(i);
        out.key("text");
        out.stringValue(text);
        out.endObject();
        expected += (i == 0 ? "{\"n\":" : ",{\"n\":") + std::to_string(i) + ",\"text\":";
        // The expected text uses the core writer's string escaping, so both must escape alike.
        jexo::core::writeJsonString(expected, text);
        expected += '}';
    }
    out.endArray();
    expected += ']';
    std::string text = out.take();
    EXPECT_EQ(text, expected);

    // Taking the text leaves the writer empty, and a writer on the memory of
    // a longer text writes only its own.
    out.integerValue(5);
    // A stray comma or leftover text from the array would show up here.
    EXPECT_EQ(out.take(), "5");
    // The writer takes over the moved string's memory, yet take() returns only what it then wrote.
    OrderedJsonWriter reused(std::move(text));
    reused.stringValue("six");
    EXPECT_EQ(reused.take(), "\"six\"");
}

}  // namespace
}  // namespace jexo::desktop
