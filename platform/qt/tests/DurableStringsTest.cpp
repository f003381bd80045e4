/*
 * Tests the durable strings kept in the settings file, under the C locale and a comma-decimal
 * locale. Texts are written as a map under the "durableStrings" object and read back whole or
 * through typed readers that accept a value only when the whole text parses. Each write merges
 * into the file, keeping other members and the application settings. Texts handed to a background
 * store read back at once, and reach the file in one write when the file writer drains.
 */
#include <gtest/gtest.h>

#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/SettingsFile.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/tests/TestSupport.h"
#include "platform/qt/tests/WindowTestSupport.h"

namespace jexo::desktop {
namespace {

using testing::readFileBytes;
using testing::writeFileBytes;

class DurableStringsTest : public testing::LocaleStoreTest {};

// Running under a comma-decimal locale checks that "0.5" still parses and "0,5" is still refused,
// so the typed readers must not follow the locale.
INSTANTIATE_TEST_SUITE_P(Locales, DurableStringsTest,
                         ::testing::Values("C", testing::kCommaDecimalLocale));

TEST_P(DurableStringsTest, TypedReadersAcceptOnlyWholeValues) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> integer;
        std::optional<double> number;
        std::optional<bool> flag;
    };
    // A leading space or plus is accepted but a trailing space is not. "3000000000" overflows
    // int32, so it is read only as a double. "1e999", "inf" and "nan" are refused as doubles.
    const Case cases[] = {
        {" 5", 5, 5.0, std::nullopt},
        {"+5", 5, 5.0, std::nullopt},
        {"5 ", std::nullopt, std::nullopt, std::nullopt},
        {"5.0", std::nullopt, 5.0, std::nullopt},
        {"0.5", std::nullopt, 0.5, std::nullopt},
        {"0,5", std::nullopt, std::nullopt, std::nullopt},
        {"-2147483648", -2147483648, -2147483648.0, std::nullopt},
        {"3000000000", std::nullopt, 3000000000.0, std::nullopt},
        {"1e3", std::nullopt, 1000.0, std::nullopt},
        {"1e999", std::nullopt, std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"True", std::nullopt, std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt, true},
        {"1", 1, 1.0, true},
        {"0", 0, 0.0, false},
    };
    DurableStringMap map;
    // Each text is also its own key, so the loop below can find a case by its text.
    for (const Case& c : cases) map.insert(QString::fromUtf8(c.text), QString::fromUtf8(c.text));
    // An empty key cannot be stored; keep its case under another name.
    map.insert(QStringLiteral("empty"), QString());
    ASSERT_TRUE(writeDurableStrings(map));

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // The empty case was stored under "empty", since an empty key is not written.
        const QString key = *c.text ? QString::fromUtf8(c.text) : QStringLiteral("empty");
        // The -7 and false starting values show that a refused read leaves its output as it was.
        std::int32_t integer = -7;
        double number = -7;
        bool flag = false;
        EXPECT_EQ(readDurableInt(key, integer), c.integer.has_value());
        EXPECT_EQ(integer, c.integer.value_or(-7));
        EXPECT_EQ(readDurableDouble(key, number), c.number.has_value());
        EXPECT_EQ(number, c.number.value_or(-7));
        EXPECT_EQ(readDurableBool(key, flag), c.flag.has_value());
        EXPECT_EQ(flag, c.flag.value_or(false));
    }
}

// Each write carries one key. The third write replaces "audienceBrandTitle" while "fillerVolume"
// and the settings written first stay unchanged.
TEST_P(DurableStringsTest, WritingOneKeyKeepsEverythingElse) {
    ApplicationSettings settings;
    settings.fontSize = 20;
    settings.musicVolume = 0.4;
    settings.commonFilenameWords = 300;
    ASSERT_TRUE(writeSettingsFile(settings));
    ASSERT_TRUE(
        writeDurableStrings({{QStringLiteral("audienceBrandTitle"), QStringLiteral("Jexo")}}));
    ASSERT_TRUE(
        writeDurableStrings({{QStringLiteral("fillerVolume"), QStringLiteral("0.500000")}}));
    ASSERT_TRUE(
        writeDurableStrings({{QStringLiteral("audienceBrandTitle"), QStringLiteral("Night")}}));

    DurableStringMap map;
    ASSERT_TRUE(loadDurableStrings(map));
    EXPECT_EQ(map,
              (DurableStringMap{{QStringLiteral("audienceBrandTitle"), QStringLiteral("Night")},
                                {QStringLiteral("fillerVolume"), QStringLiteral("0.500000")}}));
    double volume = 0;
    EXPECT_TRUE(readDurableDouble(QStringLiteral("fillerVolume"), volume));
    // The stored text "0.500000" must come back as exactly 0.5 in both locales.
    EXPECT_EQ(volume, 0.5);
    ApplicationSettings read;
    ASSERT_TRUE(readSettingsFile(read));
    EXPECT_EQ(read, settings);
}

