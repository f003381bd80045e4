/*
 * Checks reading and writing of the settings file under the C locale and a comma-decimal locale,
 * so numbers must not follow the locale. readSettingsFile fills an ApplicationSettings record,
 * rounding, clamping, normalising or ignoring each member. writeSettingsFile normalises the record
 * and keeps root members it does not own. readSettingsDocument and writeSettingsDocument handle
 * the raw JSON object under a byte cap. The tests also check that a file which is no readable
 * document is never replaced, and that the validators accept only exact vocabularies.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/SettingsFile.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/VerifiedFile.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using testing::readFileBytes;
using testing::writeFileBytes;

class SettingsFileTest : public testing::LocaleStoreTest {
  protected:
    // Writes raw bytes to the settings path, so tests can lay down documents the writer would
    // never produce.
    void writeSettings(const std::string& json) { writeFileBytes(settingsFilePath(), json); }
    std::string settingsText() { return readFileBytes(settingsFilePath()); }
};

// Every TEST_P runs once for each of the two locales.
INSTANTIATE_TEST_SUITE_P(Locales, SettingsFileTest,
                         ::testing::Values("C", testing::kCommaDecimalLocale));

// One field of the record as text, in a form that does not depend on the locale.
std::string fieldText(const ApplicationSettings& s, const std::string& field) {
    // Maps a field name to a formatter. QString::number ignores the system locale, so the text is
    // the same under both locales. fields.at throws for an unknown name, which fails the test.
    const std::map<std::string, std::function<QString()>> fields = {
        {"mediaFolder", [&] { return QString::fromStdString(s.mediaFolder); }},
        {"theme", [&] { return s.theme; }},
        {"accent", [&] { return s.accent; }},
        {"skinPreset", [&] { return s.skinPreset; }},
        {"fontSize", [&] { return QString::number(s.fontSize); }},
        {"commandLabels", [&] { return s.commandLabels; }},
        {"diagnosticsEnabled", [&] { return QString::number(s.diagnosticsEnabled); }},
        {"proMode", [&] { return QString::number(s.proMode); }},
        {"commonFilenameWords", [&] { return QString::number(s.commonFilenameWords); }},
        {"musicVolume", [&] { return QString::number(s.musicVolume); }},
        {"remotePort", [&] { return QString::number(s.remotePort); }},
        {"remoteServerEnabled", [&] { return QString::number(s.remoteServerEnabled); }},
    };
    return fields.at(field)().toStdString();
}

TEST_P(SettingsFileTest, MembersAreRoundedClampedOrIgnored) {
    struct Case {
        std::string sections;
        const char* field;
        std::string expected;
    };
    // A slash plus kMediaFolderMaxBytes - 1 letters is exactly the maximum length. The last case
    // adds one byte and is rejected.
    const std::string longFolder = "/" + std::string(kMediaFolderMaxBytes - 1, 'a');
    // Font size rounds half up and clamps: 11.4 gives 12, 30.6 gives 30, and text falls back to
    // 14. Ports clamp between 1024 and 65535. A word count of 0 or below reads as 100.
    // diagnosticsEnabled takes only a JSON true. Theme "DARK" and label "Icon" fall back, while
    // "Dark" is accepted.
    const Case cases[] = {
        {R"("application":{"fontSize":11.4})", "fontSize", "12"},
        {R"("application":{"fontSize":12.5})", "fontSize", "13"},
        {R"("application":{"fontSize":30.6})", "fontSize", "30"},
        {R"("application":{"fontSize":-1e300})", "fontSize", "12"},
        {R"("application":{"fontSize":"20"})", "fontSize", "14"},
        {R"("application":{"commandLabels":"icon"})", "commandLabels", "icon"},
        {R"("application":{"commandLabels":"Icon"})", "commandLabels", "both"},
        {R"("application":{"diagnosticsEnabled":true})", "diagnosticsEnabled", "1"},
        {R"("application":{"diagnosticsEnabled":1})", "diagnosticsEnabled", "0"},
        {R"("remote":{"port":80})", "remotePort", "1024"},
        {R"("remote":{"port":70000})", "remotePort", "65535"},
        {R"("remote":{"port":8090.5})", "remotePort", "8091"},
        {R"("remote":{"enabled":false})", "remoteServerEnabled", "0"},
        {R"("search":{"commonFilenameWords":0})", "commonFilenameWords", "100"},
        {R"("search":{"commonFilenameWords":-5})", "commonFilenameWords", "100"},
        {R"("search":{"commonFilenameWords":1e9})", "commonFilenameWords", "50000"},
        {R"("search":{"commonFilenameWords":1234.5})", "commonFilenameWords", "1235"},
        {R"("playback":{"musicVolume":1.5})", "musicVolume", "1"},
        {R"("playback":{"musicVolume":-0.2})", "musicVolume", "0"},
        {R"("playback":{"musicVolume":0.25})", "musicVolume", "0.25"},
        {R"("playback":{"proMode":false})", "proMode", "0"},
        {R"("playback":[1])", "proMode", "1"},
        {R"("appearance":{"theme":"Dark"})", "theme", "dark"},
        {R"("appearance":{"theme":"DARK"})", "theme", "system"},
        {R"("appearance":{"accent":"Teal"})", "accent", "teal"},
        {R"("appearance":{"skinPreset":"Custom"})", "skinPreset", "custom"},
        {R"("media":{"folder":""})", "mediaFolder", ""},
        {R"("media":{"folder":"music"})", "mediaFolder", "/preset"},
        {R"("media":{"folder":"/m\u0000x"})", "mediaFolder", "/preset"},
        {R"("media":{"folder":"/music"})", "mediaFolder", "/music"},
        {R"("media":{"folder":")" + longFolder + R"("})", "mediaFolder", longFolder},
        {R"("media":{"folder":")" + longFolder + R"(a"})", "mediaFolder", "/preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sections);
        // Each case is a version-1 document holding only that section.
        writeSettings(R"({"version":1,)" + c.sections + "}");
        ApplicationSettings settings;
        // The folder is preset so that a rejected folder shows as "/preset", while an accepted
        // one, even empty, replaces it.
        settings.mediaFolder = "/preset";
        ASSERT_TRUE(readSettingsFile(settings));
        EXPECT_EQ(fieldText(settings, c.field), c.expected);
    }
}

TEST_P(SettingsFileTest, SkinWalkKeepsValidColoursUntilTheFirstNonString) {
    writeSettings(
        R"({"version":1,"appearance":{"skin":{"canvas":"#a1b2c3","unlisted":"#FFFFFF",)"
        R"("border":"#abc","textPrimary":"#00ff00","textSecondary":7,"surface":"#111111"}}})");
    ApplicationSettings settings;
    // "raised" survives the read, so the read adds to the skin map rather than clearing it.
    settings.skin.insert(QStringLiteral("raised"), QStringLiteral("#000000"));
    ASSERT_TRUE(readSettingsFile(settings));
    // Members are walked in name order, so "textSecondary" ends the walk
    // after "surface" and "textPrimary" were taken.
    const QHash<QString, QString> expected = {
        {QStringLiteral("raised"), QStringLiteral("#000000")},
        {QStringLiteral("canvas"), QStringLiteral("#A1B2C3")},
        {QStringLiteral("surface"), QStringLiteral("#111111")},
        {QStringLiteral("textPrimary"), QStringLiteral("#00FF00")},
    };
    // In name order, "border" is skipped as a three-digit colour and "canvas" is taken
    // upper-cased. "unlisted" comes after "textSecondary", so it is never reached.
    EXPECT_EQ(settings.skin, expected);
}

TEST_P(SettingsFileTest, WriteNormalisesAndKeepsOtherRootMembers) {
    // diagnostics and durableStrings are root members the writer does not own.
    // application.unlisted sits inside a section it does own.
    writeSettings(R"({"version":1,"diagnostics":{"crash":true},"durableStrings":{"k":"v"},)"
                  R"("application":{"fontSize":20,"unlisted":1}})");
    ApplicationSettings settings;
    settings.mediaFolder = "/music";
    settings.fontSize = 99;
    settings.commandLabels = QStringLiteral("Both");
    settings.theme = QStringLiteral("Dark");
    settings.skinPreset = QStringLiteral("Custom");
    settings.skin = {{QStringLiteral("canvas"), QStringLiteral("#a1b2c3")},
                     {QStringLiteral("canvasX"), QStringLiteral("#a1b2c3")},
                     {QStringLiteral("border"), QStringLiteral("#abc")}};
    settings.musicVolume = 2;
    settings.remotePort = 1;
    settings.commonFilenameWords = 0;
    ASSERT_TRUE(writeSettingsFile(settings));
    // Keys come out sorted. The font size of 99 is written as 30, the volume of 2 as 1 and the
    // port of 1 as 1024. A word count of 0 is written as 25000, unlike a read, which gives 100.
    // The skin keeps only "canvas", upper-cased, and application.unlisted is dropped.
    EXPECT_EQ(settingsText(),
              R"({"appearance":{"accent":"blue","skin":{"canvas":"#A1B2C3"},"skinPreset":"custom",)"
              R"("theme":"dark"},"application":{"commandLabels":"both","diagnosticsEnabled":false,)"
              R"("fontSize":30},"diagnostics":{"crash":true},"durableStrings":{"k":"v"},)"
              R"("media":{"folder":"/music"},"playback":{"backspaceDeletesQueueItem":false,)"
              R"("doubleClickRequiredForPlayStop":true,"moveSingerToBottomWhenLive":false,)"
              R"("musicVolume":1,"proMode":true},"remote":{"enabled":true,"port":1024},)"
              R"("search":{"commonFilenameWords":25000},"version":1})");
}

// A port the host wrote out of range or as text stays as written while the port in force is
// the one it reads as; a port chosen in the program replaces it. The host is told which port
// is in force (unusableRemotePortText gives the member as written).
TEST_P(SettingsFileTest, AHostsUnusablePortIsKeptAsWritten) {
    struct Case {
        const char* name;
        std::string remote;       // the "remote" section on disk
        std::int32_t recordPort;  // the port the save writes
        std::string written;      // the "remote" section after the save
        // What unusableRemotePortText returns before the save. It is nullopt when the port on disk
        // is usable or missing.
        std::optional<QString> unusable;
    };
    // When the record's port equals the port the disk value reads as, the member is kept as
    // written. A different port replaces it.
    const Case cases[] = {
        {"out of range, in force as 1024", R"({"port":80})", 1024, R"({"enabled":true,"port":80})",
         QStringLiteral("80")},
        {"text, in force as the default", R"({"port":"8091"})", 8090,
         R"({"enabled":true,"port":"8091"})", QStringLiteral("\"8091\"")},
        {"fraction, in force rounded", R"({"port":9000.4})", 9000,
         R"({"enabled":true,"port":9000.4})", QStringLiteral("9000.4")},
        {"out of range, another port chosen", R"({"port":80})", 9000,
         R"({"enabled":true,"port":9000})", QStringLiteral("80")},
        {"usable", R"({"port":9000})", 9100, R"({"enabled":true,"port":9100})", std::nullopt},
        {"missing", R"({})", 8090, R"({"enabled":true,"port":8090})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(R"({"version":1,"remote":)" + c.remote + "}");
        // Checked before the save, against the file as laid down.
        EXPECT_EQ(unusableRemotePortText(), c.unusable);
        ApplicationSettings settings;
        settings.remotePort = c.recordPort;
        ASSERT_TRUE(writeSettingsFile(settings));
        const std::string text = settingsText();
        const std::size_t remote = text.find(R"("remote":)");
        ASSERT_NE(remote, std::string::npos);
        // "remote": is 9 characters, so the substring starts at the section's opening brace.
        EXPECT_EQ(text.substr(remote + 9, c.written.size()), c.written);
        ApplicationSettings read;
        ASSERT_TRUE(readSettingsFile(read));
        // Whether the member was kept as written or replaced, reading back gives the record's
        // port.
        EXPECT_EQ(read.remotePort, c.recordPort);
    }
}

TEST_P(SettingsFileTest, RecordSurvivesAWriteAndARead) {
    ApplicationSettings written;
    // A folder with non-ASCII UTF-8 bytes must come back byte for byte.
    written.mediaFolder = "/media/k\xC3\xA4raoke";
    written.theme = QStringLiteral("light");
    written.accent = QStringLiteral("indigo");
    written.skinPreset = QStringLiteral("midnight");
    written.skin = {{QStringLiteral("accent"), QStringLiteral("#0A0B0C")}};
    written.doubleClickRequiredForPlayStop = false;
    written.moveSingerToBottomWhenLive = true;
    written.proMode = false;
    written.backspaceDeletesQueueItem = true;
    written.fontSize = 17;
    written.commandLabels = QStringLiteral("text");
    written.diagnosticsEnabled = true;
    written.commonFilenameWords = 777;
    written.musicVolume = 0.3;
    written.remoteServerEnabled = false;
    written.remotePort = 9000;
    ASSERT_TRUE(writeSettingsFile(written));
    ApplicationSettings read;
    ASSERT_TRUE(readSettingsFile(read));
    // Whole records are compared, so any member lost or changed on the way fails the test.
    EXPECT_EQ(read, written);
}

TEST_P(SettingsFileTest, MissingFileReadsAsDefaultsAndIsCreatedByAWrite) {
    ApplicationSettings settings;
    // A missing file answers false and leaves the record at its defaults.
    EXPECT_FALSE(readSettingsFile(settings));
    EXPECT_EQ(settings, ApplicationSettings());
    ASSERT_TRUE(writeSettingsFile(settings));
    const std::optional<QJsonObject> root = readSettingsDocument();
    ASSERT_TRUE(root);
    // The write creates every section plus version. keys() lists them sorted.
    EXPECT_EQ(root->keys(), (QStringList{"appearance", "application", "media", "playback", "remote",
                                         "search", "version"}));
}

TEST_P(SettingsFileTest, UnacceptableMediaFolderFailsTheWholeWrite) {
    // The length argument keeps the embedded NUL, which a plain literal would cut off.
    for (const std::string& folder : {std::string("music"), std::string("/m\0x", 4)}) {
        ApplicationSettings settings;
        settings.mediaFolder = folder;
        EXPECT_FALSE(writeSettingsFile(settings));
        // Missing shows that no file at all was created.
        EXPECT_EQ(classifyPathKind(settingsFilePath()), PathKind::Missing);
    }
}

TEST_P(SettingsFileTest, TextCapIsInclusive) {
    // {"pad":"...","version":1} is 22 bytes around the padding.
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    // With the 22 bytes around the padding, the compact document is exactly kSettingsFileMaxBytes
    // long.
    root.insert(QStringLiteral("pad"), QString(kSettingsFileMaxBytes - 22, u'x'));
    ASSERT_TRUE(writeSettingsDocument(root));
    EXPECT_EQ(settingsText().size(), kSettingsFileMaxBytes);
    EXPECT_TRUE(readSettingsDocument());

    const std::string before = settingsText();
    // One more byte: the write is refused and the file keeps its earlier text.
    root.insert(QStringLiteral("pad"), QString(kSettingsFileMaxBytes - 21, u'x'));
    EXPECT_FALSE(writeSettingsDocument(root));
    EXPECT_EQ(settingsText(), before);
}

TEST_P(SettingsFileTest, FileThatIsNoReadableDocumentIsNeverReplaced) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"half-finished edit", R"({"version":1,"media":{"folder":"/m"},"durableStrings":{)"},
        {"newer version", R"({"version":2,"durableStrings":{"k":"v"}})"},
        {"version as text", R"({"version":"1"})"},
        {"no version", R"({"media":{}})"},
        {"not an object", "[1]"},
        {"empty file", ""},
        {"one byte over the cap",
         R"({"version":1,"pad":")" + std::string(kSettingsFileMaxBytes - 21, 'x') + R"("})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.bytes);
        ApplicationSettings settings;
        EXPECT_FALSE(readSettingsFile(settings));
        EXPECT_EQ(settings, ApplicationSettings());
        QString text;
        // The durable strings in such a file cannot be read either.
        EXPECT_FALSE(readDurableString(QStringLiteral("k"), text));

        // Neither writer may replace the file.
        EXPECT_FALSE(writeSettingsFile(ApplicationSettings()));
        EXPECT_FALSE(
            writeDurableStrings({{QStringLiteral("fillerMode"), QStringLiteral("manual")}}));
        EXPECT_EQ(settingsText(), c.bytes);
        // The folder holds only the settings file, so no temporary or extra file was left behind.
        EXPECT_EQ(folder_.entries("Orvelle/Jexo"), std::vector<std::string>{"jexo.json"});
    }
}

TEST_P(SettingsFileTest, SettingsPathThatIsAFolderIsNeverWritten) {
    std::filesystem::create_directories(settingsFilePath());
    EXPECT_FALSE(writeSettingsFile(ApplicationSettings()));
    EXPECT_FALSE(writeDurableStrings({{QStringLiteral("k"), QStringLiteral("v")}}));
    // The directory at the settings path stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(settingsFilePath()));
    EXPECT_EQ(folder_.entries("Orvelle/Jexo"), std::vector<std::string>{"jexo.json"});
}

TEST(SettingsValidatorsTest, ExactVocabularies) {
    EXPECT_TRUE(isHexColorText(QStringLiteral("#09afAF")));
    for (const char* bad :
         {"#09afA", "#09afAFF", "09afAF0", "#09afAG", "#\uFF10\uFF10\uFF10\uFF10\uFF10\uFF10"}) {
        EXPECT_FALSE(isHexColorText(QString::fromUtf8(bad))) << bad;
    }
    EXPECT_TRUE(isSkinColorRole(QStringLiteral("textSecondary")));
    // Role names are case-sensitive.
    EXPECT_FALSE(isSkinColorRole(QStringLiteral("TextSecondary")));
    // A trailing space is enough to reject a label mode.
    EXPECT_FALSE(isCommandLabelMode(QStringLiteral("both ")));
    EXPECT_TRUE(isSingerStateText("Skipped"));
    EXPECT_FALSE(isSingerStateText("away"));
    EXPECT_EQ(toUpperText(QStringLiteral("#abcdef")), QStringLiteral("#ABCDEF"));
}

}  // namespace
}  // namespace jexo::desktop
