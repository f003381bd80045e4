// The filler tunes' stored forms: playlist names, modes, the playlists text,
// and reading and writing the seven filler keys.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/FillerTunesSettings.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/tests/TestSupport.h"
#include "platform/qt/tests/WindowTestSupport.h"

namespace jexo::desktop {
namespace {

const QChar kRecord(0x1E);
const QChar kUnit(0x1F);
const QString kPair = QStringLiteral("\U0001F3B5");  // one character, two UTF-16 units

QString units(int count, QChar c = u'n') { return QString(count, c); }

TEST(FillerTunesSettingsTest, PlaylistNamesAreTrimmedCutAndFreeOfSeparators) {
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"81 units keep their first 80", units(81), units(80)},
        {"a pair across the edge is not split", units(79) + kPair + u"x"_qs, units(79)},
        {"a pair that fits stays", units(78) + kPair + u"x"_qs, units(78) + kPair},
        {"a space bared by the cut goes too", units(79) + u" x"_qs, units(79)},
        {"surrounding space, tab, CR, LF", QStringLiteral(" \t\r\nParty\n "), u"Party"_qs},
        {"only spaces", QStringLiteral("   "), u"Default"_qs},
        {"separators are dropped", u"A"_qs + kRecord + u"B"_qs + kUnit, u"AB"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizeFillerPlaylistName(c.in), c.out);
        EXPECT_EQ(normalizeFillerPlaylistName(c.out), c.out);
    }
}

