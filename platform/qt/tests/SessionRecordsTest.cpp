// The session playback record in the window: recording, the commands and
// their refusals, the record file, and applying held steps back.

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/event/EventModel.h"
#include "core/testing/ModelBuilder.h"
#include "platform/qt/commands/Commands.h"
#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/records/SessionRecords.h"
#include "platform/qt/records/SessionReplayPlan.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/PlatformJson.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using jexo::core::SingerState;

class SessionRecordsTest : public testing::WindowTest {
  protected:
    QString status() { return control<QLabel>("statusText")->text(); }
    SessionRecords& records() { return window().sessionRecords(); }
    EventModel& model() { return window().session().model(); }
    std::string jsonPath() const { return dataFile("session-playback-record.json"); }
    QString jsonPathText() const { return QString::fromStdString(jsonPath()); }

    // The step's label once the step is read back.
    QString label(std::size_t position) {
        const auto step = parseJsonObjectDocument(*records().steps().at(position).text);
        return step ? step->value(QStringLiteral("action")).toString() : QString();
    }
    // A change walked down the command road, committed as one undo step.
    void change(const QString& label, std::function<bool()> change) {
        ASSERT_TRUE(window().session().runEventCommand({label, std::move(change), {}, {}}));
    }
    // Waits for the record's writes and the status line they end with.
    void waitForStatus(const QString& expected) {
        records().waitForWrites();
        EXPECT_TRUE(testing::pumpUntil([&] { return status() == expected; }))
            << status().toStdString();
    }
    std::uint32_t song(const std::string& name) {
        return model().insertSong({0, "/m/" + name + ".mp3", name, "Band", "mp3", ""});
    }
    bool apply(const std::string& step) {
        const std::optional<SessionReplayPlan> plan = readSessionReplayPlan(step);
        return plan && records().applyReplayPlan(*plan) == SessionRecords::Applied::Done;
    }
    // The command, with the question about replacing the event agreed to
    // when it is asked.
    void followStep() {
        records().followStep();
        dialogs.answer(ContentDialogResult::Primary);
    }
    void applyFinalState() {
        records().applyFinalState();
        dialogs.answer(ContentDialogResult::Primary);
    }
};

