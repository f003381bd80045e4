// The audience settings: their normal forms, how the two stores are read, the marquee of the
// next singers, and the operator panel's audience section storing and showing what is typed.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>
#include <limits>

#include "platform/qt/audience/AudienceSettings.h"
#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/tests/EventCommandFixture.h"
#include "platform/qt/tests/ScriptedFilePicker.h"

namespace jexo::desktop {
namespace {

using jexo::core::testsupport::ModelBuilder;

TEST(AudienceSettingsNormalFormsTest, Colors) {
    const struct {
        const char* typed;
        const char* plain;
        const char* text;
    } cases[] = {
        {" ff8800 ", "#FF8800", "#FF8800"},
        {"#80ff0000", "#80FF0000", "#80FF0000"},
        {"\t#aBcDeF\r\n", "#ABCDEF", "#ABCDEF"},
        {"#fff", "", "#FFFFFF"},
        {"12345", "", "#FFFFFF"},
        {"##123456", "", "#FFFFFF"},
        {"12345g", "", "#FFFFFF"},
        {"", "", "#FFFFFF"},
        {"  ", "", "#FFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeColorText(QString::fromUtf8(c.typed)), QString::fromUtf8(c.plain))
            << c.typed;
        EXPECT_EQ(normalizeTextColorText(QString::fromUtf8(c.typed)), QString::fromUtf8(c.text))
            << c.typed;
    }
}

TEST(AudienceSettingsNormalFormsTest, NumbersTakeTheirRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(normalizeAudienceFontSize(kBrandTitleLine, 200), 96);
    EXPECT_EQ(normalizeAudienceFontSize(kFooterLine, 3), 12);
    EXPECT_EQ(normalizeAudienceFontSize(kEventLine, 40.5), 40.5);
    EXPECT_EQ(normalizeAudienceFontSize(kVenueLine, nan), 28);
    const struct {
        double typed;
        std::int32_t stored;
    } counts[] = {{2.5, 3}, {-1, 0}, {40, 12}, {-0.4, 0}, {11.5, 12}, {nan, 0}, {inf, 0}};
    for (const auto& c : counts)
        EXPECT_EQ(normalizeMarqueeSingerCount(c.typed), c.stored) << c.typed;
    EXPECT_EQ(normalizeShadowPercent(150), 100);
    EXPECT_EQ(normalizeShadowPercent(-3), 0);
    EXPECT_EQ(normalizeShadowPercent(nan), 0);
}

// The marquee names the coming turns from the rotation: not the order songs were queued, and
// neither skipped singers nor singers without songs.
TEST(AudienceSettingsNormalFormsTest, TheMarqueeNamesTheComingTurns) {
    const jexo::core::EventModel model = ModelBuilder()
                                             .singers("A B C D E F")
                                             .queue("D1 C2 A3 F4 B5")
                                             .state("C", jexo::core::SingerState::Skipped)
                                             .build();
    const std::uint32_t upNext = jexo::core::testsupport::singerIdOf(model, "A");
    const struct {
        const char* name;
        std::int32_t count;
        const char* own;
        bool enabled;
        QString expected;
    } cases[] = {
        {"as many as the count", 2, "", true, QStringLiteral("Up next: A  \u2022  B")},
        {"a count of 0 names the default number", 0, "", true,
         QStringLiteral("Up next: A  \u2022  B  \u2022  D")},
        {"the operator's own text as typed", 3, "Happy hour!", true, QStringLiteral("Happy hour!")},
        {"off", 3, "", false, QString()},
    };
    for (const auto& c : cases) {
        AudienceSettings settings;
        settings.marqueeEnabled = c.enabled;
        settings.marqueeSingerCount = c.count;
        settings.marqueeText = QString::fromUtf8(c.own);
        EXPECT_EQ(audienceMarqueeText(settings, model, upNext), c.expected) << c.name;
    }
}

class AudienceStoresTest : public testing::StoreTest {};

TEST_F(AudienceStoresTest, EmptyStoresGiveTheDefaults) {
    const AudienceSettings s = readAudienceSettings();
    EXPECT_EQ(s.texts[kBrandTitleLine], QStringLiteral("Jexo"));
    EXPECT_EQ(s.texts[kMessageLine], QStringLiteral("Waiting for the next singer"));
    EXPECT_EQ(s.texts[kEventLine], QString());
    for (int line = 0; line < kAudienceLineCount; ++line) {
        EXPECT_EQ(s.styles[line].fontSize, kAudienceDefaultFontSizes[line]);
        EXPECT_EQ(s.styles[line].textColor, QStringLiteral("#FFFFFF"));
        EXPECT_EQ(s.styles[line].backgroundColor, QString());
        EXPECT_EQ(s.styles[line].outlineColor, QString());
    }
    EXPECT_EQ(s.shadowStrength, 0);
    EXPECT_EQ(s.backgroundImagePath, QString());
    EXPECT_FALSE(s.marqueeEnabled);
    EXPECT_EQ(s.marqueeSingerCount, 0);
    EXPECT_EQ(s.marqueeSpeed, QStringLiteral("normal"));
    EXPECT_EQ(s.marqueeDirection, QStringLiteral("left"));
    EXPECT_EQ(s.marqueePosition, QStringLiteral("bottom"));
}

TEST_F(AudienceStoresTest, EachKeyIsReadByItsRule) {
    ASSERT_TRUE(writeDurableStrings({
        {QStringLiteral("audienceTextShadow"), QStringLiteral("true")},
        {QStringLiteral("audienceBrandTitleFontSize"), QStringLiteral("200")},
        {QStringLiteral("audienceEventLineFontSize"), QStringLiteral("abc")},
        {QStringLiteral("audienceBrandTitle"), QStringLiteral("Durable")},
        {QStringLiteral("audienceEventLine"), QStringLiteral("Durable event")},
        {QStringLiteral("audienceVenueLineBackgroundColor"), QStringLiteral("12345")},
        {QStringLiteral("audienceMarqueeSingerCount"), QStringLiteral("40")},
        {QStringLiteral("audienceMarqueeEnabled"), QStringLiteral("1")},
    }));
    // The local value wins when it has the right type; a mistyped one gives way.
    ASSERT_TRUE(
        LocalSettings().insert(QStringLiteral("audienceBrandTitle"), QStringLiteral("Local")));
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("audienceEventLine"), true));
    ASSERT_TRUE(
        LocalSettings().insert(QStringLiteral("audienceMarqueeEnabled"), QStringLiteral("false")));
    // Sizes live in the durable strings alone.
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("audienceBrandTitleFontSize"), 20.0));

    const AudienceSettings s = readAudienceSettings();
    EXPECT_EQ(s.shadowStrength, 0.72);
    EXPECT_EQ(s.styles[kBrandTitleLine].fontSize, 96);
    EXPECT_EQ(s.styles[kEventLine].fontSize, 34);
    EXPECT_EQ(s.texts[kBrandTitleLine], QStringLiteral("Local"));
    EXPECT_EQ(s.texts[kEventLine], QStringLiteral("Durable event"));
    EXPECT_EQ(s.styles[kVenueLine].backgroundColor, QString());
    EXPECT_EQ(s.marqueeSingerCount, 12);
    EXPECT_TRUE(s.marqueeEnabled);

    // A strength, when there is one, wins over the older switch.
    ASSERT_TRUE(writeDurableStrings({{QStringLiteral("audienceTextShadowStrength"), "0.250000"}}));
    EXPECT_EQ(readAudienceSettings().shadowStrength, 0.25);
}