TEST(FillerTunesSettingsTest, ModesReadAsOneOfFour) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"BETWEEN SINGERS", "between"},
                 {"Between", "between"},
                 {"Continuous", "continuous"},
                 {"manual", "manual"},
                 {"off", "off"},
                 {"shuffle", "off"},
                 {"", "off"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalizeFillerMode(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(FillerTunesSettingsTest, PlaylistsTextParsesAndRoundTrips) {
    using Lists = FillerPlaylists;
    const struct {
        const char* name;
        QString text;
        Lists lists;
    } cases[] = {
        {"empty text", QString(), Lists{{u"Default"_qs, {}}}},
        {"only separators", QString(kRecord) + kRecord, Lists{{u"Default"_qs, {}}}},
        {"repeated and empty paths", u"A"_qs + kUnit + u"x"_qs + kUnit + u"x"_qs + kUnit,
         Lists{{u"A"_qs, {u"x"_qs}}}},
        {"a later record of the same name wins",
         u" A "_qs + kUnit + u"a"_qs + kRecord + u"A"_qs + kUnit + u"b"_qs,
         Lists{{u"A"_qs, {u"b"_qs}}}},
        {"two playlists, ordered by UTF-16 units",
         u"b"_qs + kUnit + u"p"_qs + kRecord + u"B"_qs + kUnit + u"q"_qs + kUnit + u"r"_qs,
         Lists{{u"B"_qs, {u"q"_qs, u"r"_qs}}, {u"b"_qs, {u"p"_qs}}}},
        {"a name of 80 units ending in a pair", units(78) + kPair + kUnit + u"t"_qs,
         Lists{{units(78) + kPair, {u"t"_qs}}}},
        {"a playlist without tracks", u"A"_qs + kRecord + u"B"_qs + kUnit + u"t"_qs,
         Lists{{u"A"_qs, {}}, {u"B"_qs, {u"t"_qs}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Lists parsed = parseFillerPlaylists(c.text);
        EXPECT_EQ(parsed, c.lists);
        EXPECT_EQ(parseFillerPlaylists(serializeFillerPlaylists(parsed)), parsed);
    }
    EXPECT_EQ(serializeFillerPlaylists(Lists{{u"A"_qs, {u"x"_qs, u"y"_qs}}, {u"B"_qs, {u"z"_qs}}}),
              u"A"_qs + kUnit + u"x"_qs + kUnit + u"y"_qs + kRecord + u"B"_qs + kUnit + u"z"_qs);
}

TEST(FillerTunesSettingsTest, PathsThatWouldBreakTheStoredFormsAreNotStorable) {
    EXPECT_TRUE(isStorableFillerTrackPath(u"/music/a b.mp3"_qs));
    for (const QString& path : {QString(), u"/a"_qs + kRecord + u".mp3"_qs,
                                u"/a"_qs + kUnit + u".mp3"_qs, u"/a\n.mp3"_qs}) {
        EXPECT_FALSE(isStorableFillerTrackPath(path)) << path.toStdString();
    }
}

class FillerTunesStoreTest : public testing::LocaleStoreTest {};

INSTANTIATE_TEST_SUITE_P(Locales, FillerTunesStoreTest,
                         ::testing::Values("C", testing::kCommaDecimalLocale));

TEST_P(FillerTunesStoreTest, LoadClampsAndNormalises) {
    const QString threeTracks = u"Party"_qs + kUnit + u"a"_qs + kUnit + u"b"_qs + kUnit + u"c"_qs;
    const struct {
        const char* name;
        DurableStringMap stored;
        QString playlistName;
        QStringList tracks;
        std::int32_t index;
        double volume;
        QString mode;
    } cases[] = {
        {"nothing stored keeps the defaults", {}, u"Default"_qs, {}, 0, 0.45, u"manual"_qs},
        {"index and volume clamped, mode and name normalised",
         {{u"fillerPlaylistName"_qs, u" Party "_qs},
          {u"fillerPlaylists"_qs, threeTracks},
          {u"fillerCurrentIndex"_qs, u"7"_qs},
          {u"fillerVolume"_qs, u"1.5"_qs},
          {u"fillerMode"_qs, u"Between Singers"_qs}},
         u"Party"_qs,
         {u"a"_qs, u"b"_qs, u"c"_qs},
         2,
         1.0,
         u"between"_qs},
        {"an unknown name gives way to the first playlist; no tracks, index 0",
         {{u"fillerPlaylistName"_qs, u"Gone"_qs},
          {u"fillerPlaylists"_qs, u"Quiet"_qs + kRecord + u"Loud"_qs},
          {u"fillerCurrentIndex"_qs, u"7"_qs},
          {u"fillerVolume"_qs, u"-2"_qs}},
         u"Loud"_qs,
         {},
         0,
         0.0,
         u"manual"_qs},
        {"the single-playlist key fills an empty current playlist",
         {{u"fillerPlaylistName"_qs, u"Old"_qs},
          {u"fillerPlaylist"_qs, u"x\n\nx\ny"_qs},
          {u"fillerMode"_qs, u"whatever"_qs}},
         u"Old"_qs,
         {u"x"_qs, u"x"_qs, u"y"_qs},
         0,
         0.45,
         u"off"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a settings file holding its keys alone.
        std::filesystem::remove(settingsFilePath());
        ASSERT_TRUE(writeDurableStrings(c.stored));
        FillerTunesState state;
        loadFillerTunesSettings(state);
        EXPECT_EQ(state.playlistName, c.playlistName);
        EXPECT_EQ(state.currentTracks, c.tracks);
        EXPECT_EQ(state.playlists.at(state.playlistName), c.tracks);
        EXPECT_EQ(state.currentIndex, c.index);
        EXPECT_DOUBLE_EQ(state.volume, c.volume);
        EXPECT_EQ(state.mode, c.mode);
    }
}

TEST_P(FillerTunesStoreTest, SaveWritesAllSevenKeysAndMirrorsTheTexts) {
    FillerTunesState state;
    state.playlistName = u" Party"_qs;
    state.currentTracks = {u"/m/a.mp3"_qs, u"/m/b.mp3"_qs};
    state.mode = u"continuous"_qs;
    state.currentIndex = 1;
    state.shuffle = true;
    UiDispatcher dispatcher;
    std::optional<bool> written;
    saveFillerTunesSettings(state, &dispatcher, [&written](bool stored) { written = stored; });
    testing::settleWrites();
    ASSERT_EQ(written, true);

    DurableStringMap stored;
    ASSERT_TRUE(loadDurableStrings(stored));
    EXPECT_EQ(stored, (DurableStringMap{
                          {u"fillerPlaylistName"_qs, u"Party"_qs},
                          {u"fillerPlaylists"_qs, u"Default"_qs + kRecord + u"Party"_qs + kUnit +
                                                      u"/m/a.mp3"_qs + kUnit + u"/m/b.mp3"_qs},
                          {u"fillerPlaylist"_qs, u"/m/a.mp3\n/m/b.mp3"_qs},
                          {u"fillerMode"_qs, u"continuous"_qs},
                          {u"fillerShuffle"_qs, u"true"_qs},
                          {u"fillerCurrentIndex"_qs, u"1"_qs},
                          {u"fillerVolume"_qs, u"0.450000"_qs},
                      }));
    QString mirrored;
    EXPECT_TRUE(tryReadLocalSettingString(u"fillerPlaylist"_qs, mirrored));
    EXPECT_EQ(mirrored, u"/m/a.mp3\n/m/b.mp3"_qs);

    FillerTunesState loaded;
    loadFillerTunesSettings(loaded);
    EXPECT_EQ(loaded.playlists, state.playlists);
    EXPECT_EQ(loaded.playlistName, u"Party"_qs);
}

}  // namespace
}  // namespace jexo::desktop