TEST_F(SessionRecordsTest, CommandsRefuseInTheirOrderAndTheButtonsFollowTheRecord) {
    makeWindow();
    auto* record = control<QPushButton>("recordSessionButton");
    const std::vector<QPushButton*> commands{control<QPushButton>("followSessionStepButton"),
                                             control<QPushButton>("applyFinalSessionStateButton"),
                                             control<QPushButton>("exportSessionJsonButton"),
                                             control<QPushButton>("exportSessionTextButton")};
    const auto commandsEnabled = [&commands](bool enabled) {
        for (QPushButton* button : commands) {
            if (button->isEnabled() != enabled) return false;
        }
        return true;
    };
    const auto messages = [&] {
        std::vector<QString> shown;
        for (QPushButton* button : commands) {
            button->setEnabled(true);  // reached anyway
            button->click();
            shown.push_back(status());
        }
        return shown;
    };
    EXPECT_EQ(record->text(), QStringLiteral("Record Session"));
    EXPECT_FALSE(record->isChecked());
    EXPECT_TRUE(commandsEnabled(false));
    EXPECT_EQ(messages(), (std::vector<QString>{
                              QStringLiteral("No session playback record is available yet."),
                              QStringLiteral("No session playback record is available yet."),
                              QStringLiteral("No session playback record is available to export."),
                              QStringLiteral("No session playback record is available to export."),
                          }));

    record->click();
    EXPECT_EQ(status(), QStringLiteral("Session recording started. Actions will be written to ") +
                            jsonPathText() + QStringLiteral("."));
    EXPECT_EQ(record->text(), QStringLiteral("Recording Session"));
    EXPECT_TRUE(record->isChecked());
    EXPECT_TRUE(commandsEnabled(false));
    ASSERT_EQ(records().steps().size(), 1u);
    EXPECT_EQ(label(0), QStringLiteral("Start recording session"));
    EXPECT_NE(records().steps().at(0).text->find("\"index\":0,"), std::string::npos);
    EXPECT_EQ(messages(),
              (std::vector<QString>{
                  QStringLiteral("Stop session recording before following its record."),
                  QStringLiteral("Stop session recording before playing back its record."),
                  QStringLiteral("Stop session recording before exporting its record."),
                  QStringLiteral("Stop session recording before exporting its record."),
              }));

    change(QStringLiteral("add singer"), [this] { return model().addSinger("Ann") != 0; });
    record->click();
    EXPECT_EQ(record->text(), QStringLiteral("Record Session"));
    EXPECT_TRUE(commandsEnabled(true));
    ASSERT_EQ(records().steps().size(), 3u);
    EXPECT_EQ(label(1), QStringLiteral("add singer"));
    EXPECT_EQ(label(2), QStringLiteral("Stop recording session"));
    waitForStatus(QStringLiteral("Session recording stopped and saved to ") + jsonPathText() +
                  QStringLiteral("."));
    const auto file = parseJsonObjectDocument(testing::readFileBytes(jsonPath()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->value(QStringLiteral("entries")).toArray().size(), 3);
    EXPECT_EQ(file->value(QStringLiteral("summary")).toObject().value("singerCount").toInt(), 1);

    // Recording off: a commit adds no step and leaves the file alone.
    change(QStringLiteral("add singer"), [this] { return model().addSinger("Bo") != 0; });
    EXPECT_EQ(records().steps().size(), 3u);

    commands[3]->click();
    waitForStatus(QStringLiteral("Exported session text record to ") +
                  QString::fromStdString(dataFile("session-playback-record.txt")) +
                  QStringLiteral("."));
    const std::string report = testing::readFileBytes(dataFile("session-playback-record.txt"));
    EXPECT_EQ(report.rfind("Jexo Session Playback Record\n", 0), 0u);
    EXPECT_NE(report.find("] add singer\n  Rotation: 1. Ann;\n"), std::string::npos);

    // Recording again starts a new record.
    record->click();
    EXPECT_EQ(records().steps().size(), 1u);
    EXPECT_EQ(records().steps().cursor(), 0u);
}

TEST_F(SessionRecordsTest, FollowStepWalksTheHeldStepsAndStartsOver) {
    makeWindow();
    records().toggleRecording();
    change(QStringLiteral("add singer"), [this] { return model().addSinger("Ann") != 0; });
    records().toggleRecording();
    const auto singers = [this] { return model().singers().size(); };

    const std::pair<const char*, std::size_t> walk[] = {
        {"Applied session record step 1 of 3: Start recording session.", 0},
        {"Applied session record step 2 of 3: add singer.", 1},
        {"Applied session record step 3 of 3: Stop recording session.", 1},
        {"Applied session record step 1 of 3: Start recording session.", 0},
    };
    for (const auto& [message, singerCount] : walk) {
        followStep();
        EXPECT_EQ(status(), QString::fromUtf8(message));
        EXPECT_EQ(singers(), singerCount) << message;
    }
    EXPECT_TRUE(window().session().undoRecords().empty());

    applyFinalState();
    EXPECT_EQ(status(), QStringLiteral("Applied the final session playback record state."));
    EXPECT_EQ(singers(), 1u);
    followStep();
    EXPECT_EQ(status(),
              QStringLiteral("Applied session record step 1 of 3: Start recording session."));

    // A performance that plays refuses both; the exports still work.
    const std::uint32_t singer = model().addSinger("Cy");
    ASSERT_TRUE(model().restoreCurrent(song("a"), singer));
    ASSERT_TRUE(model().setPlaybackStatus(jexo::core::PlaybackStatus::Paused));
    records().followStep();
    EXPECT_EQ(status(),
              QStringLiteral("Stop playback before following a session playback record."));
    records().applyFinalState();
    EXPECT_EQ(status(), QStringLiteral("Stop playback before applying a session playback record."));
    EXPECT_EQ(records().steps().cursor(), 1u);
    records().exportJson();
    waitForStatus(QStringLiteral("Exported session JSON record to ") + jsonPathText() +
                  QStringLiteral("."));
}

TEST_F(SessionRecordsTest, ReplayRebuildsTheRecordedEventFromTheLibrary) {
    makeWindow();
    song("a");
    song("b");
    song("c");
    model().addSinger("Old");
    const std::string step =
        R"({"action":"x","state":{"singers":[{"id":7,"name":"A","state":"Away"},)"
        R"({"id":9,"name":"B","state":"Sleeping"}],"queue":[)"
        R"({"singerId":9,"song":{"path":"/m/b.mp3"}},{"singerId":7,"song":{"path":"/m/a.mp3"}},)"
        R"({"singerId":12,"song":{"path":"/m/c.mp3"}},{"singerId":7,"song":{"path":"/m/gone.mp3"}}],)"
        R"("current":{"singerId":9,"song":{"path":"/m/gone.mp3"}},)"
        R"("history":[{"singerId":7,"singer":"A then","playedAt":100,"song":{"path":"/m/c.mp3"}}],)"
        R"("fillerTunes":{"mode":"continuous"}}})";
    // Applying records nothing, not even the filler tunes it saves.
    records().toggleRecording();
    ASSERT_TRUE(apply(step));
    EXPECT_EQ(records().steps().size(), 1u);
    EXPECT_EQ(window().fillerTunes().state().mode, QStringLiteral("continuous"));

    std::vector<std::string> rotation;
    for (const auto& singer : model().singers()) rotation.push_back(singer.name);
    EXPECT_EQ(rotation, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(model().singers()[0].state, SingerState::Away);
    EXPECT_EQ(model().singers()[1].state, SingerState::Ready);
    std::vector<std::string> queue;
    for (const auto& entry : model().queue()) queue.push_back(entry.singer + " " + entry.song.path);
    EXPECT_EQ(queue, (std::vector<std::string>{"B /m/b.mp3", "A /m/a.mp3"}));
    EXPECT_FALSE(model().current());
    ASSERT_EQ(model().history().size(), 1u);
    EXPECT_EQ(model().history()[0].singer, "A then");
    EXPECT_EQ(model().history()[0].playedAt, 100.0);
    // Saved at once, and readable: no state the recovery reader refuses.
    const std::string saved = testing::readFileBytes(recoveryFile());
    EXPECT_NE(saved.find("\"B\""), std::string::npos);
    EXPECT_EQ(saved.find("Sleeping"), std::string::npos);
    EXPECT_FALSE(window().session().recovery().isUnsaved());
}

// Following a step or applying the final state replaces the event the host
// has run since: not without a question, and not before it is archived.
TEST_F(SessionRecordsTest, ReplacingTheEventAsksAndArchivesItFirst) {
    makeWindow();
    records().toggleRecording();
    change(QStringLiteral("add singer"), [this] { return model().addSinger("Ann") != 0; });
    records().toggleRecording();
    change(QStringLiteral("add singer"), [this] { return model().addSinger("Late") != 0; });
    const auto rotation = [this] { return jexo::core::testsupport::rotationText(model()); };
    const auto archived = [] {
        QString archive;
        return tryReadLocalSettingString(QStringLiteral("lastRecoveryArchive"), archive)
                   ? testing::readFileBytes(archive.toStdString() + "/event-recovery.json")
                   : std::string();
    };

    records().applyFinalState();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].content,
              QStringLiteral("Replace the current event with the recorded one? Jexo archives the "
                             "current event first."));
    ASSERT_TRUE(dialogs.answer(ContentDialogResult::None));
    EXPECT_EQ(status(), QStringLiteral("The session playback record was not applied."));
    EXPECT_EQ(rotation(), "Ann Late");
    EXPECT_FALSE(std::filesystem::exists(dataFile("recovery-archives")));

    // Nowhere to make the archive folder: refused, nothing changes.
    testing::writeFileBytes(dataFile("recovery-archives"), "a file in the way");
    followStep();
    EXPECT_EQ(status(), QStringLiteral("Jexo could not verify a complete recovery archive, so it "
                                       "did not apply the session playback record."));
    EXPECT_EQ(rotation(), "Ann Late");
    EXPECT_EQ(records().steps().cursor(), 0u);
    std::filesystem::remove(dataFile("recovery-archives"));

    applyFinalState();
    EXPECT_EQ(status(), QStringLiteral("Applied the final session playback record state."));
    EXPECT_EQ(rotation(), "Ann");
    EXPECT_NE(archived().find("Late"), std::string::npos);
    EXPECT_EQ(testing::readFileBytes(recoveryFile()).find("Late"), std::string::npos);

    // A protected event is archived as it lies on disk, and given up.
    model().addSinger("Unsaved");
    window().session().setEditsLocked(true);
    applyFinalState();
    EXPECT_EQ(rotation(), "Ann");
    EXPECT_FALSE(window().session().editsLocked());
    EXPECT_NE(archived().find("Ann"), std::string::npos);
    EXPECT_EQ(archived().find("Unsaved"), std::string::npos);
}

