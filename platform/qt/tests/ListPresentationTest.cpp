/*
 * Tests how the main window shows an event: the rotation, queue and history lists, the up-next
 * panel, the START/STOP button and the audience line. Each test puts a model built by ModelBuilder
 * into the window's session. It then calls one of the lists' refresh methods and reads widgets by
 * object name. A model change shows only after such a refresh, so every assertion follows one. The
 * fixture swaps in a media opener that never completes and a clock read from its own `now` field,
 * so the tests control both the opening state and deadlines.
 */
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/testing/ModelBuilder.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;
using jexo::core::testsupport::entryIdOf;
using jexo::core::testsupport::ModelBuilder;
using jexo::core::testsupport::singerIdOf;
using jexo::core::testsupport::songIdOf;
using testing::WatchedMainWindow;

// Collects each item's text in row order, so a comparison checks the row count, the order and the
// exact texts; an empty list gives an empty QStringList.
QStringList rows(const QListWidget& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
    return texts;
}

// Media opens only when the test says so, which it never does: a performance started stays
// opening until playback is stopped. The clock is the test's.
class ListPresentationTest : public testing::WindowTest {
  protected:
    void SetUp() override {
        // Ignores both the path and the completion callback, so loadCurrentAndPlay leaves the
        // current performance in its opening state for as long as the test wants.
        openMediaFile = [](std::string, std::function<void(std::string)>) {};
        // Captures `this`, so when a test advances `now` (one case adds an hour to pass a
        // deadline), the code under test sees the new time on its next read.
        steadyClock = [this] { return now; };
    }

    // A window over `model`, its lists refreshed as after a command.
    WatchedMainWindow& windowOver(jexo::core::EventModel model) {
        WatchedMainWindow& w = makeWindow();
        // The model is swapped in after the window exists, so its lists still show the previous
        // model until refreshAll runs on the next line.
        w.session().model() = std::move(model);
        refreshAll();
        return w;
    }
    // Forwards the singer id to the lists' refreshAll; tests pass a singer id to keep that
    // singer's queue shown after an edit.
    void refreshAll(std::uint32_t singerToSelect = 0) {
        window().lists().refreshAll(singerToSelect);
    }

