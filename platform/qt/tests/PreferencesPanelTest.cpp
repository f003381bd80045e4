#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using testing::writeFileBytes;

class PreferencesPanelTest : public testing::WindowTest {
  protected:
    std::string settingsFile() const { return dataFile("jexo.json"); }
    // The status line once every save handed to the writer has answered.
    QString status() {
        testing::settleWrites();
        return control<QLabel>("statusText")->text();
    }
    std::optional<LocalSettingValue> local(const char* key) {
        return LocalSettings().lookup(QString::fromLatin1(key));
    }
    ApplicationSettings fileSettings() {
        testing::settleWrites();
        ApplicationSettings settings;
        EXPECT_TRUE(readSettingsFile(settings));
        return settings;
    }
    // An edit made outside the program, seen by the next watch tick.
    void editOutside(const std::string& bytes, int secondsAhead) {
        editSettingsFileOutside(bytes, secondsAhead);
        window().settings().reloadSettingsIfChanged();
    }
    OperatorColor accentInForce() { return window().appearance().palette()[PaletteEntry::Accent]; }
};

TEST_F(PreferencesPanelTest, ControlsShowWhatIsInForceAtStart) {
    ApplicationSettings file;
    file.proMode = false;
    file.backspaceDeletesQueueItem = true;
    file.fontSize = 18;
    file.commandLabels = QStringLiteral("text");
    file.skinPreset = QStringLiteral("custom");
    file.skin.insert(QStringLiteral("canvas"), QStringLiteral("#102030"));
    ASSERT_TRUE(writeSettingsFile(file));
    ASSERT_TRUE(
        LocalSettings().insert(QStringLiteral("appearanceThemeMode"), QStringLiteral("Dark")));
    ASSERT_TRUE(LocalSettings().insert(QStringLiteral("diagnosticsEnabled"), true));
    ASSERT_TRUE(
        writeDurableStrings({{QStringLiteral("quitProtectionEnabled"), QStringLiteral("0")}}));
    makeWindow();

    EXPECT_EQ(control<QComboBox>("themeSelector")->currentIndex(), 2);
    EXPECT_EQ(control<QComboBox>("skinSelector")->currentIndex(), 3);
    EXPECT_FALSE(control<QWidget>("customColorsSection")->isHidden());
    EXPECT_EQ(control<QLineEdit>("customColorCanvasBox")->text(), QStringLiteral("#102030"));
    // The rest of the custom skin is the dark default skin's.
    EXPECT_EQ(control<QLineEdit>("customColorSurfaceBox")->text(), QStringLiteral("#181E27"));
    EXPECT_EQ(control<QComboBox>("commandLabelSelector")->currentIndex(), 0);
    EXPECT_EQ(control<QSpinBox>("fontSizeBox")->value(), 18);
    EXPECT_TRUE(control<QCheckBox>("startStopSafetySwitch")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("proModeSwitch")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("backspaceDeletesQueueItemSwitch")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("quitProtectionSwitch")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("diagnosticsSwitch")->isChecked());
    EXPECT_EQ(control<QSpinBox>("commonWordLimitBox")->value(), 25000);
    // The colours are in force on the window.
    EXPECT_EQ(window().palette().color(QPalette::Window), QColor(0xFF102030));
}