// A song that ended while the night was recorded is history in the record's
// final state, not a performance waiting for START to be sung again.
TEST_F(SessionRecordsTest, ASongSungBeforeTheEndOfTheRecordComesBackAsHistory) {
    std::function<void(std::string)> pendingOpen;
    openMediaFile = [&pendingOpen](std::string, std::function<void(std::string)> done) {
        pendingOpen = std::move(done);
    };
    makeWindow();
    const std::uint32_t a = song("a");
    const std::uint32_t b = song("b");
    records().toggleRecording();
    change(QStringLiteral("queue songs"),
           [&] { return model().enqueue(a, "Ann") != 0 && model().enqueue(b, "Bo") != 0; });
    window().settings().setDoubleClickRequiredForPlayStop(false);
    window().playback().startStop();
    ASSERT_TRUE(pendingOpen);
    pendingOpen({});
    ASSERT_TRUE(testing::pumpUntil([this] { return player().playing(); }));
    player().raiseMediaEnded();
    ASSERT_TRUE(testing::pumpUntil([this] { return window().playback().stage().completed; }));
    const double sungAt = window().playback().currentCompletedAt().value_or(0);
    records().toggleRecording();

    window().commands().newEvent().onStartNewEventClicked();
    dialogs.answer(ContentDialogResult::Primary);
    applyFinalState();
    EXPECT_EQ(status(), QStringLiteral("Applied the final session playback record state."));
    EXPECT_FALSE(model().current());
    ASSERT_EQ(model().history().size(), 1u);
    EXPECT_EQ(model().history()[0].song.path, "/m/a.mp3");
    EXPECT_EQ(model().history()[0].playedAt, sungAt);
    EXPECT_EQ(jexo::core::testsupport::rotationText(model()), "Bo Ann");
    window().playback().startStop();
    ASSERT_TRUE(model().current());
    EXPECT_EQ(model().current()->song.path, "/m/b.mp3");
}