class AudienceSectionTest : public testing::EventCommandTest {
  protected:
    QString durable(const char* key) {
        QString text;
        return readDurableString(QString::fromLatin1(key), text) ? text : QStringLiteral("<none>");
    }
    AudienceWindow& audience() { return *window().audienceWindow(); }
    // The status line once every store handed to the writer has answered.
    QString status() {
        testing::settleWrites();
        return EventCommandTest::status();
    }
};

TEST_F(AudienceSectionTest, StoredSettingsDressTheRoomAndFillThePanel) {
    ASSERT_TRUE(writeDurableStrings({
        {QStringLiteral("audienceTextShadow"), QStringLiteral("true")},
        {QStringLiteral("audienceBrandTitleFontSize"), QStringLiteral("200")},
        {QStringLiteral("audienceEventLine"), QStringLiteral("Friday Night")},
        {QStringLiteral("audienceMarqueeEnabled"), QStringLiteral("true")},
        {QStringLiteral("audienceMarqueeSingerCount"), QStringLiteral("3")},
        {QStringLiteral("audienceMarqueeSpeed"), QStringLiteral("fast")},
        {QStringLiteral("audienceMarqueePosition"), QStringLiteral("top")},
    }));
    windowOver(ModelBuilder().queue("A1 B2 A3 C4 D5").build());

    EXPECT_EQ(audience().lineText(kBrandTitleLine)->text(), QStringLiteral("Jexo"));
    EXPECT_EQ(audience().lineText(kEventLine)->text(), QStringLiteral("Friday Night"));
    EXPECT_EQ(audience().lineLook(kBrandTitleLine).fontSize, 96);
    EXPECT_GT(audience().lineShadowDepth(kBrandTitleLine), 0);
    EXPECT_TRUE(audience().marqueeEnabled());
    EXPECT_TRUE(audience().marqueeAtTop());
    EXPECT_EQ(audience().marqueeStep(), 4.0);
    EXPECT_EQ(audience().marqueeText()->text(), QStringLiteral("Up next: A  \u2022  B  \u2022  C"));

    EXPECT_EQ(control<QSpinBox>("audienceShadowStrengthBox")->value(), 72);
    EXPECT_EQ(control<QSpinBox>("audienceBrandFontSizeBox")->value(), 96);
    EXPECT_EQ(control<QLineEdit>("audienceEventText")->text(), QStringLiteral("Friday Night"));
    EXPECT_EQ(control<QLineEdit>("audienceBrandTextColorBox")->text(), QStringLiteral("#FFFFFF"));
    EXPECT_TRUE(control<QCheckBox>("audienceMarqueeSwitch")->isChecked());
    EXPECT_EQ(control<QComboBox>("audienceMarqueePositionSelector")->currentIndex(), 1);
    EXPECT_EQ(control<QComboBox>("audienceMarqueeSpeedSelector")->currentIndex(), 2);
    EXPECT_EQ(control<QSpinBox>("audienceMarqueeSingerCountBox")->value(), 3);
    // Filling the panel stored nothing back.
    EXPECT_EQ(durable("audienceBrandTitleFontSize"), QStringLiteral("200"));

    // The next singers follow the queue.
    model().deleteSinger(jexo::core::testsupport::singerIdOf(model(), "B"));
    refreshAll();
    EXPECT_EQ(audience().marqueeText()->text(), QStringLiteral("Up next: A  \u2022  C  \u2022  D"));
    model().clearQueue();
    refreshAll();
    EXPECT_FALSE(audience().marqueeEnabled());
}

