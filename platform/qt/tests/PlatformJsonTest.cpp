/*
 * Checks the Qt JSON helpers against tables of cases: UTF-16 to UTF-8 text and back, strict 32-bit
 * integer and number reads from an object, locale-independent text for scalar values, and the
 * flattening of a request's scalar members into an operation parameter map. Each table entry runs
 * under SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "platform/qt/store/PlatformJson.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

// QJsonDocument::object() returns an empty object when the text is not a JSON object, so a bad
// literal shows up as missing keys rather than a crash.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(PlatformJsonTest, Utf8ConversionKeepsEveryCharacterAndReplacesLoneSurrogates) {
    // The UTF-8 form of U+FFFD, the replacement character. Each unpaired surrogate in the cases
    // below must turn into exactly one of these.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        QString text;
        std::string utf8;
    };
    // The NUL case passes explicit lengths so the terminator inside the text is kept on both
    // sides. The byte-order mark must be encoded like any other character, not dropped. The
    // surrogate cases put an unpaired half at the start, at the end, alone, and twice in a row, so
    // a converter that swallows the following character would fail.
    const Case cases[] = {
        {"ASCII and NUL", QString::fromUtf16(u"a\0z", 3), std::string("a\0z", 3)},
        {"two and three bytes", QString::fromUtf16(u"\u00E9\u6B4C"), "\xC3\xA9\xE6\xAD\x8C"},
        {"a leading byte-order mark", QString(QChar(0xFEFF)) + QChar(u'x'), "\xEF\xBB\xBFx"},
        {"a surrogate pair", QString::fromUtf16(u"\U0001F3A4"), "\xF0\x9F\x8E\xA4"},
        {"a lone high surrogate", QString(QChar(0xD83C)) + QChar(u'a'), fffd + "a"},
        {"a lone low surrogate", QString(QChar(0xDFA4)), fffd},
        {"a high surrogate at the end", QString(u'a') + QChar(0xD83C), "a" + fffd},
        {"two high surrogates", QString(QChar(0xD83C)) + QChar(0xD83C), fffd + fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A whole table runs even when one case fails, because EXPECT_EQ does not stop the loop.
        EXPECT_EQ(toUtf8Text(c.text), c.utf8);
    }
    // Back again, a leading byte-order mark included.
    EXPECT_EQ(fromUtf8Text("\xEF\xBB\xBFx\xC3\xA9"),
              QString(QChar(0xFEFF)) + QChar(u'x') + QChar(0xE9));
}

// Zero stands for "rejected" in this table. 12.0 is accepted because JSON numbers are doubles.
// 2147483648 is one past the largest int32 and falls back to 0. Fractional values, strings,
// booleans, null and a missing key also fall back to 0.
TEST(PlatformJsonTest, Int32ReadAcceptsOnlyIntegralNumbersInRange) {
    struct Case {
        const char* json;
        std::int32_t value;
    };
    const Case cases[] = {
        {R"({"songId":12})", 12},
        {R"({"songId":12.0})", 12},
        {R"({"songId":-2147483648})", -2147483648},
        {R"({"songId":2147483647})", 2147483647},
        {R"({"songId":2147483648})", 0},
        {R"({"songId":3.5})", 0},
        {R"({"songId":"12"})", 0},
        {R"({"songId":true})", 0},
        {R"({"songId":null})", 0},
        {R"({})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Only the "songId" key is read, so the empty-object case exercises the missing-key path.
        EXPECT_EQ(jsonGetInt32(parse(c.json), QStringLiteral("songId")), c.value);
    }
}

// A missing key yields the default (7 here). A key holding a string throws JsonTypeError, so
// callers can tell a wrong type from an absent one.
TEST(PlatformJsonTest, NumberReadFailsOnlyOnAnotherType) {
    const QJsonObject object = parse(R"({"n":2.5,"s":"2.5"})");
    EXPECT_EQ(jsonGetNumber(object, QStringLiteral("n"), 7), 2.5);
    EXPECT_EQ(jsonGetNumber(object, QStringLiteral("missing"), 7), 7);
    EXPECT_THROW(jsonGetNumber(object, QStringLiteral("s"), 7), JsonTypeError);
}

// Integral doubles up to 2147483647 print with no decimals. Larger ones and fractions use six
// decimals: 2147483648.0 gives "2147483648.000000", and 1e-7 rounds to "0.000000". Null, arrays
// and objects give empty text.
TEST(PlatformJsonTest, ValueToTextUsesTheCLocaleWhateverTheProcessLocale) {
    struct Case {
        QJsonValue value;
        std::string text;
    };
    const Case cases[] = {
        {QJsonValue(true), "true"},
        {QJsonValue(false), "false"},
        {QJsonValue(3), "3"},
        {QJsonValue(-12), "-12"},
        {QJsonValue(2147483647.0), "2147483647"},
        {QJsonValue(2147483648.0), "2147483648.000000"},
        {QJsonValue(3000000000.0), "3000000000.000000"},
        {QJsonValue(0.5), "0.500000"},
        {QJsonValue(-0.25), "-0.250000"},
        {QJsonValue(1e-7), "0.000000"},
        {QJsonValue(QStringLiteral("Ann \u00E9")), "Ann \xC3\xA9"},
        {QJsonValue(QString(QChar(0xD800))), "\xEF\xBF\xBD"},
        {QJsonValue(QJsonValue::Null), ""},
        {QJsonValue(QJsonArray{1}), ""},
        {QJsonValue(QJsonObject{{"a", 1}}), ""},
    };
    // The lambda captures the table by reference, so the same cases run once under the default
    // locale and once under the comma-decimal locale.
    auto checkAll = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(jsonValueToText(c.value), c.text);
        }
    };
    // The first pass runs before the locale check, so it still counts when the locale is missing
    // and the test is skipped.
    checkAll();
    // commaDecimal stays alive to the end of the test, so the second pass runs while that locale
    // is in effect.
    const testing::ScopedLocale commaDecimal(testing::kCommaDecimalLocale);
    if (!commaDecimal.available())
        GTEST_SKIP() << testing::kCommaDecimalLocale << " is not installed";
    checkAll();
}

// With isRequestObject true, the members "operation" and "name" are dropped and the rest are kept.
// With false, every scalar is kept, including "parameters":1 and "name". Arrays and objects are
// always skipped. Null becomes empty text, and numbers follow jsonValueToText's formatting.
TEST(PlatformJsonTest, OperationParametersFromFlatAndNestedRequests) {
    using Map = std::unordered_map<std::string, std::string>;
    struct Case {
        const char* name;
        const char* json;
        bool isRequestObject;
        Map parameters;
    };
    const Case cases[] = {
        {"nested object gives every scalar member",
         R"({"name":"Ann","operation":"x"})",
         false,
         {{"name", "Ann"}, {"operation", "x"}}},
        {"flat request skips the route's own members",
         R"({"operation":"add_singer","name":"Ann"})",
         true,
         {}},
        {"flat request keeps other members",
         R"({"name":"add_singer","name2":"x"})",
         true,
         {{"name2", "x"}}},
        {"arrays and objects are skipped",
         R"({"parameters":[1,2],"x":{"y":1},"z":false})",
         true,
         {{"z", "false"}}},
        {"scalars become text",
         R"({"a":7,"b":0.5,"c":true,"d":null,"parameters":1})",
         false,
         {{"a", "7"}, {"b", "0.500000"}, {"c", "true"}, {"d", ""}, {"parameters", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readOperationParameters(parse(c.json), c.isRequestObject), c.parameters);
    }
}

}  // namespace
}  // namespace jexo::desktop