// Each handler puts its value in force, stores it where the next start
// reads it and says so; the same value again does nothing.
TEST_F(PreferencesPanelTest, HandlersPutInForceStoreAndReport) {
    MainWindow& w = makeWindow();
    struct Case {
        const char* name;
        std::function<void()> act;
        QString message;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"theme", [&] { control<QComboBox>("themeSelector")->setCurrentIndex(2); },
         "Operator theme set to dark.",
         [&] {
             EXPECT_EQ(local("appearanceThemeMode"), LocalSettingValue(QStringLiteral("dark")));
             EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0xFF11161D));
         }},
        {"accent", [&] { control<QComboBox>("accentSelector")->setCurrentIndex(2); },
         "Operator accent set to teal.",
         [&] {
             EXPECT_EQ(accentInForce(), 0xFF14786Eu);
             EXPECT_EQ(fileSettings().accent, QStringLiteral("teal"));
         }},
        {"skin", [&] { control<QComboBox>("skinSelector")->setCurrentIndex(1); },
         "Operator skin set to midnight.",
         [&] { EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0xFF070A0F)); }},
        {"font size over the range", [&] { control<QSpinBox>("fontSizeBox")->setValue(40); },
         "Application font size set to 30.",
         [&] {
             EXPECT_EQ(control<QSpinBox>("fontSizeBox")->value(), 30);
             EXPECT_EQ(local("applicationFontSize"), LocalSettingValue(30.0));
             EXPECT_EQ(fileSettings().fontSize, 30);
             EXPECT_EQ(control<QCheckBox>("proModeSwitch")->font().pixelSize(), 30);
         }},
        {"command labels", [&] { control<QComboBox>("commandLabelSelector")->setCurrentIndex(1); },
         "Command labels set to Icon.",
         [&] { EXPECT_EQ(fileSettings().commandLabels, QStringLiteral("icon")); }},
        {"diagnostics on", [&] { control<QCheckBox>("diagnosticsSwitch")->setChecked(true); },
         "Diagnostics enabled.", [&] { EXPECT_TRUE(w.timings().enabled()); }},
        {"move to bottom",
         [&] { control<QCheckBox>("moveSingerToBottomSwitch")->setChecked(true); },
         "A singer will move to the bottom when their performance starts.",
         [&] { EXPECT_TRUE(w.preferences().moveSingerToBottomWhenLive); }},
        {"pro mode off", [&] { control<QCheckBox>("proModeSwitch")->setChecked(false); },
         "Pro mode disabled; duplicate songs require confirmation.",
         [&] { EXPECT_EQ(local("proMode"), LocalSettingValue(false)); }},
        {"backspace",
         [&] { control<QCheckBox>("backspaceDeletesQueueItemSwitch")->setChecked(true); },
         "Backspace can remove the selected queue item when the Queue tab is active.",
         [&] { EXPECT_TRUE(fileSettings().backspaceDeletesQueueItem); }},
        {"quit protection off",
         [&] { control<QCheckBox>("quitProtectionSwitch")->setChecked(false); },
         "Quit protection disabled.", [&] { EXPECT_FALSE(w.preferences().quitProtectionEnabled); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.setStatus(QStringLiteral("before"));
        c.act();
        EXPECT_EQ(status(), c.message);
        c.check();
        // Showing the value in force again is no change.
        w.setStatus(QStringLiteral("before"));
        w.preferencesPanel().fillControls(true);
        EXPECT_EQ(status(), QStringLiteral("before"));
    }

    // Switching diagnostics off forgets the points recorded.
    w.timings().record(QStringLiteral("Test.Point"), 1, {});
    control<QCheckBox>("diagnosticsSwitch")->setChecked(false);
    EXPECT_EQ(status(), QStringLiteral("Diagnostics disabled."));
    EXPECT_TRUE(w.timings().points().empty());

    // What the handlers stored is what the next start shows.
    destroyWindow();
    makeWindow();
    EXPECT_EQ(control<QComboBox>("themeSelector")->currentIndex(), 2);
    EXPECT_EQ(control<QComboBox>("skinSelector")->currentIndex(), 1);
    EXPECT_EQ(control<QSpinBox>("fontSizeBox")->value(), 30);
    EXPECT_FALSE(control<QCheckBox>("proModeSwitch")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("quitProtectionSwitch")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("backspaceDeletesQueueItemSwitch")->isChecked());
}