// The room hears the same first name as the operator's UP NEXT, then the singers after it in
// the order they will sing, whatever the order their songs were queued in.
TEST_F(AudienceSectionTest, TheMarqueeFollowsTheOperatorsUpNext) {
    ASSERT_TRUE(
        writeDurableStrings({{QStringLiteral("audienceMarqueeEnabled"), QStringLiteral("true")}}));
    windowOver(ModelBuilder().singers("A B C D").queue("D1 C2 B3 A4").build());
    const auto marquee = [this] {
        return audience().marqueeEnabled() ? audience().marqueeText()->text() : QString();
    };
    const auto upNext = [this] { return control<QLabel>("upNextSingerText")->text(); };
    // No count stored: Show alone names the default number of singers, as the box says.
    EXPECT_EQ(marquee(), QStringLiteral("Up next: A  \u2022  B  \u2022  C"));
    EXPECT_EQ(control<QSpinBox>("audienceMarqueeSingerCountBox")->text(),
              QStringLiteral("Default (3)"));
    EXPECT_EQ(upNext(), QStringLiteral("A"));

    selectSinger("A");
    window().commands().rotation().skipSingerTurn();
    EXPECT_EQ(upNext(), QStringLiteral("B"));
    EXPECT_EQ(marquee(), QStringLiteral("Up next: B  \u2022  C  \u2022  D"));

    // A performance loaded and waiting for START is up next; the rotation goes on after it.
    selectSinger("A");
    window().commands().rotation().returnSingerToRotation();
    ASSERT_TRUE(window().playback().loadNextSinger());
    EXPECT_EQ(upNext(), QStringLiteral("A"));
    EXPECT_EQ(marquee(), QStringLiteral("Up next: A  \u2022  B  \u2022  C"));
    selectSinger("C");
    window().commands().rotation().markSingerAway();
    EXPECT_EQ(marquee(), QStringLiteral("Up next: A  \u2022  B  \u2022  D"));
    // Moving a singer up the rotation moves their turn up.
    selectSinger("D");
    window().commands().singers().moveSingerUp();
    window().commands().singers().moveSingerUp();
    EXPECT_EQ(marquee(), QStringLiteral("Up next: A  \u2022  D  \u2022  B"));
}

