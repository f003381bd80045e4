/*
 * GoogleTest cases for the session record's step text, its rolling limits and cursor, its time and
 * count figures, its summary and file text, and its text helpers. Event models come from
 * ModelBuilder's short strings, and stepAt makes held steps with a chosen time and text size.
 * inOrder checks that a list of fragments appears in sequence, which pins member order without
 * matching whole documents.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/records/SessionRecord.h"
#include "core/testing/ModelBuilder.h"
#include "core/testing/ScopedEnv.h"

namespace jexo::core {
namespace {

using testsupport::ModelBuilder;

// Two tracks, plus an empty "Rock" playlist that must be written as "tracks":[].
FillerTunesSnapshot sampleFiller() {
    FillerTunesSnapshot filler;
    filler.playlistName = "Default";
    filler.mode = "manual";
    filler.volume = 0.45;
    filler.currentIndex = 1;
    filler.tracks = {"/tunes/a.mp3", "/tunes/b.mp3"};
    filler.playlists = {{"Default", filler.tracks}, {"Rock", {}}};
    return filler;
}

// Positions of the keys in `text` increase in the order given.
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& keys) {
    // Each search starts after the end of the previous match, so a repeated fragment must occur
    // again later. A failure names the missing fragment and the text.
    std::size_t last = 0;
    for (const std::string& key : keys) {
        const std::size_t at = text.find(key, last);
        if (at == std::string::npos) return ::testing::AssertionFailure() << key << " in " << text;
        last = at + key.size();
    }
    return ::testing::AssertionSuccess();
}

TEST(SessionStepJson, WritesMembersInOrderWithStatesOnlyForAwayAndSkipped) {
    const EventModel model = ModelBuilder()
                                 .singers("A B C")
                                 .queue("A1 B2")
                                 .current("C3")
                                 .history("A4")
                                 .state("A", SingerState::Away)
                                 .state("C", SingerState::Skipped)
                                 .build();
    // Index 7 and the time must appear verbatim, the time as a quoted string.
    const std::string step =
        writeSessionStepJson(7, 1700000000042, "queue song", "/media", model, sampleFiller());
    EXPECT_TRUE(inOrder(
        step,
        {"{\"schema\":\"jexo.sessionPlaybackRecord.step\"", "\"version\":1", "\"index\":7",
         "\"recordedAtEpochMs\":\"1700000000042\"", "\"action\":\"queue song\"",
         "\"mediaFolder\":\"/media\"", "\"state\":{\"singers\":[",
         "\"name\":\"A\",\"rotationIndex\":0,"
         "\"state\":\"Away\"}",
         "\"name\":\"B\",\"rotationIndex\":1}",
         "\"name\":\"C\",\"rotationIndex\":2,\"state\":\"Skipped\"}", "\"queue\":[",
         "\"current\":{", "\"history\":[{", "\"singer\":\"A\",\"song\":{", "},\"playedAt\":1000}",
         "\"fillerTunes\":{\"playlistName\":\"Default\",\"mode\":\"manual\","
         "\"volume\":0.45,\"shuffle\":false,\"currentIndex\":1,\"tracks\":["
         "\"/tunes/a.mp3\",\"/tunes/b.mp3\"],\"playlists\":[{\"name\":"
         "\"Default\"",
         "{\"name\":\"Rock\",\"tracks\":[]}]}}}"}));

    // A current performance already sung says when it ended.
    const std::string sung =
        writeSessionStepJson(7, 5, "x", "", model, sampleFiller(), 1700000000.25);
    // completedAt must follow the current entry's song object and sit right before history.
    EXPECT_NE(sung.find("},\"completedAt\":1700000000.25},\"history\":["), std::string::npos);
    // Without the optional argument no completedAt member appears.
    EXPECT_EQ(step.find("completedAt"), std::string::npos);

    const EventModel idle = ModelBuilder().singers("A").queue("A1").build();
    const std::string idleStep = writeSessionStepJson(0, 5, "x", "", idle, sampleFiller());
    EXPECT_EQ(idleStep.find("\"current\""), std::string::npos);
    // With no current performance there is no "current" member, and a singer in neither Away nor
    // Skipped writes no state such as "Ready".
    EXPECT_EQ(idleStep.find("\"state\":\"Ready\""), std::string::npos);
}

HeldSessionStep stepAt(std::optional<std::int64_t> time, std::size_t bytes = 10) {
    // The text is `bytes` copies of 'x', so textBytes is easy to predict; facts stay empty.
    return {std::make_shared<const std::string>(bytes, 'x'), time, {}};
}

TEST(SessionRecordSteps, KeepsTheNewest512AndMovesTheCursorWithTheSteps) {
    SessionRecordSteps steps;
    // Times 0 to 511 fill the default limit exactly.
    for (int i = 0; i < 512; ++i) steps.append(stepAt(i));
    steps.setCursor(3);
    // The 513th step drops time 0, moving the cursor from 3 to 2.
    steps.append(stepAt(512));
    EXPECT_EQ(steps.size(), 512u);
    EXPECT_EQ(*steps.at(0).recordedAtEpochMs, 1);
    EXPECT_EQ(*steps.back().recordedAtEpochMs, 512);
    EXPECT_EQ(steps.cursor(), 2u);

    steps.setCursor(0);
    steps.append(stepAt(513));
    EXPECT_EQ(steps.cursor(), 0u);
    // Still 512 steps held, each with a 10-byte text.
    EXPECT_EQ(steps.textBytes(), 512u * 10);

    steps.clear();
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(steps.textBytes(), 0u);
}

TEST(SessionRecordSteps, DropsTheOldestBeyondTheTextBytesButKeepsTheNewest) {
    SessionRecordSteps steps(kSessionRecordRollingLimit, 100);
    for (int i = 0; i < 4; ++i) steps.append(stepAt(i, 25));
    EXPECT_EQ(steps.size(), 4u);
    // The first four 25-byte texts total exactly 100, which is not above the limit; this 1-byte
    // step makes 101 and drops the oldest.
    steps.append(stepAt(4, 1));
    EXPECT_EQ(steps.size(), 4u);
    EXPECT_EQ(*steps.at(0).recordedAtEpochMs, 1);
    EXPECT_EQ(steps.textBytes(), 76u);

    // A 101-byte step alone exceeds the limit, so every older step goes but this one stays.
    steps.append(stepAt(5, 101));
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_EQ(*steps.back().recordedAtEpochMs, 5);
}

TEST(SessionRecordStats, TimeFigures) {
    struct Case {
        std::vector<std::optional<std::int64_t>> times;
        std::int64_t total, average, least, most;
    };
    // Traces: 100, 400, 450 gives gaps 300 and 50, an average of 175 and a total of 350. 100, 400,
    // 200 gives gaps 300 and 0, an average of 150, but a total of only 100.
    const Case cases[] = {
        {{}, 0, 0, 0, 0},
        {{500}, 0, 0, 0, 0},
        {{100, 400, 450}, 350, 175, 50, 300},
        {{100, 400, 401}, 301, 150, 1, 300},
        {{100, std::nullopt, 400}, 300, 300, 300, 300},
        // A clock set back: gaps of 0, and a total below 0 becomes 0.
        {{400, 100}, 0, 0, 0, 0},
        {{100, 400, 200}, 100, 150, 0, 300},
    };
    for (const Case& c : cases) {
        std::vector<HeldSessionStep> steps;
        for (const auto& time : c.times) steps.push_back(stepAt(time));
        const SessionRecordStats stats = computeSessionRecordStats(steps);
        SCOPED_TRACE(::testing::Message() << "steps " << c.times.size() << " total " << c.total);
        EXPECT_EQ(stats.entryCount, c.times.size());
        EXPECT_EQ(stats.totalDurationMs, c.total);
        EXPECT_EQ(stats.averageActionGapMs, c.average);
        EXPECT_EQ(stats.minActionGapMs, c.least);
        EXPECT_EQ(stats.maxActionGapMs, c.most);
    }
}

TEST(SessionRecordStats, CountsComeFromTheNewestStep) {
    // Three singers, one of whom completed two songs; a history entry of a
    // singer no longer in the rotation adds a name.
    EventModel model = ModelBuilder().singers("A B C").history("A1 A2").build();
    // Counts per name are A:2, B:0, C:0, so min 0, max 2 and average 2/3.
    SessionStateFacts facts = sessionStateFacts(model);
    EXPECT_EQ(facts.singerCount, 3u);
    EXPECT_EQ(facts.minCompletedSongsPerSinger, 0u);
    EXPECT_EQ(facts.maxCompletedSongsPerSinger, 2u);
    EXPECT_DOUBLE_EQ(facts.averageCompletedSongsPerSinger, 2.0 / 3.0);

    model = ModelBuilder().singers("A B").history("D1").build();
    // D is not in the rotation but still counts as a name: 1 song over 3 names.
    EXPECT_DOUBLE_EQ(sessionStateFacts(model).averageCompletedSongsPerSinger, 1.0 / 3.0);

    // The same song queued twice and in the history: three references, one
    // distinct song.
    model = ModelBuilder().singers("A B").queue("A1 B1").history("A1").build();
    // Only the newest step carries facts; the first step's empty facts must not matter.
    std::vector<HeldSessionStep> steps{stepAt(1), stepAt(2)};
    steps.back().facts = sessionStateFacts(model);
    SessionRecordStats stats = computeSessionRecordStats(steps);
    // Two queued plus one history entry make 3 references, while the test expects a single
    // distinct path.
    EXPECT_EQ(stats.totalSongReferences, 3u);
    EXPECT_EQ(stats.uniqueSongCount, 1u);
    EXPECT_EQ(stats.currentSongCount, 0u);

    model = ModelBuilder().singers("A").current("A2").build();
    steps.back().facts = sessionStateFacts(model);
    stats = computeSessionRecordStats(steps);
    EXPECT_EQ(stats.currentSongCount, 1u);
    // A current performance alone counts once in both currentSongCount and the references.
    EXPECT_EQ(stats.totalSongReferences, 1u);
}

TEST(SessionRecordSummary, WritesTheFiguresInOrderWithMillisecondsAsText) {
    std::string empty;
    // Default stats: the millisecond figures are quoted "0", the duration text is "0m 0s", and the
    // double average prints as 0.
    writeSessionRecordSummaryJson(empty, SessionRecordStats{});
    EXPECT_EQ(empty,
              "{\"entryCount\":0,\"totalDurationMs\":\"0\",\"totalDuration\":\"0m 0s\","
              "\"averageActionGapMs\":\"0\",\"minActionGapMs\":\"0\",\"maxActionGapMs\":\"0\","
              "\"singerCount\":0,\"completedSongCount\":0,\"queuedSongCount\":0,"
              "\"currentSongCount\":0,\"totalSongReferences\":0,\"uniqueSongCount\":0,"
              "\"averageCompletedSongsPerSinger\":0,\"minCompletedSongsPerSinger\":0,"
              "\"maxCompletedSongsPerSinger\":0}");

    const std::vector<std::shared_ptr<const std::string>> texts{
        std::make_shared<const std::string>("{\"a\":1}"),
        std::make_shared<const std::string>("{\"b\":2}")};
    // Entry texts are copied as they are, separated by commas.
    const std::string file = writeSessionRecordFileJson("/m", SessionRecordStats{}, texts);
    EXPECT_TRUE(inOrder(file, {"{\"schema\":\"jexo.sessionPlaybackRecord\",\"version\":1,"
                               "\"mediaFolder\":\"/m\",\"rollingLimit\":512,\"summary\":{",
                               "},\"entries\":[{\"a\":1},{\"b\":2}]}"}));
    // The file text ends at its closing brace, with no line end.
    EXPECT_EQ(file.back(), '}');
}

TEST(SessionRecordText, FormatsDurations) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0m 0s"},     {-5000, "0m 0s"},      {4999, "0m 4s"},
        {65000, "1m 5s"}, {3600000, "1h 0m 0s"}, {3723000, "1h 2m 3s"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(formatDurationText(ms), text) << ms;
}

TEST(SessionRecordText, ReadsTimesAsWcstollDoes) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1700000000042", 1700000000042},
        {"  +12abc", 12},
        {"-7", -7},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parseEpochMsText(text), value) << text;
}

TEST(SessionRecordText, FormatsRecordedTimesInLocalTime) {
    // TZ is set to UTC and tzset makes localtime_r use it, so the expected texts do not depend on
    // the host's zone.
    testing::ScopedEnv zone("TZ", "UTC");
    tzset();
    // Milliseconds are zero-padded to three digits, so .042 and .000 both appear.
    EXPECT_EQ(formatRecordedAtText("1740863645042"), "2025-03-01 21:14:05.042");
    EXPECT_EQ(formatRecordedAtText("1740863645000"), "2025-03-01 21:14:05.000");
    EXPECT_EQ(formatRecordedAtText(""), "unknown time");
    EXPECT_EQ(formatRecordedAtText("soon"), "unknown time");
}

TEST(SessionRecordText, TakesTheFileNameOrTheWholeText) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Music\\Tunes\\intro.mp3", "intro.mp3"}, {"tunes/break.mp3", "break.mp3"},
        {"/home/host/tunes/song.mp3", "song.mp3"},    {"plain.mp3", "plain.mp3"},
        {"/home/host/tunes/", "/home/host/tunes/"},   {"C:\\", "C:\\"},
        {"\\\\server\\share\\x.mp3", "x.mp3"},        {"", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(fileNameOrText(path), name) << path;
}

}  // namespace
}  // namespace jexo::core