  public:
    // Public so the StartStopCaption arm lambdas, which receive the fixture as a plain
    // ListPresentationTest reference, can move the clock forward.
    std::chrono::steady_clock::time_point now =
        std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

// The event shown as the operator sees it; names with markup stay text.
TEST_F(ListPresentationTest, ListsShowTheEvent) {
    // Tokens pair a singer letter with a song number: A has entries 1 and 3 queued and B has 2;
    // "<b>" is a singer name whose markup must not be rendered.
    WatchedMainWindow& w = windowOver(ModelBuilder()
                                          .singers("A B <b>")
                                          .queue("A1 B2 A3")
                                          .history("B5 A6")
                                          .state("B", jexo::core::SingerState::Away)
                                          .build());
    const jexo::core::EventModel& model = w.session().model();
    // Seeds a duration for A1's song under its id and path; only A1's queue row shows it (4:05),
    // while A3 has no entry and shows --:--. The refreshAll after it redraws with the cached
    // value.
    w.lists().queueDurations().cache[model.queue()[0].song.id] = {model.queue()[0].song.path, 245};
    refreshAll();

    // Rotation rows use a flat ~3:00 per song, not the cached 245 s: A's 2 songs give ~6:00. The
    // singer with 0 songs gets no estimate, and B's Away state is its badge.
    EXPECT_EQ(rows(*control<QListWidget>("rotationList")),
              (QStringList{QString::fromUtf8("A \u00B7 2 songs \u00B7 ~6:00 \u00B7 UP NEXT"),
                           QString::fromUtf8("B \u00B7 1 song \u00B7 ~3:00 \u00B7 Away"),
                           QString::fromUtf8("<b> \u00B7 0 songs")}));
    // The queue list holds only the selected singer's entries, numbered in their own order: A3 is
    // row 2 though third in the whole queue. The format, the AUDIO mark (no lyrics file) and the
    // duration close each row.
    EXPECT_EQ(rows(*control<QListWidget>("queueList")),
              (QStringList{
                  QString::fromUtf8("1. 1 \u2014 Artist 1 \u00B7 MP3 \u00B7 AUDIO \u00B7 4:05"),
                  QString::fromUtf8("2. 3 \u2014 Artist 3 \u00B7 MP3 \u00B7 AUDIO \u00B7 --:--")}));
    // The entry ids mirror the shown rows, which is how other code maps a row back to a queue
    // entry.
    EXPECT_EQ(w.lists().visibleQueueEntryIds(),
              (std::vector<std::uint32_t>{entryIdOf(model, "A1"), entryIdOf(model, "A3")}));
    EXPECT_EQ(control<QListWidget>("queueList")->currentRow(), 0);
    EXPECT_EQ(control<QLabel>("selectedSingerHeader")->text(), QStringLiteral("A"));
    EXPECT_EQ(rows(*control<QListWidget>("historyList")),
              (QStringList{QString::fromUtf8("B \u2014 5"), QString::fromUtf8("A \u2014 6")}));
    EXPECT_TRUE(control<QLabel>("historyNoteText")->isHidden());
    EXPECT_EQ(control<QLabel>("upNextBadgeText")->text(), QStringLiteral("UP NEXT"));
    EXPECT_EQ(control<QLabel>("upNextSingerText")->text(), QStringLiteral("A"));
    EXPECT_EQ(control<QLabel>("upNextSongText")->text(), QStringLiteral("1"));
    // The audience sees the waiting text because no performance is current, even though A is up
    // next.
    EXPECT_EQ(w.audienceLine, QStringLiteral("Waiting for the next singer"));
    EXPECT_TRUE(w.audienceIdle);

    // Selecting the singer with markup in the name: its (empty) queue, and
    // a header that shows the name as typed.
    control<QListWidget>("rotationList")->setCurrentRow(2);
    // Changing the rotation selection alone refills the queue list; no refresh call is needed.
    EXPECT_TRUE(control<QListWidget>("queueList")->count() == 0 &&
                w.lists().visibleQueueEntryIds().empty());
    EXPECT_EQ(control<QLabel>("selectedSingerHeader")->text(), QStringLiteral("<b>"));
    // PlainText keeps "<b>" as literal characters in the header instead of bold formatting.
    EXPECT_EQ(control<QLabel>("selectedSingerHeader")->textFormat(), Qt::PlainText);

    // A singer who left: the first row selected.
    const std::uint32_t away = singerIdOf(model, "B");
    w.session().model().deleteSinger(away);
    // The deleted singer's id is passed as the one to select; since no row has it any more, the
    // selection falls back to row 0.
    w.lists().refreshRotationList(away);
    EXPECT_EQ(control<QListWidget>("rotationList")->currentRow(), 0);
}

// A performance on stage is badged by the first flag that holds, and the
// audience sees it instead of the waiting text.
TEST_F(ListPresentationTest, StageBadges) {
    // A1 is on stage and B2 is queued, so the panel and A's rotation row describe the current
    // performance rather than the next one.
    WatchedMainWindow& w =
        windowOver(ModelBuilder().singers("A B").queue("B2").current("A1").build());
    // Each case gives a status and whether media is opening; the first case shows that opening
    // outranks Paused.
    const struct {
        PlaybackStatus status;
        bool opening;
        const char* badge;
    } cases[] = {{PlaybackStatus::Paused, true, "STARTING"},
                 {PlaybackStatus::Playing, false, "LIVE"},
                 {PlaybackStatus::Paused, false, "PAUSED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badge);
        // Halting first ends any opening left by the previous case, so the STARTING case cannot
        // leak into the LIVE and PAUSED checks.
        w.playback().halt();
        w.session().model().setPlaybackStatus(c.status);
        // With the no-op opener, this leaves the performance opening, which the badge reads as
        // STARTING.
        if (c.opening) w.playback().loadCurrentAndPlay();
        w.lists().refreshUpNextPanel();
        EXPECT_EQ(control<QLabel>("upNextBadgeText")->text(), QString::fromLatin1(c.badge));
        // The on-stage singer's rotation row carries the same badge; A has 0 songs because A1 is
        // current, not queued, so no estimate appears.
        EXPECT_EQ(control<QListWidget>("rotationList")->item(0)->text(),
                  QString::fromUtf8("A \u00B7 0 songs \u00B7 ") + QString::fromLatin1(c.badge));
        // The audience line switches from the waiting text to "singer — song" for any stage badge.
        EXPECT_EQ(w.audienceLine, QString::fromUtf8("A \u2014 1"));
        EXPECT_FALSE(w.audienceIdle);
    }
}

TEST_F(ListPresentationTest, EmptyEventWaitsForASinger) {
    // A singer exists, but nothing is queued or current, so the panel shows its placeholders and
    // START cannot be pressed.
    WatchedMainWindow& w = windowOver(ModelBuilder().singers("A").build());
    EXPECT_EQ(control<QLabel>("upNextBadgeText")->text(), QStringLiteral("UP NEXT"));
    EXPECT_EQ(control<QLabel>("upNextSingerText")->text(), QStringLiteral("No queued singer"));
    EXPECT_EQ(control<QLabel>("upNextSongText")->text(),
              QStringLiteral("Ready for the next singer"));
    EXPECT_EQ(w.audienceLine, QStringLiteral("Waiting for the next singer"));
    EXPECT_TRUE(w.audienceIdle);
    EXPECT_EQ(control<QPushButton>("startStopButton")->text(), QStringLiteral("START"));
    EXPECT_FALSE(control<QPushButton>("startStopButton")->isEnabled());
}

// The history shows the newest 2000 performances and says so; a song that
// left the library is marked, never dropped.
TEST_F(ListPresentationTest, HistoryAtItsViewLimit) {
    // Every history record copies A1's song, so the rows differ only where the path is changed.
    jexo::core::EventModel model = ModelBuilder().singers("A").queue("A1").build();
    const jexo::core::Song first = *model.findSong(model.queue()[0].song.id);
    for (int i = 0; i < 2001; ++i) {
        jexo::core::Song song = first;
        // The record with i == 2000 has the latest time (3000.0), so it is the newest; its path no
        // longer matches the library's copy of the song.
        if (i == 2000) song.path = "/elsewhere/1.mp3";
        // Times rise with i, so the history order follows the loop order.
        ASSERT_TRUE(model.appendHistoryRecord(song, 1, "A", 1000.0 + i));
    }
    WatchedMainWindow& w = windowOver(std::move(model));
    EXPECT_FALSE(control<QLabel>("historyNoteText")->isHidden());
    EXPECT_EQ(control<QLabel>("historyNoteText")->text(),
              QStringLiteral("Showing the newest 2000 performances. The full 2001-entry history "
                             "is retained for recovery."));
    ASSERT_EQ(w.lists().visibleHistoryEntryIds().size(), 2000u);
    // 2001 records minus the 2000-row limit skips exactly one: the oldest record, index 0, so the
    // first shown row is history()[1].
    EXPECT_EQ(w.lists().visibleHistoryEntryIds().front(), w.session().model().history()[1].id);
    // Row 1999 is the last row and the newest record; its changed path makes it show the "media
    // unavailable" suffix instead of being dropped.
    EXPECT_EQ(control<QListWidget>("historyList")->item(1999)->text(),
              QString::fromUtf8("A \u2014 1 \u2014 media unavailable"));
    EXPECT_EQ(control<QListWidget>("historyList")->item(0)->text(),
              QString::fromUtf8("A \u2014 1"));
}

// After one queued song moved, rows that stay keep their items and the
// operator's selection stays where it was.
TEST_F(ListPresentationTest, RefreshKeepsUnchangedRowsAndTheSelection) {
    // Singer C's rotation row and the single history row do not change when A's entries reorder,
    // so their items must be reused.
    WatchedMainWindow& w =
        windowOver(ModelBuilder().singers("A B C").queue("A1 A2 A3 B4").history("C5").build());
    control<QListWidget>("historyList")->setCurrentRow(0);
    // Item pointers are kept so the checks below can tell whether a row was reused or rebuilt.
    QListWidgetItem* rotationRow = control<QListWidget>("rotationList")->item(2);
    QListWidgetItem* historyRow = control<QListWidget>("historyList")->item(0);
    w.lists().selectQueueEntry(entryIdOf(w.session().model(), "A3"));

    // Moving A3 up by one gives A's order A1, A3, A2.
    ASSERT_TRUE(w.session().model().moveQueuedEntry(entryIdOf(w.session().model(), "A3"), -1));
    // Passing A's id keeps A's queue shown, so the queue selection can be checked after the move.
    refreshAll(singerIdOf(w.session().model(), "A"));
    EXPECT_EQ(control<QListWidget>("rotationList")->item(2), rotationRow);
    EXPECT_EQ(control<QListWidget>("historyList")->item(0), historyRow);
    EXPECT_EQ(control<QListWidget>("historyList")->currentRow(), 0);
    // The selection follows the entry, not the row: A3 stays selected although it moved from row 3
    // to row 2.
    EXPECT_EQ(w.lists().selectedQueueEntryId(), entryIdOf(w.session().model(), "A3"));
    EXPECT_EQ(control<QListWidget>("queueList")->item(1)->text().left(4), QStringLiteral("2. 3"));
}

// START/STOP: what it would act on decides its caption and whether it can be
// pressed; an activation that no longer matches is dropped.
TEST_F(ListPresentationTest, StartStopCaption) {
    // Each case builds a fresh model and may arm the button, then change what it was armed for.
    // Caption and armed are the values expected after the up-next panel refresh.
    const struct {
        const char* name;
        const char* current;  // token, or empty
        PlaybackStatus status;
        bool opening;
        // Arms START/STOP, then changes what it was armed for.
        std::function<void(ListPresentationTest&, MainWindow&)> arm;
        const char* caption;
        bool armed;
    } cases[] = {
        {"stopped, a singer queued", "", PlaybackStatus::Stopped, false, {}, "START", false},
        {"stopped, loaded and waiting", "A1", PlaybackStatus::Stopped, false, {}, "START", false},
        {"opening", "A1", PlaybackStatus::Stopped, true, {}, "STOP", false},
        {"playing", "A1", PlaybackStatus::Playing, false, {}, "STOP", false},
        {"paused", "A1", PlaybackStatus::Paused, false, {}, "START", false},
        {"armed and held", "A1", PlaybackStatus::Playing, false,
         [](ListPresentationTest&, MainWindow&) {}, "STOP AGAIN", true},
        {"armed, deadline passed", "A1", PlaybackStatus::Playing, false,
         [](ListPresentationTest& test, MainWindow&) { test.now += std::chrono::hours(1); }, "STOP",
         false},
        {"armed, target changed", "A1", PlaybackStatus::Playing, false,
         [](ListPresentationTest&, MainWindow& w) {
             // The same song and singer, as another entry.
             jexo::core::EventModel& event = w.session().model();
             // restoreCurrent with the same song and singer makes a new current entry, so only the
             // entry identity differs from the armed target.
             ASSERT_TRUE(event.restoreCurrent(event.current()->song.id, event.current()->singerId));
             // Puts the status back to Playing, so the entry change is the only difference from
             // the armed state.
             event.setPlaybackStatus(PlaybackStatus::Playing);
         },
         "STOP", false},
        {"armed, generation moved on", "A1", PlaybackStatus::Playing, false,
         [](ListPresentationTest&, MainWindow& w) { w.playback().halt(); }, "STOP", false},
    };
    WatchedMainWindow& w = makeWindow();
    // With this setting, a first press only arms START/STOP ("STOP AGAIN"), and the action needs a
    // second press while the arming still holds.
    w.settings().setDoubleClickRequiredForPlayStop(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelBuilder builder;
        builder.singers("A B").queue("B2");
        // An empty token leaves nothing current; the check reads its first character rather than
        // comparing strings.
        if (*c.current != '\0') builder.current(c.current);
        // Halting before the model is replaced ends the previous case's opening and arming.
        w.playback().halt();
        w.session().model() = builder.build();
        if (c.status != PlaybackStatus::Stopped) w.session().model().setPlaybackStatus(c.status);
        w.playback().resetLiveStateForCurrent();
        if (c.opening) w.playback().loadCurrentAndPlay();
        if (c.arm) {
            // Under the double-press setting, this first press only arms, which the ASSERT
            // confirms before the lambda alters the state.
            w.playback().startStop();
            ASSERT_TRUE(w.playback().stage().armed);
            c.arm(*this, w);
        }
        // The refresh re-checks the arming against the clock, the current entry and the open
        // generation, keeping it only when all still match.
        w.lists().refreshUpNextPanel();
        EXPECT_EQ(control<QPushButton>("startStopButton")->text(), QString::fromLatin1(c.caption));
        // The button is enabled in every case, including a queued singer with nothing current;
        // only the empty event disables it.
        EXPECT_TRUE(control<QPushButton>("startStopButton")->isEnabled());
        EXPECT_EQ(w.playback().stage().armed, c.armed);
        // Stale arming must not carry over: one press after a drop arms again, and playback stays
        // Playing.
        if (c.arm && !c.armed) {
            // Dropped for good: the next activation arms anew and changes nothing.
            w.playback().startStop();
            EXPECT_TRUE(w.playback().stage().armed);
            EXPECT_EQ(w.session().model().playbackStatus(), PlaybackStatus::Playing);
        }
    }
}

// The lists follow the queue by the chunks a change touched; after every
// kind of change they show what a full recount shows: each singer's rows in
// play order (and the selected row's entry), each rotation row's song count,
// the history rows.
TEST_F(ListPresentationTest, EveryQueueChangeShowsAsAFullRecountWould) {
    // 1500 entries: index i goes to C when i % 7 == 0, otherwise to A on even and B on odd, with
    // song i % 400 + 1. So i=0 gives C1, i=1 gives B2, i=2 gives A3 and i=7 gives C8. D starts
    // with nothing queued.
    std::string tokens;
    for (int i = 0; i < 1500; ++i) {
        tokens += std::string(1, "ABC"[i % 7 == 0 ? 2 : i % 2]) + std::to_string(i % 400 + 1) + " ";
    }
    WatchedMainWindow& w =
        windowOver(ModelBuilder().singers("A B C D").queue(tokens).history("A1 B2").build());
    jexo::core::EventModel& model = w.session().model();
    struct Edit {
        const char* name;
        std::function<void()> apply;
    };
    // The edits run in order on one model, so each acts on what the earlier ones left behind.
    const Edit edits[] = {
        {"queue at the end",
         [&] { model.enqueueForSinger(songIdOf(model, "7"), singerIdOf(model, "D")); }},
        {"remove in the middle", [&] { model.removeQueuedEntry(model.queue()[700].id); }},
        {"move one up", [&] { model.moveQueuedEntry(model.queue()[900].id, -1); }},
        {"move one to the top", [&] { model.moveQueuedEntryToTop(model.queue()[1200].id); }},
        {"rename a singer", [&] { model.renameSinger(singerIdOf(model, "C"), "E"); }},
        {"start the first", [&] { model.activateQueuedEntry(model.queue()[0].id); }},
        {"finish it and start the next", [&] { model.advance(); }},
        {"send the first singer to the bottom",
         [&] { model.moveSingerBefore(model.singers()[0].id, 0); }},
        {"send a singer to the bottom with a song more",
         [&] {
             const std::uint32_t first = model.singers()[0].id;
             // The new song lands at the end of the first singer's queue before the move, so both
             // a row move and a count change show at once.
             model.enqueueForSinger(songIdOf(model, "8"), first);
             model.moveSingerBefore(first, 0);
         }},
        {"rename a singer and send it to the bottom",
         [&] {
             model.renameSinger(singerIdOf(model, "D"), "F");
             // The move looks the singer up by the new name, so it fails unless the rename has
             // already taken effect.
             model.moveSingerBefore(singerIdOf(model, "F"), 0);
         }},
        {"add a singer", [&] { model.addSinger("G"); }},
        {"remove a singer", [&] { model.deleteSinger(singerIdOf(model, "B")); }},
        {"clear the queue", [&] { model.clearQueue(); }},
        {"a new event",
         [&] { model = ModelBuilder().singers("A B").queue("A1 B2 A2").history("B1").build(); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.apply();
        // Selecting the first singer after each edit keeps a known queue shown while the lists
        // apply the change.
        refreshAll(model.singers()[0].id);
        QStringList rotation;
        for (const jexo::core::Singer& singer : model.singers()) {
            std::vector<std::uint32_t> queued;
            for (const jexo::core::QueueEntry& entry : model.queue()) {
                if (entry.singerId == singer.id) queued.push_back(entry.id);
            }
            // Each singer is selected in turn, and its shown entries must equal a recount of the
            // whole queue in play order.
            w.lists().selectSinger(singer.id);
            EXPECT_EQ(w.lists().visibleQueueEntryIds(), queued) << singer.name;
            if (!queued.empty()) {
                // Selecting the last entry checks that the selected row resolves to its entry,
                // even deep in a long queue.
                w.lists().selectQueueEntry(queued.back());
                const jexo::core::QueueEntry* selected = w.lists().selectedQueueEntry();
                ASSERT_NE(selected, nullptr) << singer.name;
                EXPECT_EQ(selected->id, queued.back());
            }
            // Built with no badges, so it is only the prefix of the shown row; the shown row may
            // add UP NEXT or LIVE, hence the startsWith check.
            rotation << QString::fromStdString(
                rotationRowText(singer.name, static_cast<std::int32_t>(queued.size()), {}));
        }
        const QStringList shown = rows(*control<QListWidget>("rotationList"));
        ASSERT_EQ(shown.size(), rotation.size());
        for (qsizetype i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i].startsWith(rotation[i]));
        std::vector<std::uint32_t> history;
        for (const jexo::core::HistoryEntry& entry : model.history()) history.push_back(entry.id);
        // The history stays below the 2000-row view limit, so every record must be shown.
        EXPECT_EQ(w.lists().visibleHistoryEntryIds(), history);
    }
}

}  // namespace
}  // namespace jexo::desktop
