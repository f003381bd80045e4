// Starting a new event: the question, the save and the archive before
// anything is cleared, and the fresh event with its two singers.

#include <QLabel>
#include <filesystem>

#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using testing::writeFileBytes;

// Test fixture that pins recovery naming to tick 7, so each archive these tests make lands in a
// folder whose name is known in advance.
class NewEventTest : public testing::WindowTest {
  protected:
    NewEventTest() { overrideRecoveryNameTicks(7); }
    // Clears the pin so that the override does not carry over into later tests.
    ~NewEventTest() override { overrideRecoveryNameTicks(std::nullopt); }

    QString status() { return control<QLabel>("statusText")->text(); }
    // Reads the current model's singer names in the model's order, fresh on each call, so it
    // reflects the event after a reset.
    std::vector<std::string> singerNames() {
        std::vector<std::string> names;
        for (const jexo::core::Singer& singer : window().session().model().singers()) {
            names.push_back(singer.name);
        }
        return names;
    }
    // With ticks pinned at 7, the first archive is the folder event-7-0 under recovery-archives in
    // the data folder.
    std::string archive() const { return dataFile("recovery-archives/event-7-0"); }
};

// The first click finds only the two default singers and starts at once. The second click, on that
// fresh event, asks first, so the defaults alone already count as content. Dismissing the question
// leaves the event alone, and its first singer is still id 1.
TEST_F(NewEventTest, AnEmptyEventStartsAtOnceAndTheDefaultSingersCountAsContent) {
    MainWindow& window = makeWindow();
    window.commands().newEvent().onStartNewEventClicked();
    EXPECT_EQ(dialogs.openCount(), 0u);
    EXPECT_EQ(status(), QStringLiteral("Started a new event."));
    EXPECT_EQ(singerNames(), (std::vector<std::string>{"Jexo", "Wux"}));
    EXPECT_FALSE(std::filesystem::exists(dataFile("recovery-archives")));

    window.commands().newEvent().onStartNewEventClicked();
    ASSERT_EQ(dialogs.openCount(), 1u);
    EXPECT_EQ(dialogs.requests.back().title, QStringLiteral("Start a new event?"));
    dialogs.answer(ContentDialogResult::None);
    EXPECT_EQ(status(), QStringLiteral("New event cancelled."));
    EXPECT_EQ(window.session().model().singers()[0].id, 1u);
}

TEST_F(NewEventTest, AnEventWithContentIsArchivedBeforeItIsCleared) {
    MainWindow& window = makeWindow();
    window.session().model().addSinger("Old");
    window.session().model().addSinger("Older");
    ASSERT_TRUE(window.session().recovery().saveAfterAction());
    window.session().model().addSinger("Oldest");  // saved only by the command itself
    ASSERT_TRUE(window.session().recovery().saveAfterAction());

    // Confirming copies the recovery file and its backup into the archive, records the folder
    // under lastRecoveryArchive, and only then resets the event to the defaults.
    window.commands().newEvent().onStartNewEventClicked();
    dialogs.answer(ContentDialogResult::Primary);
    EXPECT_EQ(status(), QStringLiteral("Archived the previous recovery in ") +
                            QString::fromStdString(archive()) +
                            QStringLiteral(" and started a new event."));
    EXPECT_TRUE(std::filesystem::is_regular_file(archive() + "/event-recovery.json"));
    EXPECT_TRUE(std::filesystem::is_regular_file(archive() + "/event-recovery.json.bak"));
    EXPECT_NE(testing::readFileBytes(archive() + "/event-recovery.json").find("Oldest"),
              std::string::npos);
    QString stored;
    EXPECT_TRUE(tryReadLocalSettingString(QStringLiteral("lastRecoveryArchive"), stored));
    EXPECT_EQ(stored, QString::fromStdString(archive()));
    EXPECT_EQ(singerNames(), (std::vector<std::string>{"Jexo", "Wux"}));
    // Singer ids do not restart at 1 in the fresh event; here the first default gets id 4.
    EXPECT_EQ(window.session().model().singers()[0].id, 4u);
    // The fresh event is saved at once, so the recovery file already names a default singer.
    EXPECT_NE(testing::readFileBytes(recoveryFile()).find("Wux"), std::string::npos);
}

TEST_F(NewEventTest, AFailedArchiveKeepsTheOldEvent) {
    MainWindow& window = makeWindow();
    window.session().model().addSinger("Old");
    // Nowhere to make the archive folder.
    writeFileBytes(dataFile("recovery-archives"), "a file in the way");
    window.commands().newEvent().onStartNewEventClicked();
    dialogs.answer(ContentDialogResult::Primary);
    EXPECT_EQ(status(), QStringLiteral("Jexo could not verify a complete recovery archive, so it "
                                       "did not clear the event."));
    // The archive could not be confirmed, so the model and the recovery file both still hold the
    // old singer.
    EXPECT_EQ(singerNames(), std::vector<std::string>{"Old"});
    EXPECT_NE(testing::readFileBytes(recoveryFile()).find("Old"), std::string::npos);

    // A protected event is archived as it lies, unsaved, and unlocked after.
    std::filesystem::remove(dataFile("recovery-archives"));
    window.session().setEditsLocked(true);
    window.session().model().addSinger("Unsaved");
    window.commands().newEvent().onStartNewEventClicked();
    dialogs.answer(ContentDialogResult::Primary);
    EXPECT_FALSE(window.session().editsLocked());
    // Unsaved was added after the last save and is absent from the archive, so the archive holds
    // the recovery file as it stands rather than the model.
    EXPECT_EQ(testing::readFileBytes(archive() + "/event-recovery.json").find("Unsaved"),
              std::string::npos);
    EXPECT_EQ(singerNames(), (std::vector<std::string>{"Jexo", "Wux"}));
}

}  // namespace
}  // namespace jexo::desktop
