/*
 * Tests the local settings store: typed values kept in a versioned JSON file at localSettingsPath
 * and read back through LocalSettings or the type-checked tryReadLocalSetting helpers. Each
 * LocalSettings() temporary writes its insert to the file, and a new instance reads the file
 * afresh, which is how these tests reopen the store. Background writes, damaged files, entries the
 * store cannot read, byte order marks and a missing data folder are each checked for what is read
 * and what is left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/tests/TestSupport.h"
#include "platform/qt/tests/WindowTestSupport.h"

namespace jexo::desktop {
namespace {

using testing::readFileBytes;
using testing::writeFileBytes;

class LocalSettingsTest : public testing::StoreTest {};

TEST_F(LocalSettingsTest, ValuesKeepTheirTypeAcrossTheFile) {
    // UINT64_MAX, 0.1 + 0.2 and −(2^53 + 1) cannot all pass through a double exactly, so equality
    // after reopening shows each keeps its own type and precision.
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    const double fraction = 0.1 + 0.2;
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("commonSearchCacheWordLimit"), big));
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("musicVolume"), fraction));
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("mediaFolder"), QStringLiteral("/m \u00E9")));
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("proMode"), false));
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("i64"), std::int64_t{-9007199254740993}));

    const LocalSettings reopened;
    EXPECT_EQ(reopened.lookup(QStringLiteral("commonSearchCacheWordLimit")),
              LocalSettingValue(big));
    EXPECT_EQ(reopened.lookup(QStringLiteral("musicVolume")), LocalSettingValue(fraction));
    EXPECT_EQ(reopened.lookup(QStringLiteral("i64")),
              LocalSettingValue(std::int64_t{-9007199254740993}));
    QString text;
    bool flag = true;
    EXPECT_TRUE(tryReadLocalSettingString(QStringLiteral("mediaFolder"), text));
    EXPECT_EQ(text, QStringLiteral("/m \u00E9"));
    EXPECT_TRUE(tryReadLocalSettingBool(QStringLiteral("proMode"), flag));
    EXPECT_FALSE(flag);
    // The readers are type-strict: a Boolean is not a string, a string is not a Boolean, and a
    // missing key reads as false.
    EXPECT_FALSE(tryReadLocalSettingString(QStringLiteral("proMode"), text));
    EXPECT_FALSE(tryReadLocalSettingBool(QStringLiteral("mediaFolder"), flag));
    EXPECT_FALSE(tryReadLocalSettingBool(QStringLiteral("absent"), flag));

    // An insert replaces a value of another type.
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("proMode"), std::int32_t{3}));
    EXPECT_FALSE(tryReadLocalSettingBool(QStringLiteral("proMode"), flag));
}

TEST_F(LocalSettingsTest, ValuesHandedToTheWriterReadAsStoredAndNoWriteLosesAnother) {
    // While the writer is held, values handed to it are readable at once even though no file
    // exists yet.
    testing::HeldWriter held;
    storeLocalSettingsInBackground({{QStringLiteral("appearanceAccent"), QStringLiteral("teal")}},
                                   nullptr, {});
    storeLocalSettingsInBackground({{QStringLiteral("proMode"), true}}, nullptr, {});

    QString text;
    bool flag = false;
    EXPECT_TRUE(tryReadLocalSettingString(QStringLiteral("appearanceAccent"), text));
    EXPECT_EQ(text, QStringLiteral("teal"));
    EXPECT_TRUE(tryReadLocalSettingBool(QStringLiteral("proMode"), flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(std::filesystem::exists(localSettingsPath()));
    held.release();

    // Waits for the writer first: the file ends with every value.
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("remotePort"), std::int32_t{5000}));
    const std::string file = readFileBytes(localSettingsPath());
    for (const char* key : {"appearanceAccent", "proMode", "remotePort"}) {
        EXPECT_NE(file.find(key), std::string::npos) << key;
    }
}

TEST_F(LocalSettingsTest, NumberReaderAcceptsOnlyInt32OrSmallUnsigned) {
    struct Case {
        const char* name;
        LocalSettingValue value;
        bool read;
        std::int32_t number;
    };
    // Only Int32, or UInt32 and UInt64 up to INT32_MAX, are read as numbers; Int64, Double, String
    // and Boolean are refused even when the value would fit.
    const Case cases[] = {
        {"Int32 -5", std::int32_t{-5}, true, -5},
        {"UInt32 7", std::uint32_t{7}, true, 7},
        {"UInt32 3000000000", std::uint32_t{3000000000u}, false, 0},
        {"UInt64 2147483647", std::uint64_t{2147483647u}, true, 2147483647},
        {"UInt64 2147483648", std::uint64_t{2147483648u}, false, 0},
        {"Int64 5", std::int64_t{5}, false, 0},
        {"Double 14.0", 14.0, false, 0},
        {"String 14", QStringLiteral("14"), false, 0},
        {"Boolean", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LocalSettings().insert(QStringLiteral("fontSize"), c.value));
        std::int32_t out = 99;
        EXPECT_EQ(tryReadLocalSettingNumber(QStringLiteral("fontSize"), out), c.read);
        // On refusal the output keeps its earlier value (99), so callers can pass in a default.
        EXPECT_EQ(out, c.read ? c.number : 99);
    }
    std::int32_t out = 99;
    EXPECT_FALSE(tryReadLocalSettingNumber(QStringLiteral("absent"), out));
}

TEST_F(LocalSettingsTest, DamagedStoreIsNeitherReadNorReplaced) {
    const std::string path = localSettingsPath();
    // The JSON is cut off mid-value; the store neither reads it nor overwrites it, so the bytes on
    // disk stay unchanged.
    const std::string damaged = R"({"version":1,"values":{"proMode":{"type":"Boolean","value":tr)";
    writeFileBytes(path, damaged);
    bool flag = false;
    EXPECT_FALSE(tryReadLocalSettingBool(QStringLiteral("proMode"), flag));
    EXPECT_FALSE(LocalSettings().insert(QStringLiteral("proMode"), true));
    EXPECT_EQ(readFileBytes(path), damaged);

    // Entries of an unknown type or with a value that does not fit are skipped.
    writeFileBytes(path, R"({"version":1,"values":{"a":{"type":"Int32","value":"2147483648"},)"
                         R"("b":{"type":"Int32","value":" 5"},"c":{"type":"Float","value":"1"},)"
                         R"("d":{"type":"Int32","value":"5"}}})");
    const LocalSettings store;
    EXPECT_FALSE(store.contains(QStringLiteral("a")));
    EXPECT_FALSE(store.contains(QStringLiteral("b")));
    EXPECT_FALSE(store.contains(QStringLiteral("c")));
    EXPECT_EQ(store.lookup(QStringLiteral("d")), LocalSettingValue(std::int32_t{5}));
}

TEST_F(LocalSettingsTest, WritesKeepEntriesThatAreNoValueHere) {
    const std::string path = localSettingsPath();
    // These entries cannot be read as values here: an unknown type, a raw number instead of a
    // string, and a non-object. A write must still keep them byte for byte.
    const std::string unknown =
        R"("c":{"type":"Float","value":"1"},"n":{"type":"Int32","value":5},"x":[1,{"y":null}])";
    writeFileBytes(path, R"({"version":1,"values":{)" + unknown + "}}");
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("a"), true));
    // Keys come out sorted, which puts "values" before "version" and the new "a" before the kept
    // entries.
    EXPECT_EQ(readFileBytes(path),
              R"({"values":{"a":{"type":"Boolean","value":true},)" + unknown + R"(},"version":1})");

    // An insert under an unknown entry's key replaces it.
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("n"), std::int32_t{6}));
    EXPECT_EQ(LocalSettings().lookup(QStringLiteral("n")), LocalSettingValue(std::int32_t{6}));
}

// Qt's parser drops a raw U+FEFF at the start of a string; keys and texts
// must come back as they were stored.
TEST_F(LocalSettingsTest, TextsBeginningWithAByteOrderMarkComeBack) {
    // The mark is placed at the start of the key and at both ends of the value, so the leading
    // position the parser strips is covered for keys and texts alike.
    const QString mark(QChar(0xFEFF));
    ASSERT_TRUE(LocalSettings().insert(mark + QStringLiteral("key"),
                                       QString(mark + QStringLiteral("value") + mark)));
    EXPECT_EQ(LocalSettings().lookup(mark + QStringLiteral("key")),
              LocalSettingValue(mark + QStringLiteral("value") + mark));
}

// With none of these variables set, no settings path exists, so inserts fail and reads find
// nothing.
TEST(LocalSettingsWithoutDataFolderTest, NothingIsStored) {
    const testing::ScopedEnvironment a("LOCALAPPDATA", std::nullopt);
    const testing::ScopedEnvironment x("XDG_DATA_HOME", std::nullopt);
    const testing::ScopedEnvironment h("HOME", std::nullopt);
    EXPECT_FALSE(LocalSettings().insert(QStringLiteral("proMode"), true));
    bool flag = false;
    EXPECT_FALSE(tryReadLocalSettingBool(QStringLiteral("proMode"), flag));
}

}  // namespace
}  // namespace jexo::desktop
