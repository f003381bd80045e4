/*
 * Golden-answer tests of executeOperation. Each case in a table is run on its own fresh small
 * event, either without an operator history, with an empty one, or with one holding an open
 * transaction; the test then compares the HTTP status, the status text and the whole JSON document
 * byte for byte. The helpers near the top build expected answers in the same fixed key order the
 * writers use. Later tests run several operations on one model to follow lasting effects: undo and
 * redo steps, folder scans, playback and queue changes, the state and operations documents, the
 * search limit and reading numbers under a comma-decimal locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "core/json/JsonOperations.h"
#include "core/testing/ModelBuilder.h"
#include "core/testing/TempTree.h"

namespace jexo::core {
namespace {

using testsupport::ModelBuilder;

// Songs 1 to 3; singers A (id 1) and B (id 2); queue A1 (id 1), B2 (id 2).
EventModel smallEvent() {
    // Every golden case starts from this model, so the ids the tables expect follow from it: the
    // next song id is 4, the next singer id 3 and the next queue entry id 3.
    return ModelBuilder().songs("1 2 3").singers("A B").queue("A1 B2").build();
}

// A null history runs the operation with no operator history. Parameters default to empty so
// missing-parameter cases can pass nothing.
OperationResult run(EventModel& model, std::string operation, OperationParameters parameters = {},
                    OperatorHistory* history = nullptr) {
    // The operation name and parameters are taken by value and moved into the request, so callers
    // may pass temporaries or copies.
    return executeOperation(model, history,
                            OperationRequest{std::move(operation), std::move(parameters)});
}

// The exact song object the writer produces for a builder song with this label, in writeSongJson's
// key order. In smallEvent the ids follow the labels, so songJson(2) gives
// {"id":2,"path":"/media/2.mp3","title":"2","artist":"Artist 2","format":"mp3","cdgPath":""}.
std::string songJson(int label) {
    const std::string n = std::to_string(label);
    return R"({"id":)" + n + R"(,"path":"/media/)" + n + R"(.mp3","title":")" + n +
           R"(","artist":"Artist )" + n + R"(","format":"mp3","cdgPath":""})";
}

// Matches makeErrorResult's document. The message is pasted in raw, so a message that contains
// quotes must be passed already escaped, as the "say \"hi\"" case does.
std::string error(const std::string& message) {
    return R"({"status":"error","message":")" + message + R"("})";
}

// Matches makeChangedResult's document with the message always present, because every operation
// tested here answers with a non-empty message.
std::string changed(bool value, const std::string& message) {
    return std::string(R"({"status":"ok","changed":)") + (value ? "true" : "false") +
           R"(,"message":")" + message + R"("})";
}

// Matches makeOkIdResult's document. For example, idAnswer("queueId", 3, "Song queued") gives
// {"status":"ok","queueId":3,"message":"Song queued"}.
std::string idAnswer(const std::string& key, int id, const std::string& message) {
    return R"({"status":"ok",")" + key + R"(":)" + std::to_string(id) + R"(,"message":")" +
           message + R"("})";
}

// Without an operator history, with one, or with one in which the client
// holds a transaction open.
enum class History { None, Given, Open };

// One row of a golden table: an operation with its parameters and the exact status and document it
// must answer. Rows usually omit history and so run without one.
struct GoldenCase {
    std::string operation;
    OperationParameters parameters;
    int httpStatus;
    std::string json;
    History history = History::None;
};

// Each case builds its own model and history, so cases cannot affect one another and their order
// in a table does not matter.
void expectGolden(const std::vector<GoldenCase>& cases) {
    for (const GoldenCase& c : cases) {
        std::string label = c.operation;
        for (const auto& [name, value] : c.parameters) {
            // Values are cut to 20 bytes so the 32768-byte parameters do not flood the trace. The
            // map is unordered, so the order of parameters in the label is not fixed.
            label += " " + name + "=" + value.substr(0, 20);
        }
        // Given and Open both print "(history)", so the trace does not tell them apart.
        label += c.history == History::None ? " (no history)" : " (history)";
        SCOPED_TRACE(label);
        EventModel model = smallEvent();
        OperatorHistory history;
        // This opens the transaction the way a client's operator_history_begin would. ASSERT stops
        // the whole test if begin fails on a fresh history.
        if (c.history == History::Open) {
            ASSERT_TRUE(history.begin(model));
        }
        const OperationResult result =
            run(model, c.operation, c.parameters, c.history == History::None ? nullptr : &history);
        EXPECT_EQ(result.httpStatus, c.httpStatus);
        // The status text must be "ok" exactly when the code is 200, the rule OperationResult
        // states.
        EXPECT_EQ(result.status, c.httpStatus == 200 ? "ok" : "error");
        EXPECT_EQ(result.json, c.json);
    }
}

// Names are matched exactly: a different case, a leading space and the empty name are all unknown.
// The operator_history_* names answer 404 only here, with no history given; with one they succeed
// in a later test. The quotes in the last name come back escaped inside the message.
TEST(JsonOperationsTest, UnknownAndUnhandledNames) {
    expectGolden({
        {"State", {}, 404, error("Unknown operation: State")},
        {" state", {}, 404, error("Unknown operation:  state")},
        {"", {}, 404, error("Unknown operation: ")},
        {"filler_play", {}, 404, error("Unknown operation: filler_play")},
        {"app_audience_next_display",
         {},
         404,
         error("Unknown operation: app_audience_next_display")},
        {"operator_history_undo", {}, 404, error("Unknown operation: operator_history_undo")},
        {"say \"hi\"", {}, 404, error(R"(Unknown operation: say \"hi\")")},
    });
}

TEST(JsonOperationsTest, ParameterReadersAtTheirBoundaries) {
    // Exactly kMaxParameterBytes bytes, so appending one byte moves the value just past the
    // parameter limit.
    const std::string atLimit(kMaxParameterBytes, 'x');
    // In the integer cases "-0" reads as 0 and "0002" as 2, which deletes singer B and answers
    // changed true. Ids that are valid but unknown, such as 2147483647 or -1, answer changed
    // false. The embedded NUL fails because it is not a digit. In the number cases, " 0.5" passes
    // because strtod skips leading white space, "0x10" is read as hexadecimal, "1e400" overflows
    // to infinity and is refused, and "0,5" stops at the comma before the end of the text.
    expectGolden({
        // Strings: 32768 bytes are read (and this one is refused as a
        // singer's name), one more is refused as a parameter.
        {"add_singer", {{"name", atLimit}}, 200, changed(false, "Singer was not added")},
        {"add_singer", {{"name", atLimit + "x"}}, 400, error("Parameter is too large: name")},
        {"add_singer", {}, 400, error("Missing parameter: name")},
        // Integers: the whole signed 32-bit range, nothing else.
        {"delete_singer", {{"singerId", "2147483647"}}, 200, changed(false, "Singer deleted")},
        {"delete_singer", {{"singerId", "-2147483648"}}, 200, changed(false, "Singer deleted")},
        {"delete_singer", {{"singerId", "-1"}}, 200, changed(false, "Singer deleted")},
        {"delete_singer", {{"singerId", "-0"}}, 200, changed(false, "Singer deleted")},
        {"delete_singer", {{"singerId", "0002"}}, 200, changed(true, "Singer deleted")},
        {"delete_singer",
         {{"singerId", "2147483648"}},
         400,
         error("Invalid integer parameter: singerId")},
        {"delete_singer",
         {{"singerId", "-2147483649"}},
         400,
         error("Invalid integer parameter: singerId")},
        {"delete_singer",
         {{"singerId", "99999999999999999999"}},
         400,
         error("Invalid integer parameter: singerId")},
        {"delete_singer", {{"singerId", "+1"}}, 400, error("Invalid integer parameter: singerId")},
        {"delete_singer", {{"singerId", " 1"}}, 400, error("Invalid integer parameter: singerId")},
        {"delete_singer", {{"singerId", "1 "}}, 400, error("Invalid integer parameter: singerId")},
        {"delete_singer", {{"singerId", "1.0"}}, 400, error("Invalid integer parameter: singerId")},
        {"delete_singer", {{"singerId", ""}}, 400, error("Invalid integer parameter: singerId")},
        {"delete_singer", {{"singerId", "-"}}, 400, error("Invalid integer parameter: singerId")},
        {"delete_singer",
         {{"singerId", std::string("1\0", 2)}},
         400,
         error("Invalid integer parameter: singerId")},
        // Numbers: strtod in the C locale over the whole text, finite only.
        {"set_music_volume", {{"value", " 0.5"}}, 200, changed(true, "Music volume set")},
        {"set_music_volume", {{"value", "0x10"}}, 200, changed(true, "Music volume set")},
        {"set_music_volume", {{"value", "-1e-3"}}, 200, changed(true, "Music volume set")},
        {"set_music_volume", {{"value", "0.5 "}}, 400, error("Invalid number parameter: value")},
        {"set_music_volume", {{"value", "1e400"}}, 400, error("Invalid number parameter: value")},
        {"set_music_volume", {{"value", "NaN"}}, 400, error("Invalid number parameter: value")},
        {"set_music_volume", {{"value", "inf"}}, 400, error("Invalid number parameter: value")},
        {"set_music_volume", {{"value", "0,5"}}, 400, error("Invalid number parameter: value")},
        {"set_music_volume", {{"value", ""}}, 400, error("Invalid number parameter: value")},
        {"set_music_volume",
         {{"value", std::string("0.5\0", 4)}},
         400,
         error("Invalid number parameter: value")},
        {"set_music_volume", {}, 400, error("Missing parameter: value")},
    });
}

// Whatever an operation takes in, the recovery file can store: texts over
// their caps, NUL bytes and relative paths are refused where they enter.
TEST(JsonOperationsTest, TextsTheEventCannotStoreAreRefused) {
    // A path holding a NUL byte after "/media/a", which the recovery file cannot store.
    const std::string nul("/media/a\0b.mp3", 15);
    // Parameters for add_song; only the path and the format vary between cases.
    const auto song = [](std::string path, std::string format) {
        return OperationParameters{
            {"path", std::move(path)}, {"title", "T"}, {"artist", "A"}, {"format", format}};
    };
    // Refused songs answer 400 with this message, while refused singer names and history entries
    // below answer 200 with changed false.
    const std::string notAdded = error("Song was not added");
    const auto singer = [](std::string name) { return OperationParameters{{"name", name}}; };
    const auto rename = [](std::string name) {
        return OperationParameters{{"singerId", "1"}, {"name", name}};
    };
    // Parameters for restore_history_entry with song 1 played at 5. The singer id can be varied,
    // and the last two cases show 1000000000 is accepted and 1000000001 refused.
    const auto history = [](std::string name, std::string singerId = "1") {
        return OperationParameters{
            {"songId", "1"}, {"singerId", singerId}, {"singer", name}, {"playedAt", "5"}};
    };
    // One byte over the 1024-byte cap that the 1024-byte format and name cases show is still
    // accepted.
    const std::string longName(1025, 'n');
    // Both accepted add_song cases answer songId 4 because each case begins again from
    // smallEvent's three songs.
    expectGolden({
        {"add_song", song("/media/x.mp4", std::string(1024, 'f')), 200,
         idAnswer("songId", 4, "Song added")},
        {"add_song", song("/media/x.mp4", std::string(1025, 'f')), 400, notAdded},
        {"add_song", song("media/x.mp4", "mp4"), 400, notAdded},
        {"add_song", song(nul, "mp3"), 400, notAdded},
        {"add_song", song("/media/x.mp4", std::string("m\0p4", 4)), 400, notAdded},
        {"add_song", song("/media/x.mp4", "mp4"), 200, idAnswer("songId", 4, "Song added")},
        {"add_singer", singer(std::string(1024, 'n')), 200,
         idAnswer("singerId", 3, "Singer added")},
        {"add_singer", singer(longName), 200, changed(false, "Singer was not added")},
        {"add_singer", singer(std::string("N\0", 2)), 200, changed(false, "Singer was not added")},
        {"update_singer", rename(longName), 200, changed(false, "Singer updated")},
        {"enqueue",
         {{"singer", longName}, {"songId", "3"}},
         200,
         changed(false, "Song was not queued")},
        {"restore_history_entry", history(std::string(1024, 'n')), 200,
         changed(true, "History restored")},
        {"restore_history_entry", history(longName), 200, changed(false, "History restored")},
        {"restore_history_entry", history("N", "1000000000"), 200,
         changed(true, "History restored")},
        {"restore_history_entry", history("N", "1000000001"), 200,
         changed(false, "History restored")},
    });
}

// Each operation reads its parameters in a fixed order, so the first missing one it reports shows
// that order. add_song reads format, artist, title, then path. search reads the optional limit
// before query. move_singer_before reads the optional beforeSingerId before singerId.
// restore_history_entry reads playedAt, singer, singerId, then songId.
TEST(JsonOperationsTest, MissingParametersAreReportedInReadingOrder) {
    expectGolden({
        {"add_song", {}, 400, error("Missing parameter: format")},
        {"add_song", {{"format", "mp3"}}, 400, error("Missing parameter: artist")},
        {"add_song", {{"format", "mp3"}, {"artist", "A"}}, 400, error("Missing parameter: title")},
        {"add_song",
         {{"format", "mp3"}, {"artist", "A"}, {"title", "T"}},
         400,
         error("Missing parameter: path")},
        {"scan_folder", {}, 400, error("Missing parameter: folderPath")},
        {"replace_library_from_folder", {}, 400, error("Missing parameter: folderPath")},
        {"search", {}, 400, error("Missing parameter: query")},
        {"search", {{"limit", "abc"}}, 400, error("Invalid integer parameter: limit")},
        {"search", {{"limit", ""}, {"query", "1"}}, 400, error("Invalid integer parameter: limit")},
        {"update_singer", {}, 400, error("Missing parameter: name")},
        {"update_singer", {{"name", "Z"}}, 400, error("Missing parameter: singerId")},
        {"move_singer_before", {}, 400, error("Missing parameter: singerId")},
        {"move_singer_before",
         {{"beforeSingerId", "x"}},
         400,
         error("Invalid integer parameter: beforeSingerId")},
        {"enqueue", {{"songId", "1"}}, 400, error("Missing parameter: singer")},
        {"enqueue_for_singer", {{"songId", "1"}}, 400, error("Missing parameter: singerId")},
        {"move_queued_entry", {{"queueEntryId", "1"}}, 400, error("Missing parameter: direction")},
        {"move_queued_entry_to_singer_before",
         {{"queueEntryId", "1"}},
         400,
         error("Missing parameter: singerId")},
        {"move_queued_entry_to_singer_before",
         {{"singerId", "1"}},
         400,
         error("Missing parameter: queueEntryId")},
        {"restore_current", {{"songId", "1"}}, 400, error("Missing parameter: singerId")},
        {"restore_history_entry",
         {{"singer", "A"}, {"singerId", "1"}, {"songId", "1"}},
         400,
         error("Missing parameter: playedAt")},
        {"restore_history_entry",
         {{"playedAt", "1"}, {"singerId", "1"}, {"songId", "1"}},
         400,
         error("Missing parameter: singer")},
        {"restore_history_entry",
         {{"playedAt", "1"}, {"singer", "A"}, {"songId", "1"}},
         400,
         error("Missing parameter: singerId")},
        {"restore_history_entry",
         {{"playedAt", "1"}, {"singer", "A"}, {"singerId", "1"}},
         400,
         error("Missing parameter: songId")},
        {"replay_history_entry",
         {{"historyEntryId", "1"}},
         400,
         error("Missing parameter: singerId")},
        {"activate_queued_entry", {}, 400, error("Missing parameter: queueEntryId")},
        {"advance_for_singer", {}, 400, error("Missing parameter: singerId")},
    });
}

TEST(JsonOperationsTest, AnswersOfEachOperation) {
    // " Cy " and " Zed " are accepted as names but "  " is not. move_singer_before answers true
    // without a history even when a singer is moved before itself; with a history the same move
    // answers false. In search, " ARTIST " finds nothing, "2.MP3" finds song 2 alone despite the
    // case change, and an empty query with limit 2 lists the first two songs in library order.
    expectGolden({
        {"add_singer", {{"name", "  Cy "}}, 200, idAnswer("singerId", 3, "Singer added")},
        {"update_singer",
         {{"name", " Zed "}, {"singerId", "1"}},
         200,
         changed(true, "Singer updated")},
        {"update_singer",
         {{"name", "  "}, {"singerId", "1"}},
         200,
         changed(false, "Singer updated")},
        {"delete_singer", {{"singerId", "9"}}, 200, changed(false, "Singer deleted")},
        {"move_singer_before", {{"singerId", "1"}}, 200, changed(true, "Singer moved")},
        {"move_singer_before",
         {{"beforeSingerId", "1"}, {"singerId", "1"}},
         200,
         changed(true, "Singer moved")},
        {"move_singer_before",
         {{"beforeSingerId", "7"}, {"singerId", "1"}},
         200,
         changed(false, "Singer moved")},
        {"enqueue",
         {{"singer", "Dee"}, {"songId", "3"}},
         200,
         idAnswer("queueId", 3, "Song queued")},
        {"enqueue",
         {{"singer", "Dee"}, {"songId", "99"}},
         200,
         changed(false, "Song was not queued")},
        {"enqueue_for_singer",
         {{"singerId", "2"}, {"songId", "1"}},
         200,
         idAnswer("queueId", 3, "Song queued")},
        {"enqueue_for_singer",
         {{"singerId", "5"}, {"songId", "1"}},
         200,
         changed(false, "Song was not queued")},
        {"remove_queued_entry", {{"queueEntryId", "1"}}, 200, changed(true, "Queue entry removed")},
        {"remove_queued_entry",
         {{"queueEntryId", "99"}},
         200,
         changed(false, "Queue entry removed")},
        {"move_queued_entry",
         {{"direction", "5"}, {"queueEntryId", "1"}},
         200,
         changed(false, "Queue entry moved")},
        {"move_queued_entry_to_top",
         {{"queueEntryId", "2"}},
         200,
         changed(false, "Queue entry moved")},
        {"move_queued_entry_to_singer_before",
         {{"singerId", "2"}, {"queueEntryId", "1"}},
         200,
         changed(true, "Queue entry reassigned")},
        {"activate_queued_entry",
         {{"queueEntryId", "2"}},
         200,
         changed(true, "Queue entry activated")},
        {"advance", {}, 200, changed(true, "Advanced rotation")},
        {"advance_for_singer", {{"singerId", "2"}}, 200, changed(true, "Advanced singer")},
        {"previous", {}, 200, changed(false, "Restored previous item")},
        {"reset_event", {}, 200, changed(true, "Event reset")},
        {"restore_current",
         {{"singerId", "1"}, {"songId", "3"}},
         200,
         changed(true, "Current restored")},
        {"restore_current",
         {{"singerId", "1"}, {"songId", "-3"}},
         200,
         changed(false, "Current restored")},
        {"restore_history_entry",
         {{"playedAt", "1.5e9"}, {"singer", ""}, {"singerId", "1"}, {"songId", "2"}},
         200,
         changed(true, "History restored")},
        {"restore_history_entry",
         {{"playedAt", "-1"}, {"singer", ""}, {"singerId", "1"}, {"songId", "2"}},
         200,
         changed(false, "History restored")},
        {"replay_history_entry",
         {{"singerId", "1"}, {"historyEntryId", "1"}},
         200,
         changed(false, "History replayed")},
        {"clear_current", {}, 200, changed(true, "Current cleared")},
        {"clear_queue", {}, 200, changed(true, "Queue cleared")},
        {"play", {}, 200, changed(false, "Playback started")},
        {"pause", {}, 200, changed(true, "Playback paused")},
        {"stop", {}, 200, changed(true, "Playback stopped")},
        {"set_music_volume", {{"value", "2"}}, 200, changed(true, "Music volume set")},
        {"search", {{"query", " ARTIST "}}, 200, R"({"status":"ok","count":0,"results":[]})"},
        {"search",
         {{"query", "2.MP3"}},
         200,
         R"({"status":"ok","count":1,"results":[)" + songJson(2) + "]}"},
        {"search",
         {{"query", ""}, {"limit", "2"}},
         200,
         R"({"status":"ok","count":2,"results":[)" + songJson(1) + "," + songJson(2) + "]}"},
    });
}

// Operations answered with an operator history. Given starts from an empty history; Open has a
// transaction already begun.
TEST(JsonOperationsTest, AnswersWithAnOperatorHistory) {
    const History given = History::Given;
    const History open = History::Open;
    // Commit answers false both with no transaction and right after begin with nothing changed,
    // while cancel answers true even with none open. Undo and redo on an empty history answer
    // false and clear answers true. Renaming B to "B" is no change. With a history, the state
    // document ends with the operatorHistory object, all zeros here.
    expectGolden({
        {"operator_history_begin", {}, 200, changed(true, "Operator transaction opened"), given},
        {"operator_history_begin", {}, 200, changed(false, "Operator transaction opened"), open},
        {"operator_history_commit",
         {},
         200,
         changed(false, "Operator transaction committed"),
         given},
        {"operator_history_commit",
         {},
         200,
         changed(false, "Operator transaction committed"),
         open},
        {"operator_history_cancel",
         {},
         200,
         changed(true, "Operator transaction cancelled"),
         given},
        {"operator_history_undo", {}, 200, changed(false, "Undo applied"), given},
        {"operator_history_redo", {}, 200, changed(false, "Redo applied"), given},
        {"operator_history_clear", {}, 200, changed(true, "Operator history cleared"), given},
        {"add_singer", {{"name", "Cy"}}, 200, idAnswer("singerId", 3, "Singer added"), given},
        {"update_singer",
         {{"name", "B"}, {"singerId", "2"}},
         200,
         changed(false, "Singer updated"),
         given},
        {"update_singer",
         {{"name", "Bo"}, {"singerId", "2"}},
         200,
         changed(true, "Singer updated"),
         given},
        {"move_singer_before",
         {{"beforeSingerId", "1"}, {"singerId", "1"}},
         200,
         changed(false, "Singer moved"),
         given},
        {"enqueue",
         {{"singer", "Dee"}, {"songId", "3"}},
         200,
         idAnswer("queueId", 3, "Song queued"),
         given},
        {"update_singer", {{"singerId", "x"}}, 400, error("Missing parameter: name"), given},
        // A transaction held open by the client: changes that would open
        // their own answer false without reading a parameter...
        {"update_singer", {}, 200, changed(false, "Singer updated"), open},
        {"add_singer", {{"name", "Cy"}}, 200, changed(false, "Singer was not added"), open},
        {"enqueue", {}, 200, changed(false, "Song was not queued"), open},
        {"enqueue_for_singer", {}, 200, changed(false, "Song was not queued"), open},
        {"delete_singer", {{"singerId", "1"}}, 200, changed(false, "Singer deleted"), open},
        // ...while the others act directly.
        {"activate_queued_entry",
         {{"queueEntryId", "1"}},
         200,
         changed(true, "Queue entry activated"),
         open},
        {"set_music_volume", {{"value", "x"}}, 400, error("Invalid number parameter: value"), open},
        {"clear_queue", {}, 200, changed(true, "Queue cleared"), open},
        {"state",
         {},
         200,
         R"({"status":"ok","playback":{"status":"stopped","musicVolume":0.85},"library":{"songCount":3},)"
         R"("singers":[{"id":1,"name":"A"},{"id":2,"name":"B"}],"queue":[{"id":1,"singerId":1,"singer":"A","song":)" +
             songJson(1) + R"(},{"id":2,"singerId":2,"singer":"B","song":)" + songJson(2) +
             R"(}],"current":null,"history":[],"truncated":{"singers":false,"queue":false,"history":false},)"
             R"("operatorHistory":{"undoCount":0,"redoCount":0,"transactionOpen":false,"deltaBytes":0,"residentBytes":0}})",
         given},
    });
}

// Each successful change made with a history becomes one undo step, and a client-held transaction
// becomes one step at commit.
TEST(JsonOperationsTest, ChangesBecomeUndoableSteps) {
    EventModel model = smallEvent();
    OperatorHistory history;
    const auto answer = [&](std::string operation, OperationParameters parameters = {}) {
        return run(model, std::move(operation), std::move(parameters), &history).json;
    };
    EXPECT_EQ(answer("add_singer", {{"name", "Cy"}}), idAnswer("singerId", 3, "Singer added"));
    EXPECT_EQ(answer("delete_singer", {{"singerId", "1"}}), changed(true, "Singer deleted"));
    EXPECT_EQ(history.undoCount(), 2u);
    // Undoing the deletion brings singer A back into the rotation and leaves the queue as it was
    // built.
    EXPECT_EQ(answer("operator_history_undo"), changed(true, "Undo applied"));
    EXPECT_EQ(testsupport::rotationText(model), "A B Cy");
    EXPECT_EQ(testsupport::queueText(model), "A1 B2");
    // Redo applies the deletion again, leaving B and Cy.
    EXPECT_EQ(answer("operator_history_redo"), changed(true, "Redo applied"));
    EXPECT_EQ(testsupport::rotationText(model), "B Cy");

    // A failed parameter inside a change leaves no transaction open behind it.
    EXPECT_EQ(answer("enqueue_for_singer", {{"singerId", "2"}, {"songId", "1x"}}),
              error("Invalid integer parameter: songId"));
    // The undo count below reaches only 3, so the failed request added no step.
    EXPECT_FALSE(history.isTransactionOpen());
    EXPECT_EQ(answer("enqueue_for_singer", {{"singerId", "2"}, {"songId", "3"}}),
              idAnswer("queueId", 3, "Song queued"));
    EXPECT_EQ(history.undoCount(), 3u);

    // A client-held transaction gathers direct changes into one step.
    EXPECT_EQ(answer("operator_history_begin"), changed(true, "Operator transaction opened"));
    // Activation acts directly inside the client's transaction, while the rename is refused and
    // the rotation keeps B's name.
    EXPECT_EQ(answer("activate_queued_entry", {{"queueEntryId", "2"}}),
              changed(true, "Queue entry activated"));
    EXPECT_EQ(answer("update_singer", {{"name", "Zed"}, {"singerId", "2"}}),
              changed(false, "Singer updated"));
    EXPECT_EQ(testsupport::rotationText(model), "B Cy");
    EXPECT_EQ(answer("operator_history_commit"), changed(true, "Operator transaction committed"));
    // The whole transaction counts as one undo step, taking the count from 3 to 4.
    EXPECT_EQ(history.undoCount(), 4u);
    EXPECT_EQ(answer("operator_history_undo"), changed(true, "Undo applied"));
    // Undoing that step reverses the activation, so entry 2 is back in the queue and nothing is
    // current.
    EXPECT_EQ(testsupport::currentText(model), "");
    EXPECT_EQ(testsupport::queueText(model), "B2 B3");

    // reset_event forgets both undo and redo steps.
    EXPECT_EQ(history.redoCount(), 1u);
    EXPECT_EQ(answer("reset_event"), changed(true, "Event reset"));
    EXPECT_EQ(history.undoCount(), 0u);
    EXPECT_EQ(history.redoCount(), 0u);
    EXPECT_EQ(testsupport::rotationText(model), "");
}

// One mp3 with its cdg and one mp4 are indexed as 2 songs, so the cdg is not a song of its own.
// Added to smallEvent's 3 songs, this gives 5.
TEST(JsonOperationsTest, FolderScansFillOrReplaceTheLibrary) {
    testing::TempTree tree;
    tree.file("Pop/ABBA - Waterloo.mp3");
    tree.file("Pop/ABBA - Waterloo.cdg");
    tree.file("Rock/Queen - Innuendo.mp4");
    EventModel model = smallEvent();
    OperatorHistory history;
    EXPECT_EQ(run(model, "scan_folder", {{"folderPath", tree.root()}}, &history).json,
              idAnswer("indexed", 2, "Folder scanned"));
    EXPECT_EQ(model.songs().size(), 5u);
    // The lower-case query finds the song, and the title and artist come from the file name's
    // "Artist - Title" form.
    const OperationResult found = run(model, "search", {{"query", "waterloo"}}, &history);
    EXPECT_EQ(found.fields.at("count"), "1");
    EXPECT_NE(found.json.find(R"("title":"Waterloo","artist":"ABBA","format":"mp3",)"),
              std::string::npos)
        << found.json;

    // Replacing drops the queued songs that are not in the folder.
    EXPECT_EQ(run(model, "replace_library_from_folder", {{"folderPath", tree.path("Rock")}}).json,
              idAnswer("indexed", 1, "Library replaced"));
    EXPECT_EQ(model.songs().size(), 1u);
    EXPECT_TRUE(model.queue().empty());

    // A folder that does not exist answers 400 with some message and leaves the library unchanged.
    const OperationResult missing =
        run(model, "scan_folder", {{"folderPath", tree.path("gone")}}, &history);
    EXPECT_EQ(missing.httpStatus, 400);
    EXPECT_EQ(missing.status, "error");
    EXPECT_FALSE(missing.message.empty());
    EXPECT_EQ(model.songs().size(), 1u);
}

// Run without a history, so the document has no operatorHistory object.
std::string stateJson(EventModel& model) { return run(model, "state").json; }

TEST(JsonOperationsTest, OperationsChangeTheEventAsAnswered) {
    EventModel model = smallEvent();
    // Entry 1 (A1) becomes the current performance. ASSERT stops the test if not, since the
    // playback checks below depend on it.
    ASSERT_EQ(run(model, "activate_queued_entry", {{"queueEntryId", "1"}}).fields.at("changed"),
              "true");
    EXPECT_EQ(run(model, "play").fields.at("changed"), "true");
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Playing);
    run(model, "pause");
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Paused);
    run(model, "stop");
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);
    // pause while stopped answers changed and leaves the status alone.
    EXPECT_EQ(run(model, "pause").json, changed(true, "Playback paused"));
    EXPECT_EQ(model.playbackStatus(), PlaybackStatus::Stopped);

    run(model, "set_music_volume", {{"value", "2"}});
    // A volume of 2 is stored as 1.0, so the value is clamped at the top.
    EXPECT_EQ(model.musicVolume(), 1.0);

    // clear_queue keeps the current performance, the singers and the counters.
    run(model, "clear_queue");
    EXPECT_TRUE(model.queue().empty());
    EXPECT_EQ(testsupport::currentText(model), "A1");
    EXPECT_EQ(testsupport::rotationText(model), "A B");
    // Queue ids keep counting from 3 after the queue is cleared.
    EXPECT_EQ(run(model, "enqueue_for_singer", {{"singerId", "2"}, {"songId", "3"}}).json,
              idAnswer("queueId", 3, "Song queued"));
}

TEST(JsonOperationsTest, StateAndOperationsDocuments) {
    EventModel fresh;
    // A default model is stopped at volume 0.85 with empty lists. With no history given, the
    // document ends after truncated.
    const OperationResult state = run(fresh, "state");
    EXPECT_EQ(
        state.json,
        R"({"status":"ok","playback":{"status":"stopped","musicVolume":0.85},"library":{"songCount":0},)"
        R"("singers":[],"queue":[],"current":null,"history":[],)"
        R"("truncated":{"singers":false,"queue":false,"history":false}})");
    EXPECT_EQ(state.message, "State captured");

    const OperationResult list = run(fresh, "operations");
    std::string expected = R"({"status":"ok","operations":[)";
    for (const std::string_view name : listOperationNames()) {
        expected += "\"" + std::string(name) + "\",";
    }
    // The trailing comma becomes the closing bracket. That needs at least one name, which the
    // count of 61 checked below guarantees.
    expected.back() = ']';
    EXPECT_EQ(list.json, expected + "}");
    EXPECT_EQ(list.message, "Operations listed");
    ASSERT_EQ(listOperationNames().size(), 61u);
    EXPECT_EQ(listOperationNames().front(), "state");
    // filler_state is a listed name even though filler_play answered unknown earlier.
    EXPECT_EQ(listOperationNames()[30], "filler_state");
    EXPECT_EQ(listOperationNames().back(), "operator_history_clear");
}

TEST(JsonOperationsTest, SearchLimitIsClampedToOneTo250) {
    ModelBuilder builder;
    // Songs labelled 1 to 300, all of which match "mp3" through their paths.
    for (int i = 1; i <= 300; ++i) builder.songs(std::to_string(i));
    EventModel model = builder.build();
    // The limit maps as follows: absent gives 100, zero and negative values give 1, anything above
    // 250 gives 250, and values in range are kept. The count field reports the songs returned, not
    // all 300 that match.
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "100"},      {"0", "1"}, {"-5", "1"}, {"1000", "250"}, {"250", "250"},
        {"2147483647", "250"}, {"7", "7"},
    };
    for (const auto& [limit, count] : cases) {
        OperationParameters parameters = {{"query", "mp3"}};
        if (limit != nullptr) parameters["limit"] = limit;
        SCOPED_TRACE(limit != nullptr ? limit : "absent");
        const OperationResult result = run(model, "search", parameters);
        EXPECT_EQ(result.fields.at("count"), count);
        const std::string prefix = R"({"status":"ok","count":)" + count + R"(,"results":[{)";
        // The prefix check confirms the results list begins with a song object.
        EXPECT_EQ(result.json.substr(0, prefix.size()), prefix);
    }
}

TEST(JsonOperationsTest, NumbersIgnoreACommaDecimalLocale) {
    // The locale name is copied into a string because the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no comma-decimal locale (de_DE.UTF-8) is installed";
    }
    EventModel model = smallEvent();
    // Each request runs while the comma-decimal locale is in force.
    const OperationResult volume = run(model, "set_music_volume", {{"value", "0.25"}});
    const OperationResult comma = run(model, "set_music_volume", {{"value", "0,5"}});
    const OperationResult history =
        run(model, "restore_history_entry",
            {{"playedAt", "1765432100.5"}, {"singer", "A"}, {"singerId", "1"}, {"songId", "1"}});
    const std::string state = stateJson(model);
    // The locale is restored before any check, so it is put back whatever the checks find.
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(volume.httpStatus, 200);
    EXPECT_EQ(comma.json, error("Invalid number parameter: value"));
    EXPECT_EQ(history.fields.at("changed"), "true");
    // The volume is written with a point, not "0,25", even though the process uses a comma.
    EXPECT_NE(state.find(R"("musicVolume":0.25})"), std::string::npos) << state;
    // playedAt reads back as 1765432100.5 and is written with all its digits, not cut to six
    // significant ones.
    EXPECT_NE(state.find(R"("playedAt":1765432100.5,)"), std::string::npos) << state;
}

}  // namespace
}  // namespace jexo::core
