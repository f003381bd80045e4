/*
 * Tests the remote search helpers: trimming and capping request text, clamping the result limit,
 * and building the JSON reply from a library snapshot with an optional filename word cache.
 * library() builds a snapshot of generated songs, and parse() checks that a reply is valid JSON
 * before fields are read from it. The expected strings show the reply's shape. It echoes the
 * request id and the raw query, reports count and totalMedia, and lists id, title, artist,
 * filename and format for each result.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/qt/remote/RemoteLibrarySource.h"
#include "platform/qt/remote/RemoteSearch.h"

namespace jexo::desktop {
namespace {

using jexo::core::CommonFilenameWordCache;
using jexo::core::Song;

// Builds `count` songs with ids 1..count, each with `word` in its title and filename. For example,
// library(2) gives "love 1" at "/m/Artist - love 1.mp4" and "love 2" at "/m/Artist - love 2.mp4".
LibrarySnapshot library(int count, const std::string& word = "love") {
    std::vector<Song> songs;
    for (int i = 1; i <= count; ++i) {
        Song song;
        song.id = static_cast<std::uint32_t>(i);
        song.path = "/m/Artist - " + word + " " + std::to_string(i) + ".mp4";
        song.title = word + " " + std::to_string(i);
        song.artist = "Artist";
        song.format = "mp4";
        songs.push_back(song);
    }
    // The snapshot is shared and const, which is the form remoteSearchLibrary takes.
    return std::make_shared<const LibrarySongs>(songs);
}

QJsonObject parse(const std::string& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    // EXPECT rather than ASSERT, because the helper returns a value. A failed parse logs the JSON
    // and yields an empty object, so the field checks that follow fail too.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

TEST(RemoteSearchTest, TrimAndLimit512KeepsSurrogatePairsWhole) {
    // The pair lets the cases show that a cut steps back over a whole character instead of
    // splitting its two units.
    const QString pair = QString::fromUtf8("\xF0\x9F\x8E\xA4");  // one character, two units
    ASSERT_EQ(pair.size(), 2);
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // Only space, tab, CR and LF are trimmed. In the 600 case the three leading spaces go first,
    // then the 600 units are cut to 512: 300 x plus 212 y. A pair after 511 units would end at
    // 513, so it is dropped whole. A pair after 510 units ends exactly at 512 and stays, while the
    // trailing b is cut.
    const Case cases[] = {
        {"only white space", QStringLiteral(" \t\r\n "), QString()},
        {"trims both ends, keeps inner space", QStringLiteral("\n Ann  Lee\t"),
         QStringLiteral("Ann  Lee")},
        {"other white space stays", QStringLiteral("\vAnn\f"), QStringLiteral("\vAnn\f")},
        {"511 units stay", QString(511, u'a'), QString(511, u'a')},
        {"512 units stay", QString(512, u'a'), QString(512, u'a')},
        {"513 units lose the last", QString(513, u'a'), QString(512, u'a')},
        {"600 between spaces",
         QStringLiteral("   ") + QString(300, u'x') + QString(300, u'y') + "  ",
         QString(300, u'x') + QString(212, u'y')},
        {"pair across the edge is kept out", QString(511, u'a') + pair, QString(511, u'a')},
        {"pair ending at the edge stays", QString(510, u'a') + pair + "b",
         QString(510, u'a') + pair},
    };
    for (const Case& c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimAndLimit512(c.text), c.expected);
    }
}

TEST(RemoteSearchTest, LimitIsClampedAndTheTextCutTo160Characters) {
    // The limit is held to the range 1..250.
    EXPECT_EQ(clampRemoteSearchLimit(0), 1);
    EXPECT_EQ(clampRemoteSearchLimit(-5), 1);
    EXPECT_EQ(clampRemoteSearchLimit(1000), 250);
    EXPECT_EQ(clampRemoteSearchLimit(40), 40);

    // The two spaces and the tab are trimmed, then the 300 units are cut to 160.
    const QString text = QStringLiteral("  ") + QString(300, u'a') + QStringLiteral("\t");
    EXPECT_EQ(remoteSearchText(text), QString(160, u'a'));
    // A pair cut in half would be no character at all.
    const QString pairAtEnd = QString(159, u'a') + QString::fromUtf8("\xF0\x9F\x8E\xA4");
    // 159 units plus a two-unit pair would reach 161, so the pair is dropped.
    EXPECT_EQ(remoteSearchText(pairAtEnd), QString(159, u'a'));

    // With 300 matching songs, count follows the clamped limit rather than the library size.
    const RemoteSearchLibrary songs = remoteSearchLibrary(library(300));
    EXPECT_EQ(parse(remoteSearchJson(songs, "", 1, "7"))["count"].toInt(), 1);
    EXPECT_EQ(parse(remoteSearchJson(songs, "", 250, "7"))["count"].toInt(), 250);
}

TEST(RemoteSearchTest, WithoutASnapshotTheReplyIsEmptyButWellFormed) {
    // With no snapshot the status is still ok, and the reply has zero counts and an empty results
    // array.
    EXPECT_EQ(remoteSearchJson(remoteSearchLibrary(nullptr), "love", 40, "12"),
              "{\"status\":\"ok\",\"requestId\":\"12\",\"query\":\"love\",\"count\":0,"
              "\"totalMedia\":0,\"results\":[]}");
}

TEST(RemoteSearchTest, OneCachedWordIsAnsweredFromTheCacheEntryAnyOtherTextScans) {
    const LibrarySnapshot snapshot = library(5);
    // An entry that disagrees with a scan shows which road answered; its
    // position past the library is skipped.
    auto cache = std::make_shared<CommonFilenameWordCache>();
    // The positions are zero-based: 3 gives id 4 and 1 gives id 2. 99 lies past the five songs and
    // is skipped. Results keep the entry's order, not id order.
    cache->entries.push_back({"love", {3, 1, 99}});
    const RemoteSearchLibrary cached = remoteSearchLibrary(snapshot, cache);
    // " LOVE " is trimmed and case-folded to hit the cached word, yet the query field echoes it
    // untouched.
    EXPECT_EQ(remoteSearchJson(cached, " LOVE ", 40, "1"),
              "{\"status\":\"ok\",\"requestId\":\"1\",\"query\":\" LOVE \",\"count\":2,"
              "\"totalMedia\":5,\"results\":["
              "{\"id\":4,\"title\":\"love 4\",\"artist\":\"Artist\","
              "\"filename\":\"Artist - love 4.mp4\",\"format\":\"mp4\"},"
              "{\"id\":2,\"title\":\"love 2\",\"artist\":\"Artist\","
              "\"filename\":\"Artist - love 2.mp4\",\"format\":\"mp4\"}]}");
    // One cached answer counts one hit.
    EXPECT_EQ(cache->hits.load(), 1u);

    // Two words bypass the cache and scan, so only "love 5" matches.
    const QJsonObject twoWords = parse(remoteSearchJson(cached, "love 5", 40, "1"));
    ASSERT_EQ(twoWords["count"].toInt(), 1);
    EXPECT_EQ(twoWords["results"].toArray()[0].toObject()["id"].toInt(), 5);
    // Without a cache, the same word scans and matches all five songs, unlike the two the cache
    // entry gave.
    EXPECT_EQ(
        parse(remoteSearchJson(remoteSearchLibrary(snapshot), "love", 40, "1"))["count"].toInt(),
        5);
}

TEST(RemoteSearchTest, TextsAreEscapedAndOtherControlCharactersBecomeBlanks) {
    std::string out;
    // Quote, backslash, tab, LF and CR get escapes, while 0x01 and 0x1f each become a single
    // space.
    appendRemoteJsonText(out, "a\"b\\c\td\ne\rf\x01g\x1fh\xff");
    EXPECT_EQ(out, "a\\\"b\\\\c\\td\\ne\\rf g h\xEF\xBF\xBD");

    // The title holds a quote, a backslash and a tab, and a JSON parse must give it back exactly.
    const RemoteSearchLibrary songs = remoteSearchLibrary(library(1, "say \"hi\"\\\t"));
    const QJsonObject reply = parse(remoteSearchJson(songs, "", 40, "1"));
    EXPECT_EQ(reply["results"].toArray()[0].toObject()["title"].toString(),
              QStringLiteral("say \"hi\"\\\t 1"));
}

}  // namespace
}  // namespace jexo::desktop