// Midnight and Stage set their own colours, and the custom skin its own
// accent colour: while one is in force a theme or an accent chosen would
// change nothing on the screen, so their boxes are disabled and name the
// skin; a skin that follows them opens them again.
TEST_F(PreferencesPanelTest, ThemeAndAccentOpenOnlyUnderASkinThatFollowsThem) {
    ApplicationSettings file;
    file.skinPreset = QStringLiteral("stage");
    ASSERT_TRUE(writeSettingsFile(file));
    MainWindow& w = makeWindow();
    auto* theme = control<QComboBox>("themeSelector");
    auto* accent = control<QComboBox>("accentSelector");
    const QString midnight = QStringLiteral("The Midnight skin sets its own colours.");
    const QString stage = QStringLiteral("The Stage skin sets its own colours.");
    const QString customAccent = QStringLiteral("The Custom skin sets its own accent colour.");
    // The tooltip of each box, empty while it is open.
    const auto expectClosedBy = [&](const QString& themeTip, const QString& accentTip) {
        for (const auto& [box, tip] : {std::pair{theme, themeTip}, std::pair{accent, accentTip}}) {
            SCOPED_TRACE(box->objectName().toStdString());
            EXPECT_EQ(box->isEnabled(), tip.isEmpty());
            EXPECT_EQ(box->toolTip(), tip);
        }
    };
    {
        SCOPED_TRACE("stage at start");
        expectClosedBy(stage, stage);
    }
    struct Case {
        int skin;
        QString themeTip;
        QString accentTip;
    };
    const Case cases[] = {
        {1, midnight, midnight},
        {0, QString(), QString()},
        {2, stage, stage},
        // Its seven colours, the accent's among them: the theme still gives the others.
        {3, QString(), customAccent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        control<QComboBox>("skinSelector")->setCurrentIndex(c.skin);
        expectClosedBy(c.themeTip, c.accentTip);
    }

    // A settings file that brings a fixed skin back closes them again; a
    // custom skin without an accent colour of its own takes the accent's.
    editOutside(R"({"version":1,"appearance":{"skinPreset":"midnight"},"remote":{"port":8090}})",
                10);
    EXPECT_EQ(w.preferences().skinPreset, QStringLiteral("midnight"));
    expectClosedBy(midnight, midnight);
    editOutside(R"({"version":1,"appearance":{"skinPreset":"custom","skin":{"canvas":"#101010"}},)"
                R"("remote":{"port":8090}})",
                20);
    EXPECT_EQ(w.preferences().skinPreset, QStringLiteral("custom"));
    expectClosedBy(QString(), QString());
}

// The base size reaches every control of the operator window, those under a
// style sheet and their parts included, and every label follows it from its
// own size, except where the widget's own rules name a size; the audience
// window keeps its fonts. While the window is shown, a hidden part takes the
// size when it is shown (a control is looked at once it and its parents are).
TEST_F(PreferencesPanelTest, FontSizeReachesEveryControlOfTheOperatorWindowOnly) {
    MainWindow& w = makeWindow();
    std::vector<QWidget*> widgets;
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        // A ranked text (a title, a headline, a caption) has a size of its own.
        if (widget->window() == &w && !widget->property(kTextRankProperty).isValid())
            widgets.push_back(widget);
    }
    const auto audienceSizes = [&w] {
        std::vector<int> sizes;
        for (const QWidget* widget : w.audienceWindow()->findChildren<QWidget*>()) {
            sizes.push_back(QFontInfo(widget->font()).pixelSize());
        }
        return sizes;
    };
    const std::vector<int> audienceBefore = audienceSizes();
    std::vector<int> at12(widgets.size());
    const struct {
        bool shown;
        int size;
    } cases[] = {{false, 12}, {false, 20}, {true, 12}, {true, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shown " << c.shown << " size " << c.size);
        if (c.shown) w.show();
        control<QSpinBox>("fontSizeBox")->setValue(c.size);
        std::vector<QWidget*> hidden;
        // Parents come before their children: each is shown after its parent.
        for (QWidget* widget : widgets) {
            if (widget->isHidden()) hidden.push_back(widget);
            widget->show();
        }
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            const QWidget& widget = *widgets[i];
            const std::string name = std::string(widget.metaObject()->className()) + " " +
                                     widget.objectName().toStdString();
            const int pixels = widget.font().pixelSize();
            if (c.size == 12) at12[i] = pixels;
            if (qobject_cast<const QLabel*>(&widget) == nullptr) {
                EXPECT_EQ(pixels, c.size) << name;
            } else if (c.size == 20) {
                EXPECT_GT(pixels, at12[i]) << name;
            }
        }
        for (QWidget* widget : hidden) widget->hide();
        EXPECT_EQ(audienceSizes(), audienceBefore);
    }
}

// A stored size is in force from the start as if chosen later: the labels
// that inherit the window's font show it as the other controls do.
TEST_F(PreferencesPanelTest, StoredFontSizeSetsTheLabelsAsAChosenOneDoes) {
    ApplicationSettings file;
    file.fontSize = 20;
    ASSERT_TRUE(writeSettingsFile(file));
    MainWindow& w = makeWindow();
    int plainLabels = 0;
    for (const QLabel* label : w.findChildren<QLabel*>()) {
        if (label->window() != &w || label->testAttribute(Qt::WA_StyleSheet) ||
            label->parentWidget()->testAttribute(Qt::WA_StyleSheet)) {
            continue;
        }
        ++plainLabels;
        EXPECT_EQ(label->font().pixelSize(), 20) << label->objectName().toStdString();
    }
    EXPECT_GT(plainLabels, 0);
}