TEST_F(SessionRecordsTest, TheFinalStateOfARecordedNightComesBackAfterANewEvent) {
    makeWindow();
    const std::uint32_t a = song("a");
    const std::uint32_t b = song("b");
    const std::uint32_t c = song("c");
    records().toggleRecording();
    std::uint32_t ann = 0;
    std::uint32_t bo = 0;
    change(QStringLiteral("add singers"), [&] {
        ann = model().addSinger("Ann");
        bo = model().addSinger("Bo");
        return ann != 0 && bo != 0;
    });
    change(QStringLiteral("queue songs"), [&] {
        return model().enqueueForSinger(a, ann) && model().enqueueForSinger(b, bo) &&
               model().enqueueForSinger(c, ann) && model().enqueueForSinger(b, ann);
    });
    change(QStringLiteral("perform"), [&] { return model().advance(); });
    change(QStringLiteral("perform"), [&] { return model().advance(); });
    change(QStringLiteral("mark singer away"),
           [&] { return model().setSingerState(bo, SingerState::Away); });
    FillerTunesState filler = window().fillerTunes().state();
    filler.playlists[QStringLiteral("Rock")] = {QStringLiteral("/tunes/r.mp3")};
    filler.playlistName = QStringLiteral("Rock");
    filler.currentTracks = {QStringLiteral("/tunes/r.mp3")};
    filler.mode = QStringLiteral("between");
    window().fillerTunes().replaceState(filler);
    records().toggleRecording();
    EXPECT_EQ(label(records().steps().size() - 2), QStringLiteral("Update filler tunes"));

    const auto picture = [this] {
        std::string text;
        for (const auto& singer : model().singers()) {
            text += singer.name + ":" + std::to_string(static_cast<int>(singer.state)) + " ";
        }
        for (const auto& entry : model().queue()) text += "q " + entry.singer + entry.song.path;
        if (model().current())
            text += " c " + model().current()->singer + model().current()->song.path;
        for (const auto& entry : model().history()) {
            text += " h " + entry.singer + entry.song.path + std::to_string(entry.playedAt);
        }
        return text;
    };
    const std::string night = picture();
    const FillerTunesState nightFiller = window().fillerTunes().state();

    window().commands().newEvent().onStartNewEventClicked();
    dialogs.answer(ContentDialogResult::Primary);
    ASSERT_NE(picture(), night);
    applyFinalState();
    EXPECT_EQ(status(), QStringLiteral("Applied the final session playback record state."));
    EXPECT_EQ(picture(), night);
    EXPECT_EQ(window().fillerTunes().state().playlists, nightFiller.playlists);
    EXPECT_EQ(window().fillerTunes().state().playlistName, QStringLiteral("Rock"));
    EXPECT_EQ(window().fillerTunes().state().mode, QStringLiteral("between"));
}

}  // namespace
}  // namespace jexo::desktop