TEST_F(AudienceSectionTest, ControlsStoreAndShowWhatIsTyped) {
    windowOver(ModelBuilder().queue("A1 B2").build());
    control<QLineEdit>("audienceBrandText")->setText(QStringLiteral("Karaoke Bar"));
    EXPECT_EQ(audience().lineText(kBrandTitleLine)->text(), QStringLiteral("Karaoke Bar"));
    EXPECT_EQ(durable("audienceBrandTitle"), QStringLiteral("Karaoke Bar"));
    QString local;
    EXPECT_TRUE(tryReadLocalSettingString(QStringLiteral("audienceBrandTitle"), local));
    EXPECT_EQ(local, QStringLiteral("Karaoke Bar"));

    // Colours: the box keeps what was typed, the stores and the room get the normal form.
    control<QLineEdit>("audienceVenueTextColorBox")->setText(QStringLiteral("12345"));
    control<QLineEdit>("audienceVenueBackgroundColorBox")->setText(QStringLiteral("12345"));
    control<QLineEdit>("audienceVenueOutlineColorBox")->setText(QStringLiteral(" ff8800 "));
    control<QSpinBox>("audienceVenueFontSizeBox")->setValue(40);
    EXPECT_EQ(control<QLineEdit>("audienceVenueTextColorBox")->text(), QStringLiteral("12345"));
    EXPECT_EQ(durable("audienceVenueLineTextColor"), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(durable("audienceVenueLineBackgroundColor"), QString());
    EXPECT_EQ(durable("audienceVenueLineOutlineColor"), QStringLiteral("#FF8800"));
    EXPECT_EQ(durable("audienceVenueLineFontSize"), QStringLiteral("40.000000"));
    EXPECT_TRUE(tryReadLocalSettingString(QStringLiteral("audienceVenueLineOutlineColor"), local));
    EXPECT_EQ(local, QStringLiteral("#FF8800"));
    EXPECT_EQ(audience().lineLook(kVenueLine).background.alpha(), 0);
    EXPECT_EQ(audience().lineLook(kVenueLine).outline, QColor(0xFF, 0x88, 0x00));
    EXPECT_EQ(audience().lineLook(kVenueLine).fontSize, 40);

    control<QSpinBox>("audienceShadowStrengthBox")->setValue(50);
    EXPECT_EQ(durable("audienceTextShadowStrength"), QStringLiteral("0.500000"));
    // The audience shows the strength once it is kept.
    testing::settleWrites();
    EXPECT_GT(audience().lineShadowDepth(kBrandTitleLine), 0);

    // The marquee: the next singers, then the operator's own text as typed.
    control<QSpinBox>("audienceMarqueeSingerCountBox")->setValue(3);
    control<QCheckBox>("audienceMarqueeSwitch")->setChecked(true);
    EXPECT_EQ(durable("audienceMarqueeSingerCount"), QStringLiteral("3"));
    std::int32_t count = 0;
    EXPECT_TRUE(tryReadLocalSettingNumber(QStringLiteral("audienceMarqueeSingerCount"), count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(durable("audienceMarqueeEnabled"), QStringLiteral("true"));
    EXPECT_EQ(audience().marqueeText()->text(), QStringLiteral("Up next: A  \u2022  B"));
    control<QLineEdit>("audienceMarqueeTextBox")->setText(QStringLiteral("Two-for-one drinks"));
    EXPECT_EQ(audience().marqueeText()->text(), QStringLiteral("Two-for-one drinks"));
    EXPECT_TRUE(audience().marqueeEnabled());

    QComboBox& speed = *control<QComboBox>("audienceMarqueeSpeedSelector");
    speed.setCurrentIndex(1);
    EXPECT_EQ(audience().marqueeStep(), 1.0);
    speed.setCurrentIndex(0);
    EXPECT_EQ(durable("audienceMarqueeSpeed"), QStringLiteral("normal"));
    EXPECT_EQ(audience().marqueeStep(), 2.0);
    control<QComboBox>("audienceMarqueeDirectionSelector")->setCurrentIndex(1);
    EXPECT_TRUE(audience().marqueeRightwards());
}

TEST_F(AudienceSectionTest, StoresThatRefuseLeaveTheRoomAsItWas) {
    windowOver(ModelBuilder().build());
    // After the program's own saves, which would otherwise write over them.
    testing::settleWrites();
    // A settings file and local settings that are no readable documents are never replaced.
    testing::writeFileBytes(dataFile("jexo.json"), "not json");
    testing::writeFileBytes(dataFile("local-settings.json"), "not json");
    control<QLineEdit>("audienceBrandText")->setText(QStringLiteral("Lost"));
    testing::settleWrites();
    EXPECT_EQ(status(), QStringLiteral("The audience setting changed for this session, but Jexo "
                                       "could not retain it."));
    EXPECT_EQ(audience().lineText(kBrandTitleLine)->text(), QStringLiteral("Jexo"));

    control<QLineEdit>("audienceBrandTextColorBox")->setText(QStringLiteral("#FF0000"));
    testing::settleWrites();
    EXPECT_EQ(status(), QStringLiteral("The audience field style changed for this session, but "
                                       "Jexo could not retain every value."));
    EXPECT_EQ(audience().lineLook(kBrandTitleLine).text, QColor(Qt::white));

    control<QSpinBox>("audienceShadowStrengthBox")->setValue(30);
    testing::settleWrites();
    EXPECT_EQ(status(), QStringLiteral("The audience text shadow setting changed for this "
                                       "session, but Jexo could not retain it."));
    EXPECT_EQ(audience().lineShadowDepth(kBrandTitleLine), 0);
    EXPECT_EQ(control<QSpinBox>("audienceShadowStrengthBox")->value(), 30);
}

TEST_F(AudienceSectionTest, BackgroundChooserAndClear) {
    testing::ScriptedFilePicker picker;
    filePicker = &picker;
    windowOver(ModelBuilder().build());
    window().setStatus(QStringLiteral("before"));

    control<QPushButton>("chooseAudienceBackgroundButton")->click();
    ASSERT_EQ(picker.fileTypeLists.size(), 1u);
    EXPECT_EQ(picker.fileTypeLists[0].join(u' '),
              QStringLiteral(".png .jpg .jpeg .bmp .gif .webp"));
    ASSERT_TRUE(picker.answer(std::nullopt));
    EXPECT_EQ(status(), QStringLiteral("before"));
    EXPECT_EQ(durable("audienceBackgroundImagePath"), QStringLiteral("<none>"));

    const QString picture = QString::fromStdString(folder_.file("stage.png"));
    control<QPushButton>("chooseAudienceBackgroundButton")->click();
    ASSERT_TRUE(picker.answer(picture));
    EXPECT_EQ(status(), QStringLiteral("Audience background image updated."));
    EXPECT_EQ(control<QLineEdit>("audienceBackgroundPathBox")->text(), picture);
    EXPECT_EQ(durable("audienceBackgroundImagePath"), picture);

    control<QPushButton>("clearAudienceBackgroundButton")->click();
    EXPECT_EQ(control<QLineEdit>("audienceBackgroundPathBox")->text(), QString());
    EXPECT_EQ(durable("audienceBackgroundImagePath"), QString());
}

TEST_F(AudienceSectionTest, StartStopSafetySwitch) {
    windowOver(ModelBuilder().queue("A1").build());
    QCheckBox& safety = *control<QCheckBox>("startStopSafetySwitch");
    EXPECT_TRUE(safety.isChecked());
    // A first activation waits for its second one; switching the guard off drops it.
    control<QPushButton>("startStopButton")->click();
    ASSERT_TRUE(window().playback().startStopLook().armed);
    safety.setChecked(false);
    EXPECT_FALSE(window().playback().startStopLook().armed);
    EXPECT_FALSE(window().preferences().doubleClickRequiredForPlayStop);
    EXPECT_EQ(status(), QStringLiteral("Start/Stop now activates immediately."));
    ApplicationSettings stored;
    testing::settleWrites();
    ASSERT_TRUE(readSettingsFile(stored));
    EXPECT_FALSE(stored.doubleClickRequiredForPlayStop);

    safety.setChecked(true);
    EXPECT_EQ(status(),
              QStringLiteral("Start/Stop now requires two activations within the double-click "
                             "interval."));
}

}  // namespace
}  // namespace jexo::desktop