// The colours of a changed look reach every control of the operator window:
// the panels (frames that fill their background) take the panel colours, the
// rest, those under a style sheet and the panels' children included, the
// canvas colours. The style sheets the look sets again leave every font as
// it was.
TEST_F(PreferencesPanelTest, LookReachesEveryControlOfTheOperatorWindow) {
    MainWindow& w = makeWindow();
    // The fonts stay as they are.
    const QList<QWidget*> widgets = w.findChildren<QWidget*>();
    std::vector<int> fontsBefore;
    for (const QWidget* widget : widgets) fontsBefore.push_back(widget->font().pixelSize());
    for (const int skin : {1, 2, 0}) {
        SCOPED_TRACE(skin);
        control<QComboBox>("skinSelector")->setCurrentIndex(skin);
        const OperatorPalette colors = w.appearance().palette();
        const QColor canvas = operatorQPalette(colors, false).color(QPalette::Window);
        const QColor panel = operatorQPalette(colors, true).color(QPalette::Window);
        ASSERT_NE(canvas, panel);
        for (const QWidget* widget : w.findChildren<QWidget*>()) {
            if (widget->window() != &w) continue;
            const auto* frame = qobject_cast<const QFrame*>(widget);
            const bool isPanel = frame != nullptr && frame->autoFillBackground();
            EXPECT_EQ(widget->palette().color(QPalette::Window), isPanel ? panel : canvas)
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
        for (qsizetype i = 0; i < widgets.size(); ++i) {
            EXPECT_EQ(widgets[i]->font().pixelSize(), fontsBefore[static_cast<std::size_t>(i)])
                << widgets[i]->metaObject()->className() << " "
                << widgets[i]->objectName().toStdString();
        }
    }
}

TEST_F(PreferencesPanelTest, CustomSkinStartsFromTheDefaultLookAndTakesCompleteColours) {
    ApplicationSettings file;
    file.theme = QStringLiteral("light");
    file.accent = QStringLiteral("teal");
    ASSERT_TRUE(writeSettingsFile(file));
    MainWindow& w = makeWindow();

    control<QComboBox>("skinSelector")->setCurrentIndex(3);
    EXPECT_EQ(status(), QStringLiteral("Operator skin set to custom."));
    const std::pair<const char*, const char*> seeded[] = {
        {"canvas", "#F4F6F9"}, {"surface", "#FFFFFF"},     {"raised", "#F9FAFC"},
        {"border", "#D8DEE8"}, {"textPrimary", "#18202A"}, {"textSecondary", "#5E6978"},
        {"accent", "#08776A"}};
    const QHash<QString, QString> stored = fileSettings().skin;
    for (const auto& [role, color] : seeded) {
        EXPECT_EQ(stored.value(QString::fromLatin1(role)), QString::fromLatin1(color)) << role;
    }
    EXPECT_EQ(control<QLineEdit>("customColorAccentBox")->text(), QStringLiteral("#08776A"));

    auto* accentBox = control<QLineEdit>("customColorAccentBox");
    w.setStatus(QStringLiteral("before"));
    accentBox->setText(QStringLiteral("#12ab"));
    EXPECT_EQ(status(), QStringLiteral("before"));
    EXPECT_EQ(accentInForce(), 0xFF08776Au);
    accentBox->setText(QStringLiteral("#12ab34"));
    EXPECT_EQ(status(), QStringLiteral("Custom operator skin updated."));
    EXPECT_EQ(accentInForce(), 0xFF12AB34u);
    EXPECT_EQ(fileSettings().skin.value(QStringLiteral("accent")), QStringLiteral("#12AB34"));
    // The box keeps what the operator typed.
    EXPECT_EQ(accentBox->text(), QStringLiteral("#12ab34"));
}

// A colour box holding no colour shows that it is not in force: framed in the look's danger
// colour, and said on the status line once the host is done with the box.
TEST_F(PreferencesPanelTest, AColourBoxHoldingNoColourSaysSo) {
    MainWindow& w = makeWindow();
    w.show();
    QApplication::setActiveWindow(&w);
    control<QComboBox>("skinSelector")->setCurrentIndex(3);
    EXPECT_EQ(status(), QStringLiteral("Operator skin set to custom."));
    w.openOperatorPanel(0);
    auto* box = control<QLineEdit>("customColorAccentBox");
    const OperatorColor before = accentInForce();
    const auto framed = [box] {
        const QImage picture = box->grab().toImage();
        return picture.pixelColor(0, picture.height() / 2) ==
               box->palette().color(QPalette::BrightText);
    };
    EXPECT_FALSE(framed());

    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("red"));
    EXPECT_TRUE(framed());
    EXPECT_EQ(accentInForce(), before);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(status(), QStringLiteral("Colours are #RRGGBB"));

    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("#12ab34"));
    EXPECT_FALSE(framed());
    EXPECT_EQ(accentInForce(), 0xFF12AB34u);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(status(), QStringLiteral("Custom operator skin updated."));
}

