// Reading held steps of the session playback record back: the step readers,
// the text report and the replay plan.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/ScopedEnv.h"
#include "platform/qt/records/SessionRecordReport.h"
#include "platform/qt/records/SessionReplayPlan.h"
#include "platform/qt/records/SessionStepReaders.h"
#include "platform/qt/tests/WindowTestSupport.h"

namespace jexo::desktop {
namespace {

QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

TEST(SessionStepReaders, FallBackForMissingAndMistypedMembers) {
    struct Case {
        const char* entry;
        const char* display;
        const char* path;
    };
    const Case cases[] = {
        {R"({"song":{"title":"Song","artist":"Band","path":"/m/a.mp3"}})", "Band - Song",
         "/m/a.mp3"},
        {R"({"song":{"title":"Song","artist":""}})", "Song", ""},
        {R"({"song":{"title":"","artist":""}})", "", ""},
        {R"({"song":{"artist":"Band"}})", "Band - Untitled", ""},
        {R"({"song":{}})", "Untitled", ""},
        {R"({})", "Untitled", ""},
        {R"({"song":"text"})", "Untitled", ""},
        {R"({"song":{"title":5,"path":7}})", "Untitled", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(songDisplayText(object(c.entry)), QString::fromUtf8(c.display)) << c.entry;
        EXPECT_EQ(recordedSongPath(object(c.entry)), QString::fromUtf8(c.path)) << c.entry;
    }

    EXPECT_EQ(sessionStepLabel(object(R"({"action":"queue song"})")), QStringLiteral("queue song"));
    EXPECT_EQ(sessionStepLabel(object(R"({"action":3})")), QStringLiteral("recorded state"));
    EXPECT_EQ(sessionStepLabel(object("{}")), QStringLiteral("recorded state"));

    // The time is a string: a number there is no time.
    EXPECT_EQ(parseRecordedAtEpochMs(object(R"({"recordedAtEpochMs":"42"})")), 42);
    EXPECT_EQ(parseRecordedAtEpochMs(object(R"({"recordedAtEpochMs":42})")), std::nullopt);
    EXPECT_EQ(parseRecordedAtEpochMs(object(R"({"recordedAtEpochMs":""})")), std::nullopt);
    EXPECT_EQ(formatRecordedAt(object(R"({"recordedAtEpochMs":42})")),
              QStringLiteral("unknown time"));
    EXPECT_EQ(formatRecordedAt(object("{}")), QStringLiteral("unknown time"));
}

std::vector<std::shared_ptr<const std::string>> texts(std::vector<std::string> steps) {
    std::vector<std::shared_ptr<const std::string>> result;
    for (std::string& step : steps) result.push_back(std::make_shared<const std::string>(step));
    return result;
}

const char* const kHead =
    "Jexo Session Playback Record\n"
    "Media folder: /media\n"
    "Entries: 0\n"
    "\n"
    "Summary\n"
    "  Total session duration: 0m 0s (0 ms)\n"
    "  Singers: 0\n"
    "  Songs: 0 total references, 0 unique, 0 completed, 0 queued, 0 current\n"
    "  Completed songs per singer: avg 0, min 0, max 0\n"
    "  Time between recorded actions: avg 0m 0s, min 0m 0s, max 0m 0s\n"
    "\n";

TEST(SessionRecordReport, WritesTheHeadAndOneBlockPerStep) {
    EXPECT_EQ(writeSessionRecordReport("/media", {}, {}), kHead);

    core::testing::ScopedEnv zone("TZ", "UTC");
    tzset();
    core::SessionRecordStats stats;
    stats.entryCount = 2;
    stats.averageCompletedSongsPerSinger = 4.0 / 3.0;
    stats.totalDurationMs = 3723000;
    const std::string example =
        R"({"recordedAtEpochMs":"1740863645042","action":"queue song","state":{)"
        R"("singers":[{"id":1,"name":"Ann","state":"Away"},{"id":2,"name":"Bo"}],)"
        R"("queue":[{"singer":"Ann","song":{"title":"Other Song","artist":""}}],)"
        R"("current":{"singer":"Bo","song":{"title":"Song Title","artist":"Artist"}},)"
        R"("history":[],"fillerTunes":{"playlistName":"Default","mode":"manual",)"
        R"("tracks":["/tunes/intro.mp3","C:\\tunes\\break.mp3"]}}})";
    // Broken parts end their lines with a note; the block goes on.
    const std::string broken =
        R"({"state":{"singers":[{"name":"Ann"},5],"current":{"song":{"title":"T"}},)"
        R"("history":[{"singer":"Cy","song":{"title":"Done"}},"x"],"fillerTunes":{"tracks":[]}}})";
    const std::optional<std::string> report =
        writeSessionRecordReport("/media", stats, texts({example, broken}));
    ASSERT_TRUE(report);
    const std::string blocks = report->substr(report->find("\n\n[") + 2);
    EXPECT_EQ(blocks,
              "[2025-03-01 21:14:05.042] queue song\n"
              "  Rotation: 1. Ann (Away); 2. Bo;\n"
              "  Current: Bo - Artist - Song Title\n"
              "  Queue (1): Ann - Other Song;\n"
              "  Completed (0):\n"
              "  Filler Tunes: Default, mode manual, tracks 2 [intro.mp3; break.mp3]\n"
              "\n"
              "[unknown time] recorded state\n"
              "  Rotation: 1. Ann; unavailable\n"
              "  Current: Singer - T\n"
              "  Queue: unavailable\n"
              "  Completed (2): Cy - Done;  Completed: unavailable\n"
              "  Filler Tunes: Default, mode manual, tracks 0\n"
              "\n");
    EXPECT_NE(report->find("  Total session duration: 1h 2m 3s (3723000 ms)\n"), std::string::npos);
    EXPECT_NE(report->find("avg 1.33333, min 0"), std::string::npos);
    EXPECT_EQ(report->find('\r'), std::string::npos);
    EXPECT_NE(report->rfind("Jexo", 0), std::string::npos);  // no byte-order mark first

    // These end the report: nothing is written.
    for (const char* step : {"not json", R"({"action":"x"})", R"({"state":{"current":5}})",
                             R"({"state":{"current":{"singer":3}}})"}) {
        EXPECT_EQ(writeSessionRecordReport("/media", stats, texts({example, step})), std::nullopt)
            << step;
    }
}

TEST(SessionReplayPlan, NormalisesTheFillerTunes) {
    struct Case {
        const char* filler;
        const char* playlist;
        const char* mode;
        double volume;
        std::int32_t index;
        QStringList playlists;
        QStringList tracks;
    };
    const Case cases[] = {
        {R"({})", "Default", "manual", 0.45, 0, {"Default"}, {}},
        {R"({"playlistName":"Mix","volume":1.7,"mode":"Between Singers","tracks":["a","b","c"],)"
         R"("currentIndex":9})",
         "Mix",
         "between",
         1.0,
         2,
         {"Default", "Mix"},
         {"a", "b", "c"}},
        {R"({"playlistName":"Mix","volume":-1,"tracks":["a","b","c"],"currentIndex":-4})",
         "Mix",
         "manual",
         0.0,
         0,
         {"Default", "Mix"},
         {"a", "b", "c"}},
        {R"({"playlistName":"Pop","tracks":["p"],"playlists":[{"name":"Rock","tracks":["r"]},)"
         R"({"name":"Jazz"}]})",
         "Pop",
         "manual",
         0.45,
         0,
         {"Jazz", "Pop", "Rock"},
         {"p"}},
        // The recorded playlist wins over the step's own track list.
        {R"({"playlistName":"Rock","tracks":["x"],"playlists":[{"name":"Rock","tracks":["r"]}]})",
         "Rock",
         "manual",
         0.45,
         0,
         {"Rock"},
         {"r"}},
    };
    for (const Case& c : cases) {
        const std::string step =
            std::string(R"({"state":{"singers":[],"queue":[],"fillerTunes":)") + c.filler + "}}";
        const std::optional<SessionReplayPlan> plan = readSessionReplayPlan(step);
        ASSERT_TRUE(plan && plan->fillerTunes) << c.filler;
        const FillerTunesState& filler = *plan->fillerTunes;
        EXPECT_EQ(filler.playlistName, QString::fromUtf8(c.playlist)) << c.filler;
        EXPECT_EQ(filler.mode, QString::fromUtf8(c.mode)) << c.filler;
        EXPECT_DOUBLE_EQ(filler.volume, c.volume) << c.filler;
        EXPECT_EQ(filler.currentIndex, c.index) << c.filler;
        QStringList names;
        for (const auto& [name, tracks] : filler.playlists) names.push_back(name);
        EXPECT_EQ(names, c.playlists) << c.filler;
        EXPECT_EQ(filler.currentTracks, c.tracks) << c.filler;
    }
}

TEST(SessionReplayPlan, RefusesAStepThatCannotBeReadCompletely) {
    const char* const malformed[] = {
        "not json",
        R"({"action":"no state"})",
        R"({"state":{"queue":[]}})",
        R"({"state":{"singers":[]}})",
        R"({"state":{"singers":[3],"queue":[]}})",
        R"({"state":{"singers":[{"id":1,"name":7}],"queue":[]}})",
        R"({"state":{"singers":[{"id":1}],"queue":[{"singerId":1}]}})",
        R"({"state":{"singers":[],"queue":[],"current":{"singerId":4}}})",
        R"({"state":{"singers":[],"queue":[],"current":"x"}})",
        R"({"state":{"singers":[{"id":1}],"queue":[],"history":[{"singerId":1,"song":{},)"
        R"("playedAt":"noon"}]}})",
        R"({"state":{"singers":[{"id":1}],"queue":[],"current":{"singerId":1,"song":{},)"
        R"("completedAt":"noon"}}})",
        R"({"state":{"singers":[],"queue":[],"fillerTunes":{"tracks":[1]}}})",
        R"({"state":{"singers":[],"queue":[],"fillerTunes":{"shuffle":"yes"}}})",
        R"({"state":{"singers":[],"queue":[],"fillerTunes":{"playlists":["Rock"]}}})",
    };
    for (const char* step : malformed) EXPECT_EQ(readSessionReplayPlan(step), std::nullopt) << step;

    // An entry of a singer not in the rotation needs no song; only Away and
    // Skipped are states.
    const std::optional<SessionReplayPlan> plan = readSessionReplayPlan(
        R"({"state":{"singers":[{"id":1,"state":"Sleeping"},{"id":2,"state":"Skipped"}],)"
        R"("queue":[{"singerId":12}]}})");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->singers[0].state, core::SingerState::Ready);
    EXPECT_EQ(plan->singers[0].name, "Singer");
    EXPECT_EQ(plan->singers[1].state, core::SingerState::Skipped);
    EXPECT_FALSE(plan->fillerTunes);
}

}  // namespace
}  // namespace jexo::desktop
