/*
 * Tests the text builders behind the list rows: durations, artist–title text, queue, rotation and
 * history rows, the length of a row's fixed tail, the history note, the performance badge and the
 * START/STOP caption. Each takes plain values such as a Song, a count, a badge list or the
 * duration cache and returns a string without touching a window, so cases are simple tables. The
 * expected texts here are the same formats that ListPresentationTest reads from the widgets.
 */
#include <gtest/gtest.h>

#include "platform/qt/lists/ListRowTexts.h"
#include "platform/qt/lists/SongTexts.h"

namespace jexo::desktop {
namespace {

using jexo::core::HistoryEntry;
using jexo::core::PlaybackStatus;
using jexo::core::Song;

// The song id is always 7, so every song here shares the cache key set in QueueRows; only the path
// decides whether its duration applies.
Song song(std::string path, std::string title, std::string artist, std::string format,
          std::string cdgPath = {}) {
    return Song{7,
                std::move(path),
                std::move(title),
                std::move(artist),
                std::move(format),
                std::move(cdgPath)};
}

TEST(ListRowTextsTest, DurationsAndArtistTitleTexts) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } durations[] = {{-5, "0:00"},    {0, "0:00"},       {59, "0:59"},        {245, "4:05"},
                     {3599, "59:59"}, {3600, "1:00:00"}, {36000, "10:00:00"}, {3661, "1:01:01"}};
    for (const auto& c : durations) {
        EXPECT_EQ(formatDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    }

    const struct {
        const char* artist;
        const char* title;
        const char* text;
    } songs[] = {{"Queen", "Bohemian Rhapsody", "Queen - Bohemian Rhapsody"},
                 {"Queen", "", "Queen"},
                 {"", "Bohemian Rhapsody", "Bohemian Rhapsody"},
                 {"", "", ""}};
    for (const auto& c : songs) {
        EXPECT_EQ(songArtistTitleText(song("/m/x.mp4", c.title, c.artist, "mp4")),
                  QString::fromUtf8(c.text));
    }
}

TEST(ListRowTextsTest, QueueRows) {
    QueueDurationCache cache;
    // The entry holds a path as well as seconds; a song with id 7 but another path gets no
    // duration, as the second case shows.
    cache[7] = {"/m/Queen - Song.mp4", 245};
    const struct {
        const char* name;
        std::size_t row;
        Song song;
        const char* text;
    } cases[] = {
        {"video without lyrics, duration cached", 3,
         song("/m/Queen - Song.mp4", "Song Title", "Artist", "mp4"),
         "3. Song Title \u2014 Artist \u00B7 MP4 \u00B7 AUDIO \u00B7 4:05"},
        {"lyrics partner, duration cached for another path", 1,
         song("/m/other.mp3", "Respect", "Aretha", "mp3", "/m/other.cdg"),
         "1. Respect \u2014 Aretha \u00B7 MP3 \u00B7 CDG \u00B7 --:--"},
        {"empty title shows the stem, empty artist and format left out", 12,
         song("/m/Artist - Song.final.mp4", "", "", ""),
         "12. Artist - Song.final \u00B7 AUDIO \u00B7 --:--"},
        {"markup stays text", 2, song("/m/x.mkv", "<b>Loud</b>", "A&amp;B", "MkV"),
         "2. <b>Loud</b> \u2014 A&amp;B \u00B7 MKV \u00B7 AUDIO \u00B7 --:--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queueRowText(c.row, c.song, cachedDurationSeconds(cache, c.song)), c.text);
    }
    cache[7].seconds = 0;
    EXPECT_EQ(cachedDurationSeconds(cache, cases[0].song), 0) << "0 s counts as unknown";
}

// The estimate is 3:00 per song, and 0 songs shows none. INT32_MAX × 180 s = 386547056460 s, which
// shows as 107374182:21:00 with no overflow. Several badges are joined by " / ".
TEST(ListRowTextsTest, RotationRows) {
    const struct {
        std::int32_t count;
        std::vector<std::string_view> badges;
        const char* text;
    } cases[] = {
        {0, {}, "Ana \u00B7 0 songs"},
        {1, {"UP NEXT"}, "Ana \u00B7 1 song \u00B7 ~3:00 \u00B7 UP NEXT"},
        {2, {"LIVE", "Away"}, "Ana \u00B7 2 songs \u00B7 ~6:00 \u00B7 LIVE / Away"},
        {20, {}, "Ana \u00B7 20 songs \u00B7 ~1:00:00"},
        {2147483647, {}, "Ana \u00B7 2147483647 songs \u00B7 ~107374182:21:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rotationRowText("Ana", c.count, c.badges), c.text);
    }
}

// What a row too long for its list keeps whole: the format, lyrics mark and
// duration of a queue row, the count, estimate and states of a rotation row,
// whatever the title, artist or name hold.
TEST(ListRowTextsTest, RowEndsThatStayWhole) {
    const struct {
        const char* name;
        std::string row;
        const char* end;
    } queueRows[] = {
        {"format, lyrics and duration",
         queueRowText(1,
                      song("/m/a.mp3",
                           "Stra\xC3\x9F"
                           "e Nach Hause",
                           "Rose", "mp3", "/m/a.cdg"),
                      40),
         " \u00B7 MP3 \u00B7 CDG \u00B7 0:40"},
        {"no format", queueRowText(12, song("/m/Artist - Song.final", "", "", ""), 0),
         " \u00B7 AUDIO \u00B7 --:--"},
        {"a title of the row's own words",
         queueRowText(2, song("/m/a.mp4", "Live \u00B7 CDG \u00B7 1:00", "A \u00B7 B", "mp4"),
                      3600),
         " \u00B7 MP4 \u00B7 AUDIO \u00B7 1:00:00"},
        {"another text", "Ana \u00B7 1 song", ""},
    };
    for (const auto& c : queueRows) {
        SCOPED_TRACE(c.name);
        const QString row = QString::fromUtf8(c.row);
        // The tail is measured by its length from the end, so a title that itself contains " · CDG
        // · 1:00" does not shorten what stays whole. A text that is not a queue row gives length
        // 0.
        EXPECT_EQ(row.right(queueRowEndLength(row)), QString::fromUtf8(c.end));
    }

    const auto rotationRow = [](const char* name, std::int32_t count,
                                std::vector<std::string_view> badges) {
        return QString::fromUtf8(rotationRowText(name, count, badges));
    };
    const struct {
        QString row;
        const char* end;
    } rotationRows[] = {
        {rotationRow("Dmitri \xC3\x98"
                     "deg\xC3\xA5rd",
                     2, {"UP NEXT"}),
         " \u00B7 2 songs \u00B7 ~6:00 \u00B7 UP NEXT"},
        {rotationRow("Ana", 0, {}), " \u00B7 0 songs"},
        {rotationRow("Table 7 \u00B7 3 songs", 1, {"LIVE", "Away"}),
         " \u00B7 1 song \u00B7 ~3:00 \u00B7 LIVE / Away"},
        {QStringLiteral("Ana \u00B7 UP NEXT"), ""},
    };
    for (const auto& c : rotationRows) {
        // A name containing " · 3 songs" is still treated as part of the name; a row with no count
        // gives length 0.
        EXPECT_EQ(c.row.right(rotationRowEndLength(c.row)), QString::fromUtf8(c.end))
            << c.row.toStdString();
    }
}

// A history row is "singer — title", with markup kept as text; passing false appends "media
// unavailable".
TEST(ListRowTextsTest, HistoryRowsAndNote) {
    HistoryEntry entry;
    entry.singer = "<i>Ben</i>";
    entry.song = song("/m/a.mp4", "Hero", "Mariah", "mp4");
    EXPECT_EQ(historyRowText(entry, true), "<i>Ben</i> \u2014 Hero");
    EXPECT_EQ(historyRowText(entry, false), "<i>Ben</i> \u2014 Hero \u2014 media unavailable");

    const struct {
        std::size_t total;
        std::size_t skipped;
        const char* note;
    } cases[] = {
        {0, 0, ""},
        {2000, 0, ""},
        {2001, 1,
         "Showing the newest 2000 performances. The full 2001-entry history is retained for "
         "recovery."},
        {100000, 98000,
         "Showing the newest 2000 performances. The full 100000-entry history is retained for "
         "recovery."},
    };
    // Rows are skipped only beyond the 2000-row limit (skipped = total − 2000), and the note is
    // empty at or below it.
    for (const auto& c : cases) {
        EXPECT_EQ(historyRowsSkipped(c.total), c.skipped) << c.total;
        EXPECT_EQ(historyNoteText(c.total), QString::fromUtf8(c.note)) << c.total;
    }
}

TEST(ListRowTextsTest, PerformanceFlagsAndCaption) {
    const struct {
        bool hasCurrent;
        PlaybackStatus status;
        std::uint64_t openGeneration;
        const char* badge;
    } cases[] = {
        {false, PlaybackStatus::Stopped, 3, ""},
        {true, PlaybackStatus::Stopped, 0, ""},
        {true, PlaybackStatus::Stopped, 3, "STARTING"},
        {true, PlaybackStatus::Paused, 3, "STARTING"},
        {true, PlaybackStatus::Playing, 0, "LIVE"},
        {true, PlaybackStatus::Paused, 0, "PAUSED"},
    };
    // No current performance gives no badge at all. A non-zero open generation gives STARTING even
    // when Paused or Stopped. Otherwise Playing gives LIVE, Paused gives PAUSED and Stopped gives
    // nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(performanceFlags(c.hasCurrent, c.status, c.openGeneration).badge(), c.badge)
            << c.badge;
    }
    EXPECT_EQ(startStopCaption(false, false), QStringLiteral("START"));
    EXPECT_EQ(startStopCaption(true, true), QStringLiteral("STOP AGAIN"));
}

}  // namespace
}  // namespace jexo::desktop