TEST_F(PreferencesPanelTest, AFailedStoreKeepsTheValueForTheSession) {
    MainWindow& w = makeWindow();
    // After the program's own saves, which would otherwise write over them.
    testing::settleWrites();
    // Neither store can be written: the settings file's place is a folder
    // and the local settings file is no store.
    std::filesystem::remove(settingsFile());
    std::filesystem::create_directories(settingsFile());
    writeFileBytes(dataFile("local-settings.json"), "not a store");

    control<QCheckBox>("proModeSwitch")->setChecked(false);
    EXPECT_EQ(status(),
              QStringLiteral("Pro mode changed for this session, but Jexo could not retain it."));
    EXPECT_FALSE(w.preferences().proMode);

    control<QComboBox>("accentSelector")->setCurrentIndex(1);
    EXPECT_EQ(status(),
              QStringLiteral("The accent changed for this session, but Jexo could not retain it."));
    EXPECT_EQ(accentInForce(), w.appearance().dark() ? 0xFF6554C5u : 0xFF5A46C8u);

    w.setStatus(QStringLiteral("before"));
    control<QSpinBox>("commonWordLimitBox")->setValue(150);
    EXPECT_EQ(status(), QStringLiteral("CommonCache setting changed for this session, but Jexo "
                                       "could not persist it."));
    EXPECT_EQ(w.preferences().commonFilenameWordLimit, 150u);
}

// A value kept in both stores is kept when either of them takes it; the
// failure is told only when neither does.
TEST_F(PreferencesPanelTest, AValueInBothStoresFailsOnlyWhenBothRefuse) {
    makeWindow();
    testing::settleWrites();
    struct Case {
        const char* name;
        bool settingsFileRefuses;
        bool localSettingsRefuse;
    };
    const Case cases[] = {
        {"neither refuses", false, false},
        {"the settings file refuses", true, false},
        {"the local settings refuse", false, true},
        {"both refuse", true, true},
    };
    auto* quitProtection = control<QCheckBox>("quitProtectionSwitch");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::settleWrites();
        std::filesystem::remove_all(settingsFile());
        std::filesystem::remove(dataFile("local-settings.json"));
        // The settings file's place is a folder; the local settings file is
        // no store.
        if (c.settingsFileRefuses) std::filesystem::create_directories(settingsFile());
        if (c.localSettingsRefuse) writeFileBytes(dataFile("local-settings.json"), "not a store");
        const bool on = !quitProtection->isChecked();
        quitProtection->setChecked(on);
        const QString kept = on ? QStringLiteral(
                                      "Quit protection enabled for Exit, Ctrl+Q, and "
                                      "window close.")
                                : QStringLiteral("Quit protection disabled.");
        EXPECT_EQ(status(), c.settingsFileRefuses && c.localSettingsRefuse
                                ? QStringLiteral("The quit protection setting changed for this "
                                                 "session, but Jexo could not retain it.")
                                : kept);
        EXPECT_EQ(window().preferences().quitProtectionEnabled, on);
    }
}

// A label with a font of its own is scaled from the size it had before the
// first walk: walking again with another base size starts from there, not
// from what the last walk left.
TEST_F(PreferencesPanelTest, FontWalkKeepsEachTextsOwnSize) {
    MainWindow& w = makeWindow();
    auto* heading = new QLabel(QStringLiteral("Heading"), w.centralWidget());
    QFont font = heading->font();
    font.setPixelSize(18);
    heading->setFont(font);
    auto* box = control<QSpinBox>("fontSizeBox");
    const std::pair<int, int> walks[] = {{12, 15}, {13, 17}, {12, 15}, {20, 26}};
    for (const auto& [base, expected] : walks) {
        SCOPED_TRACE(base);
        box->setValue(base);
        EXPECT_EQ(heading->font().pixelSize(), expected);
        EXPECT_EQ(control<QPushButton>("undoButton")->font().pixelSize(), base);
    }
}

