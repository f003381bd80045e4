/*
 * Tests the JSON writing helpers: escaping that also checks UTF-8 and puts U+FFFD in place of
 * malformed bytes, writers for song, queue, history and singer records with fixed key order,
 * round-trip output for playedAt against six-significant-digit output, and the OperationResult
 * factories' HTTP status, status word, prebuilt body and field map.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <string>
#include <vector>

#include "core/JsonWriter.h"

namespace jexo::core {
namespace {

TEST(JsonWriterTest, EscapesEveryControlByteQuoteAndBackslash) {
    std::string allControls;
    for (int b = 0; b < 0x20; ++b) allControls += static_cast<char>(b);
    EXPECT_EQ(escapeJsonUtf8(allControls),
              "\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r"
              "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018"
              "\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f");
    // The slash and the DEL byte 0x7F are left raw; only the quote and the backslash are escaped.
    EXPECT_EQ(escapeJsonUtf8("a\"b\\c/\x7F"), "a\\\"b\\\\c/\x7F");
    EXPECT_EQ(escapeJsonUtf8(""), "");
}

// A valid lead cut short counts as one sequence and gets one U+FFFD, while each byte that cannot
// start or continue a sequence gets its own: C0 AF gives two, E0 80 AF gives three. Whatever stops
// a cut-short sequence is then written normally, so a quote is still escaped and a new lead still
// begins a valid character.
TEST(JsonWriterTest, KeepsValidUtf8AndReplacesEachMalformedSequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Cyrillic, CJK and an emoji stay raw", "\xD0\x96 \xE6\xAD\x8C \xF0\x9F\x8E\xA4",
         "\xD0\x96 \xE6\xAD\x8C \xF0\x9F\x8E\xA4"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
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

// Text values go through the same escaping (a tab and two quotes in the singer's name), and the
// song is nested exactly as writeSongJson writes it on its own.
TEST(JsonWriterTest, WritesRecordsWithKeysInOrder) {
    std::string out;
    writeSongJson(out, sampleSong());
    EXPECT_EQ(out, kSampleSongJson);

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

    HistoryEntry played;
    played.id = 9;
    played.singerId = 0;
    played.singer = "Singer";
    // The fraction survives whole here, unlike six-digit output, which would write 1.76543e+09.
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
    writeSingerJson(out, Singer{12, "Zo\xC3\xAB"});
    EXPECT_EQ(out, "{\"id\":12,\"name\":\"Zo\xC3\xAB\"}");
}

TEST(JsonWriterTest, PlayedAtReadsBackToTheSameTime) {
    for (const double time : {1765432100.0, 1765432123.4567891, 0.0, 1.7654321e9, 1e-7}) {
        HistoryEntry entry;
        entry.playedAt = time;
        std::string out;
        writeHistoryEntryJson(out, entry);
        // 11 is the length of "playedAt" with its two quotes and the colon, so the number starts
        // right after them.
        const std::size_t at = out.find("\"playedAt\":") + 11;
        const std::string text = out.substr(at, out.find(',', at) - at);
        double back = -1;
        std::from_chars(text.data(), text.data() + text.size(), back);
        // Exact equality, even for 1e-7 and a long fraction, shows that the written text reads
        // back to the same double.
        EXPECT_EQ(back, time) << text;
    }
}

// Six significant digits with trailing zeros dropped and an exponent of at least two digits:
// 0.00001 gives 1e-05, and 123456 stays fixed while 1234567 turns into 1.23457e+06.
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
    const Song songs[] = {sampleSong()};
    const std::string songJson = kSampleSongJson;
    // Plain ok results carry no prebuilt body, and an empty message leaves them without a message
    // field, but an error keeps an empty message. A search puts "Search completed" in its fields
    // but not in its body.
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
         makeSearchResult(songs),
         200,
         R"({"status":"ok","count":1,"results":[)" + songJson + "]}",
         {{"message", "Search completed"}, {"count", "1"}}},
        {"empty search",
         makeSearchResult({}),
         200,
         R"({"status":"ok","count":0,"results":[]})",
         {{"message", "Search completed"}, {"count", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.httpStatus, c.httpStatus);
        EXPECT_EQ(c.result.status, c.httpStatus == 200 ? "ok" : "error");
        EXPECT_EQ(c.result.json, c.json);
        EXPECT_EQ(c.result.fields, c.fields);
    }
    // The message is also kept on the result itself, apart from the field map.
    EXPECT_EQ(makeErrorResult(500, "Operation failed").message, "Operation failed");
}

}  // namespace
}  // namespace jexo::core
