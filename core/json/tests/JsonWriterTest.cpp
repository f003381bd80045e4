/*
 * Checks the JSON writer from two sides: the string escaper, with each byte that needs escaping or
 * replacing tried at every position of plain runs, and the record and answer writers, whose whole
 * output is compared with expected text. The escaper cases fix which control bytes get short
 * escapes, that '/' and 0x7F pass raw, and how malformed UTF-8 is replaced. The record cases fix
 * key order and that zero or empty fields are still written. The state cases build an EventModel,
 * directly or through ModelBuilder, and compare the full snapshot, its operator-history tail and
 * the cut applied to long lists.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <string>
#include <vector>

#include "core/json/JsonWriter.h"
#include "core/testing/ModelBuilder.h"

namespace jexo::core {
namespace {

TEST(JsonWriterTest, EscapesEveryControlByteQuoteAndBackslash) {
    std::string allControls;
    for (int b = 0; b < 0x20; ++b) allControls += static_cast<char>(b);
    EXPECT_EQ(escapeJsonUtf8(allControls),
              "\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r"
              "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018"
              "\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f");
    // Only the quote and the backslash change here; '/' and 0x7F are kept raw, and an empty input
    // gives an empty result.
    EXPECT_EQ(escapeJsonUtf8("a\"b\\c/\x7F"), "a\\\"b\\\\c/\x7F");
    EXPECT_EQ(escapeJsonUtf8(""), "");
}

// Plain runs are skipped several bytes at a time: a byte that needs care is
// found wherever it stands in a run of any length, and every plain byte next
// to it is kept. Written into a buffer, the same text stays within the room
// the buffer must have.
TEST(JsonWriterTest, FindsEveryByteThatNeedsCareWithinLongPlainRuns) {
    // Each mark paired with what it must become; the space, 0x7F and the valid two-byte sequence
    // must come out unchanged, while 0xFF must become the three replacement bytes.
    const std::pair<std::string, std::string> marks[] = {
        {"\"", "\\\""},      {"\\", "\\\\"},           {"\x01", "\\u0001"},
        {"\x1F", "\\u001f"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"},
        {" ", " "},          {"\x7F", "\x7F"}};
    std::vector<char> buffer;
    for (const auto& [mark, escaped] : marks) {
        // For every run length from 0 to 39 the mark is put at each of the length + 1 positions,
        // so each mark is tried 820 times and the eight marks 6560 times.
        for (std::size_t length = 0; length < 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                SCOPED_TRACE(std::to_string(length) + " " + std::to_string(at) + " " + escaped);
                // '!' and '~' never need escaping, so any difference from the expected text comes
                // from the mark itself or from a plain byte lost beside it.
                const std::string before(at, '!');
                const std::string after(length - at, '~');
                const std::string text = before + mark + after;
                const std::string expected = before + escaped + after;
                EXPECT_EQ(escapeJsonUtf8(text), expected);
                // The buffer gets kJsonEscapedBytesPerByte bytes per input byte plus two for the
                // quotes; for a lone 0x01 the written text is 8 bytes, two quotes around the
                // six-byte escape.
                buffer.assign(kJsonEscapedBytesPerByte * text.size() + 2, '\0');
                char* end = writeJsonString(buffer.data(), text);
                // Ends this case before the output is read whenever writeJsonString reports an end
                // past the room it was given.
                ASSERT_LE(end, buffer.data() + buffer.size());
                EXPECT_EQ(std::string(buffer.data(), end), "\"" + expected + "\"");
            }
        }
    }
}

TEST(JsonWriterTest, KeepsValidUtf8AndReplacesEachMalformedSequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // The expected outputs fix the replacement rule: a sequence cut short by the end of the text
    // or by a byte that cannot continue it becomes one fffd, while overlong forms, surrogates,
    // values above the highest code point and bytes that never lead are replaced byte by byte, so
    // the three-byte surrogate gives three. Of the valid sequences here, only the byte-order mark
    // is written as an escape, at the start and in the middle alike.
    const Case cases[] = {
        {"Cyrillic, CJK and an emoji stay raw", "\xD0\x96 \xE6\xAD\x8C \xF0\x9F\x8E\xA4",
         "\xD0\x96 \xE6\xAD\x8C \xF0\x9F\x8E\xA4"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"byte-order mark escaped wherever it stands",
         "\xEF\xBB\xBF"
         "a\xEF\xBB\xBF",
         "\\ufeffa\\ufeff"},
        {"stray continuation byte", "a\x80z", "a" + fffd + "z"},
        {"Latin-1 file name", "Caf\xE9.mp3", "Caf" + fffd + ".mp3"},
        {"overlong two-byte form", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte form", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"never a lead byte", "\xFF\xF5", fffd + fffd},
        {"cut off at the end is one sequence", "x\xE2\x82", "x" + fffd},
        {"cut off before ASCII", "\xF0\x9F\x8E\"", fffd + "\\\""},
        {"cut off before a new lead", "\xE2\xD0\x96", fffd + "\xD0\x96"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapeJsonUtf8(c.in), c.out);
    }
}

// Fills every field written for a song, so each key appears with a non-empty value;
// kSampleSongJson below is its expected text, with the keys in the order the writer must use.
Song sampleSong() {
    Song song;
    song.id = 7;
    song.path = "/k/ABBA - Waterloo.mp3";
    song.title = "Waterloo";
    song.artist = "ABBA";
    song.format = "mp3";
    song.cdgPath = "/k/ABBA - Waterloo.cdg";
    return song;
}

constexpr const char* kSampleSongJson =
    "{\"id\":7,\"path\":\"/k/ABBA - Waterloo.mp3\",\"title\":\"Waterloo\",\"artist\":\"ABBA\","
    "\"format\":\"mp3\",\"cdgPath\":\"/k/ABBA - Waterloo.cdg\"}";

TEST(JsonWriterTest, WritesRecordsWithKeysInOrder) {
    std::string out;
    writeSongJson(out, sampleSong());
    EXPECT_EQ(out, kSampleSongJson);

    // A queue entry nests the whole song object as its last key; its singer name needs a \t escape
    // and two escaped quotes.
    QueueEntry entry;
    entry.id = 3;
    entry.singerId = 2;
    entry.singer = "Ann\t\"B\"";
    entry.song = sampleSong();
    out.clear();
    writeQueueEntryJson(out, entry);
    EXPECT_EQ(out,
              std::string("{\"id\":3,\"singerId\":2,\"singer\":\"Ann\\t\\\"B\\\"\",\"song\":") +
                  kSampleSongJson + "}");

    // A history entry with song id 0 and an empty cdgPath still writes both keys, and playedAt
    // keeps its fractional part instead of the six significant digits of writeJsonGeneral6.
    HistoryEntry played;
    played.id = 9;
    played.singerId = 0;
    played.singer = "Singer";
    played.playedAt = 1765432100.25;
    played.song = sampleSong();
    played.song.id = 0;
    played.song.cdgPath.clear();
    out.clear();
    writeHistoryEntryJson(out, played);
    EXPECT_EQ(out,
              "{\"id\":9,\"singerId\":0,\"singer\":\"Singer\",\"playedAt\":1765432100.25,"
              "\"song\":{\"id\":0,\"path\":\"/k/ABBA - Waterloo.mp3\",\"title\":\"Waterloo\","
              "\"artist\":\"ABBA\",\"format\":\"mp3\",\"cdgPath\":\"\"}}");

    out.clear();
    // A valid multi-byte name is written raw.
    writeSingerJson(out, Singer{12, "Zo\xC3\xAB"});
    EXPECT_EQ(out, "{\"id\":12,\"name\":\"Zo\xC3\xAB\"}");
}

TEST(JsonWriterTest, PlayedAtReadsBackToTheSameTime) {
    for (const double time : {1765432100.0, 1765432123.4567891, 0.0, 1.7654321e9, 1e-7}) {
        HistoryEntry entry;
        entry.playedAt = time;
        std::string out;
        writeHistoryEntryJson(out, entry);
        // 11 is the length of "playedAt": counting both quotes and the colon; the number runs up
        // to the comma before the song key.
        const std::size_t at = out.find("\"playedAt\":") + 11;
        const std::string text = out.substr(at, out.find(',', at) - at);
        // -1 is none of the tested times, so a failed parse cannot pass; the equality is exact, so
        // the written text must read back to the very same double.
        double back = -1;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, time) << text;
    }
}

// The expected strings follow printf's %g: six significant digits, trailing zeros dropped, and the
// exponent form once the decimal exponent is below -4 or at least 6, so 123456 stays fixed while
// 1234567 becomes 1.23457e+06 and 0.00001 becomes 1e-05.
TEST(JsonWriterTest, GeneralSixDigitsAsPrintfWritesThem) {
    const std::pair<double, const char*> cases[] = {
        {0.85, "0.85"},
        {1, "1"},
        {0.5, "0.5"},
        {0, "0"},
        {0.1234567, "0.123457"},
        {0.00001, "1e-05"},
        {1765432100, "1.76543e+09"},
        {123456, "123456"},
        {1234567, "1.23457e+06"},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        writeJsonGeneral6(out, value);
        EXPECT_EQ(out, text);
    }
}

TEST(JsonWriterTest, AnswerShapes) {
    using Fields = std::unordered_map<std::string, std::string>;
    struct Case {
        const char* name;
        OperationResult result;
        std::int32_t httpStatus;  // status "ok" exactly when 200
        std::string json;
        Fields fields;
    };
    // The answer lists the songs at the positions found, not the whole list.
    const Song songs[] = {Song{}, sampleSong()};
    // Position 0 holds an empty Song and found names only position 1, so the search answer must
    // contain the sample song alone.
    const std::size_t found[] = {1};
    const std::string songJson = kSampleSongJson;
    // An ok result carries its message only as a field with no json, and an empty message leaves
    // that field out; the id and changed results write the message key only when it is non-empty,
    // while an error writes it even when empty. Both search answers carry the same message field
    // and give count in the json and the fields alike.
    const Case cases[] = {
        {"ok", makeOkResult("State captured"), 200, "", {{"message", "State captured"}}},
        {"ok without message", makeOkResult(""), 200, "", {}},
        {"id",
         makeOkIdResult("songId", 7, "Song added"),
         200,
         R"({"status":"ok","songId":7,"message":"Song added"})",
         {{"songId", "7"}, {"message", "Song added"}}},
        {"id without message",
         makeOkIdResult("songId", 7, ""),
         200,
         R"({"status":"ok","songId":7})",
         {{"songId", "7"}}},
        {"changed",
         makeChangedResult(true, "Singer deleted"),
         200,
         R"({"status":"ok","changed":true,"message":"Singer deleted"})",
         {{"changed", "true"}, {"message", "Singer deleted"}}},
        {"unchanged without message",
         makeChangedResult(false, ""),
         200,
         R"({"status":"ok","changed":false})",
         {{"changed", "false"}}},
        {"error",
         makeErrorResult(400, "Missing parameter: \"x\""),
         400,
         R"({"status":"error","message":"Missing parameter: \"x\""})",
         {{"message", "Missing parameter: \"x\""}}},
        {"error with empty message",
         makeErrorResult(404, ""),
         404,
         R"({"status":"error","message":""})",
         {{"message", ""}}},
        {"search",
         makeSearchResult(songs, found),
         200,
         R"({"status":"ok","count":1,"results":[)" + songJson + "]}",
         {{"message", "Search completed"}, {"count", "1"}}},
        {"empty search",
         makeSearchResult(songs, {}),
         200,
         R"({"status":"ok","count":0,"results":[]})",
         {{"message", "Search completed"}, {"count", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.httpStatus, c.httpStatus);
        // Status is not given per case: it must be "ok" exactly when the HTTP status is 200.
        EXPECT_EQ(c.result.status, c.httpStatus == 200 ? "ok" : "error");
        EXPECT_EQ(c.result.json, c.json);
        EXPECT_EQ(c.result.fields, c.fields);
    }
    // An error result also keeps its text in message, apart from fields.
    EXPECT_EQ(makeErrorResult(500, "Operation failed").message, "Operation failed");
}

// The snapshot of a default EventModel: volume 0.85, empty lists, current null and no list cut.
constexpr const char* kFreshState =
    R"({"status":"ok","playback":{"status":"stopped","musicVolume":0.85},"library":{"songCount":0},)"
    R"("singers":[],"queue":[],"current":null,"history":[],)"
    R"("truncated":{"singers":false,"queue":false,"history":false}})";

TEST(JsonWriterTest, StateOfAFreshEvent) {
    const OperationResult state = writeStateJson(EventModel(), nullptr);
    EXPECT_EQ(state.json, kFreshState);
    EXPECT_EQ(state.message, "State captured");
    // Fields carry each count as decimal text and the playback status by name.
    const std::unordered_map<std::string, std::string> fields = {
        {"message", "State captured"}, {"songCount", "0"},    {"singerCount", "0"},
        {"queueCount", "0"},           {"historyCount", "0"}, {"playbackStatus", "stopped"}};
    EXPECT_EQ(state.fields, fields);
}

TEST(JsonWriterTest, StateWithAnOperatorHistory) {
    EventModel model;
    OperatorHistory history;
    const OperationResult fresh = writeStateJson(model, &history);
    std::string expected = kFreshState;
    // Drops the closing brace so the operatorHistory object can be appended as the last key.
    expected.pop_back();
    expected += R"(,"operatorHistory":{"undoCount":0,"redoCount":0,"transactionOpen":false,)"
                R"("deltaBytes":0,"residentBytes":0}})";
    EXPECT_EQ(fresh.json, expected);
    EXPECT_EQ(fresh.fields.at("undoCount"), "0");
    EXPECT_EQ(fresh.fields.at("redoCount"), "0");

    // One committed transaction gives undoCount 1; opening a second without committing makes
    // transactionOpen true.
    ASSERT_TRUE(history.begin(model));
    model.addSinger("A");
    ASSERT_TRUE(history.commit(model));
    ASSERT_TRUE(history.begin(model));
    const OperationResult open = writeStateJson(model, &history);
    // Both byte counts are read from history when the check runs, since their values depend on how
    // it stores the state; the test only fixes their order, resident above delta.
    const std::string tail = R"(,"operatorHistory":{"undoCount":1,"redoCount":0,)"
                             R"("transactionOpen":true,"deltaBytes":)" +
                             std::to_string(history.deltaBytes()) + R"(,"residentBytes":)" +
                             std::to_string(history.residentBytes()) + "}}";
    EXPECT_GT(history.residentBytes(), history.deltaBytes());
    EXPECT_TRUE(open.json.ends_with(tail)) << open.json;
    EXPECT_EQ(open.fields.at("undoCount"), "1");
}

TEST(JsonWriterTest, StateOfASmallEvent) {
    // Per the expected text, queue("B2") queues song 2 for B, current("A1") puts song 1 by A on
    // stage and history("B3") records song 3 for B; the queue entry gets id 1 and the current one
    // id 2.
    EventModel model = testsupport::ModelBuilder()
                           .songs("1 2 3")
                           .singers("A B")
                           .queue("B2")
                           .current("A1")
                           .history("B3")
                           .status(PlaybackStatus::Paused)
                           .build();
    std::string controls;
    for (int b = 1; b < 0x20; ++b) controls += static_cast<char>(b);
    // Renames B to a name holding a quote, a backslash and every control byte from 0x01 to 0x1F,
    // so escaping is checked inside the singer list and a queue entry.
    ASSERT_TRUE(model.renameSinger(testsupport::singerIdOf(model, "B"), "B\"\\" + controls + "x"));
    model.setMusicVolume(0.5);
    const std::string song1 =
        R"({"id":1,"path":"/media/1.mp3","title":"1","artist":"Artist 1","format":"mp3","cdgPath":""})";
    const std::string song2 =
        R"({"id":2,"path":"/media/2.mp3","title":"2","artist":"Artist 2","format":"mp3","cdgPath":""})";
    const std::string song3 =
        R"({"id":3,"path":"/media/3.mp3","title":"3","artist":"Artist 3","format":"mp3","cdgPath":""})";
    const std::string nameB =
        R"(B\"\\\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
        R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c)"
        R"(\u001d\u001e\u001fx)";
    // The history entry still shows "B": it keeps the name it was recorded with, while the singer
    // list and the queue show the new name.
    EXPECT_EQ(writeStateJson(model, nullptr).json,
              R"({"status":"ok","playback":{"status":"paused","musicVolume":0.5},)"
              R"("library":{"songCount":3},"singers":[{"id":1,"name":"A"},{"id":2,"name":")" +
                  nameB + R"("}],"queue":[{"id":1,"singerId":2,"singer":")" + nameB +
                  R"(","song":)" + song2 +
                  R"(}],"current":{"id":2,"singerId":1,"singer":"A","song":)" + song1 +
                  R"(},"history":[{"id":1,"singerId":2,"singer":"B","playedAt":1000,"song":)" +
                  song3 + R"(}],"truncated":{"singers":false,"queue":false,"history":false}})");
}

TEST(JsonWriterTest, StateListsAreCutAfterTheirFirstThousand) {
    // 1000 sits at the limit and 1001 one past it; each singer gets one queue entry and one
    // history entry, so all three lists hold count items.
    for (const std::size_t count : {std::size_t{1000}, std::size_t{1001}}) {
        SCOPED_TRACE(count);
        EventModel model;
        const std::uint32_t songId = model.insertSong(testsupport::sampleSong("1"));
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t singerId = model.addSinger("S" + std::to_string(i));
            ASSERT_NE(model.enqueueForSinger(songId, singerId), 0u);
            // Each history entry gets playedAt i, so the last one kept reads 999.
            ASSERT_TRUE(model.restoreHistoryEntry(songId, static_cast<std::int32_t>(singerId), "",
                                                  static_cast<double>(i)));
        }
        const OperationResult state = writeStateJson(model, nullptr);
        const std::string& json = state.json;
        const bool cut = count > kStateListLimit;
        const std::string flag = cut ? "true" : "false";
        EXPECT_NE(json.find(R"("truncated":{"singers":)" + flag + R"(,"queue":)" + flag +
                            R"(,"history":)" + flag + "}}"),
                  std::string::npos);
        // The first thousand are written in order; the 1001st of each list is not.
        EXPECT_NE(json.find(R"({"id":1000,"name":"S999"}])"), std::string::npos);
        EXPECT_NE(json.find(R"(,"singer":"S999","song":)"), std::string::npos);
        EXPECT_NE(json.find(R"("playedAt":999,)"), std::string::npos);
        // History entries were restored with an empty singer name, so S1000 could appear only in
        // the singer list or the queue.
        EXPECT_EQ(json.find("S1000"), std::string::npos);
        // The counts in fields are full list sizes, not the number of items written.
        EXPECT_EQ(state.fields.at("singerCount"), std::to_string(count));
        EXPECT_EQ(state.fields.at("queueCount"), std::to_string(count));
        EXPECT_EQ(state.fields.at("historyCount"), std::to_string(count));
    }
}

}  // namespace
}  // namespace jexo::core