TEST_F(PreferencesPanelTest, CommandButtonsKeepTheirNamesInEveryLabelMode) {
    MainWindow& w = makeWindow();
    auto* undo = control<QPushButton>("undoButton");
    for (int mode : {1, 0, 2}) {
        SCOPED_TRACE(mode);
        control<QComboBox>("commandLabelSelector")->setCurrentIndex(mode);
        EXPECT_EQ(undo->accessibleName(), QStringLiteral("Undo"));
        // Without an icon the label stays, so the button never goes blank.
        const bool iconOnly = mode == 1 && !undo->icon().isNull();
        EXPECT_EQ(undo->text(), iconOnly ? QString() : QStringLiteral("Undo"));
        if (mode == 0) {
            EXPECT_TRUE(undo->icon().isNull());
        }
    }
    EXPECT_EQ(w.preferences().commandLabelMode, QStringLiteral("both"));
}

TEST_F(PreferencesPanelTest, AChangedFileIsPutInForce) {
    MainWindow& w = makeWindow();
    w.remoteQueue().start();
    const std::uint16_t port = w.remoteQueue().boundPort();
    ASSERT_NE(port, 0);
    w.setStatus(QStringLiteral("before"));

    // An accent alone: re-coloured, shown and mirrored, the server left running.
    editOutside(R"({"version":1,"appearance":{"accent":"Teal"},"remote":{"port":8090}})", 10);
    EXPECT_EQ(w.preferences().accent, QStringLiteral("teal"));
    EXPECT_EQ(control<QComboBox>("accentSelector")->currentIndex(), 2);
    EXPECT_EQ(local("appearanceAccent"), LocalSettingValue(QStringLiteral("teal")));
    EXPECT_EQ(w.remoteQueue().boundPort(), port);
    EXPECT_EQ(status(), QStringLiteral("before"));
    EXPECT_FALSE(w.settings().applyInProgress());

    // Switches, font, labels and word limit follow the file.
    editOutside(R"({"version":1,"application":{"fontSize":20,"commandLabels":"icon",)"
                R"("diagnosticsEnabled":true},"playback":{"proMode":false},)"
                R"("search":{"commonFilenameWords":800},"remote":{"port":8090}})",
                20);
    EXPECT_FALSE(control<QCheckBox>("proModeSwitch")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("diagnosticsSwitch")->isChecked());
    EXPECT_EQ(control<QSpinBox>("fontSizeBox")->value(), 20);
    EXPECT_EQ(control<QComboBox>("commandLabelSelector")->currentIndex(), 1);
    EXPECT_EQ(control<QSpinBox>("commonWordLimitBox")->value(), 800);
    EXPECT_EQ(w.preferences().commonFilenameWordLimit, 800u);
    EXPECT_EQ(w.preferences().accent, QStringLiteral("blue"));

    // A new port restarts the server.
    editOutside(R"({"version":1,"remote":{"port":9100}})", 30);
    EXPECT_EQ(w.remoteQueue().port(), 9100);
    EXPECT_TRUE(w.remoteQueue().running());
    EXPECT_TRUE(status().startsWith(QStringLiteral("Remote queue server listening on")))
        << status().toStdString();
    // Switched off, it stops.
    editOutside(R"({"version":1,"remote":{"enabled":false,"port":9100}})", 40);
    EXPECT_FALSE(w.remoteQueue().running());
}

TEST_F(PreferencesPanelTest, AChangedMediaFolderWaitsForAnEmptyLibrary) {
    const std::string first = folderWithSongs("a", 2);
    const std::string second = folderWithSongs("b", 3);
    ApplicationSettings settings;
    settings.mediaFolder = first;
    ASSERT_TRUE(writeSettingsFile(settings));
    MainWindow& w = makeWindow();
    ASSERT_TRUE(testing::pumpUntil([&] { return w.session().model().songs().size() == 2; }));

    editOutside(R"({"version":1,"media":{"folder":")" + second + R"("}})", 10);
    EXPECT_EQ(status(), QStringLiteral("jexo.json changed; media folder will be loaded after the "
                                       "current event is clear."));
    EXPECT_EQ(w.session().mediaFolder(), first);
    EXPECT_FALSE(w.settings().applyInProgress());
}

}  // namespace
}  // namespace jexo::desktop