TEST_P(DurableStringsTest, TextsBeginningWithAByteOrderMarkComeBack) {
    // U+FEFF at the start of both the key and the text must survive the round trip and not be
    // taken for an encoding mark.
    const QString mark(QChar(0xFEFF));
    ASSERT_TRUE(
        writeDurableStrings({{mark + QStringLiteral("key"), mark + QStringLiteral("text")}}));
    QString text;
    EXPECT_TRUE(readDurableString(mark + QStringLiteral("key"), text));
    EXPECT_EQ(text, mark + QStringLiteral("text"));
}

TEST_P(DurableStringsTest, NoFileIsCreatedWithTheOneKey) {
    QString text;
    EXPECT_FALSE(readDurableString(QStringLiteral("fillerMode"), text));
    ASSERT_TRUE(writeDurableStrings({{QStringLiteral("fillerMode"), QStringLiteral("manual")}}));
    // The file holds compact JSON with keys in sorted order, and "version":1 is added beside the
    // strings.
    EXPECT_EQ(readFileBytes(settingsFilePath()),
              R"({"durableStrings":{"fillerMode":"manual"},"version":1})");
}

TEST_P(DurableStringsTest, OnlyStringMembersOfAnObjectAreValues) {
    // A "durableStrings" member that is not an object still loads, but it yields no values.
    writeFileBytes(settingsFilePath(), R"({"version":1,"durableStrings":["a"]})");
    DurableStringMap map;
    EXPECT_TRUE(loadDurableStrings(map));
    EXPECT_TRUE(map.isEmpty());

    writeFileBytes(settingsFilePath(),
                   R"({"version":1,"durableStrings":{"n":5,"":"blank","s":"text"}})");
    QString text;
    // A number member is not a string value, so reading it fails. It is still carried through the
    // next write unchanged.
    EXPECT_FALSE(readDurableString(QStringLiteral("n"), text));
    EXPECT_TRUE(readDurableString(QString(), text));
    EXPECT_EQ(text, QStringLiteral("blank"));
    // A write adds its texts and keeps every other member as it was; an
    // empty key it is given is not written.
    ASSERT_TRUE(writeDurableStrings(
        {{QStringLiteral("k"), QStringLiteral("v")}, {QString(), QStringLiteral("lost")}}));
    EXPECT_EQ(readFileBytes(settingsFilePath()),
              R"({"durableStrings":{"":"blank","k":"v","n":5,"s":"text"},"version":1})");
}

TEST_P(DurableStringsTest, HandedTextsReadAsStoredUntilWrittenInOneWrite) {
    writeFileBytes(
        settingsFilePath(),
        R"({"version":1,"durableStrings":{"a":"old","k":"kept"},"remote":{"port":9000}})");
    {
        // While the writer is held, both background stores wait. Reads see the handed texts, but
        // the file still holds "old".
        testing::HeldWriter held;
        storeDurableStringsInBackground({{QStringLiteral("a"), QStringLiteral("new")}}, nullptr,
                                        {});
        storeDurableStringsInBackground({{QStringLiteral("b"), QStringLiteral("x")}}, nullptr, {});
        EXPECT_TRUE(durableStringsWaiting());
        QString text;
        EXPECT_TRUE(readDurableString(QStringLiteral("a"), text));
        EXPECT_EQ(text, QStringLiteral("new"));
        EXPECT_NE(readFileBytes(settingsFilePath()).find("\"old\""), std::string::npos);
    }
    // Draining writes both waiting maps together, keeping "k" and the unrelated "remote" member.
    fileWriter().drain();
    EXPECT_FALSE(durableStringsWaiting());
    EXPECT_EQ(
        readFileBytes(settingsFilePath()),
        R"({"durableStrings":{"a":"new","b":"x","k":"kept"},"remote":{"port":9000},"version":1})");
}

}  // namespace
}  // namespace jexo::desktop
