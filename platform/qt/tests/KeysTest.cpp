// The keyboard: shortcut texts and their canonical forms, the shortcut boxes, and real key
// presses on the operator window for the fixed keys, the shortcuts, the list keys and
// type-to-search.

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <string>

#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/keys/Shortcuts.h"
#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/tests/EventCommandFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::testsupport::ModelBuilder;

TEST(ShortcutTextTest, CanonicalFormsAndFallbacks) {
    const struct {
        const char* typed;
        const char* fallback;
        const char* shown;
    } cases[] = {
        {"ctrl + shift + a", "Ctrl+L", "Ctrl+Shift+A"},
        {"alt+SHIFT+control+x", "Ctrl+L", "Ctrl+Shift+Alt+X"},
        {"Alt+F5", "Ctrl+L", "Alt+F5"},
        {"ctrl+f12", "Ctrl+L", "Ctrl+F12"},
        {"ESCAPE", "Ctrl+L", "Esc"},
        {"esc", "Ctrl+L", "Esc"},
        {"Ctrl+A+B", "Ctrl+L", "Ctrl+B"},
        {"Ctrl+,", "Ctrl+L", "Ctrl+,"},
        {"ctrl+comma", "Ctrl+L", "Ctrl+,"},
        {"Ctrl+space", "Ctrl+L", "Ctrl+Space"},
        {"Ctrl+7", "Ctrl+L", "Ctrl+7"},
        {"", "Ctrl+Shift+D", "Ctrl+Shift+D"},
        // These fall back to the default.
        {"Shift+A", "Ctrl+L", "Ctrl+L"},
        {"F5", "Ctrl+L", "Ctrl+L"},
        {"K", "Ctrl+L", "Ctrl+L"},
        {"Ctrl+F13", "Ctrl+L", "Ctrl+L"},
        {"Ctrl+F0", "Ctrl+L", "Ctrl+L"},
        {"Ctrl+", "Ctrl+L", "Ctrl+L"},
        {"Ctrl++A", "Ctrl+L", "Ctrl+L"},
        {"Ctrl+Enter", "Ctrl+L", "Ctrl+L"},
        {"Ctrl", "Esc", "Esc"},
        // A default that does not parse gives nothing, not a second fallback.
        {"Shift+A", "F5", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const ShortcutSpec spec =
            normalizeShortcutText(QString::fromUtf8(c.typed), QString::fromUtf8(c.fallback));
        EXPECT_EQ(spec.displayText, QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(spec.valid, *c.shown != '\0') << c.typed;
    }
    const ShortcutSpec spec = normalizeShortcutText(QStringLiteral("shift+ctrl+alt+f"), {});
    EXPECT_EQ(spec.key, Qt::Key_F);
    EXPECT_TRUE(spec.ctrl && spec.shift && spec.alt);
    EXPECT_EQ(canonicalKeyToken(QStringLiteral("F 3")), Qt::Key_F3);
    EXPECT_EQ(shortcutTokenUpper(QStringLiteral(" \tesc\r\n")), QStringLiteral("ESC"));
}

class KeysTest : public testing::EventCommandTest {
  protected:
    MainWindow& shownWindowOver(jexo::core::EventModel model) {
        MainWindow& w = windowOver(std::move(model));
        w.show();
        QApplication::setActiveWindow(&w);
        return w;
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&window(), key, modifiers);
    }
    bool shown(const char* overlay) { return !control<QFrame>(overlay)->isHidden(); }
    QLineEdit& searchBox() { return *control<QLineEdit>("searchTextBox"); }
};

TEST_F(KeysTest, FixedKeysAndShortcutsByRealKeyPresses) {
    shownWindowOver(ModelBuilder().queue("A1 B2").build());
    press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(shown("operatorPanel"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(shown("operatorPanel"));

    press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(shown("libraryOverlay"));
    // Esc reaches the window from the search box, which has the focus now.
    QTest::keyClick(&searchBox(), Qt::Key_Escape);
    EXPECT_FALSE(shown("libraryOverlay"));

    // Not for other modifiers, nor with the Super key held.
    press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_L, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_FALSE(shown("libraryOverlay"));

    press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    // One display: the output stays where it is.
    EXPECT_EQ(status(), QStringLiteral("Audience display was not changed. It remains on a safe "
                                       "windowed fallback."));
    press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(status(),
              QStringLiteral("Enable diagnostics in Settings before opening diagnostics."));
    press(Qt::Key_Escape);

    // START/STOP: the first of two activations, also when a focused button would take the
    // Space for a press of its own.
    QPushButton& library = *control<QPushButton>("openLibraryButton");
    library.setFocus();
    QTest::keyClick(&library, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(window().playback().startStopLook().armed);
    EXPECT_FALSE(shown("libraryOverlay"));

    press(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(testing::pumpUntil([&] { return dialogs.openCount() == 1; }));
    EXPECT_EQ(dialogs.requests[0].title, QStringLiteral("Quit Jexo?"));
    dialogs.answer(ContentDialogResult::None);
}

TEST_F(KeysTest, MatchingOrderAndStoredShortcuts) {
    shownWindowOver(ModelBuilder().build());
    // The open-library shortcut is tried before the diagnostics one.
    ASSERT_TRUE(writeDurableStrings({{QStringLiteral("shortcutDiagnostics"), "Ctrl+L"}}));
    press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(shown("libraryOverlay"));
    press(Qt::Key_Escape);

    // A shortcut typed key by key into its box is read once the operator is done with the box:
    // made canonical, stored and in force.
    window().openOperatorPanel(4);
    QLineEdit& box = *control<QLineEdit>("shortcutOpenLibraryBox");
    EXPECT_EQ(box.text(), QStringLiteral("Ctrl+L"));
    box.setFocus();
    box.selectAll();
    QTest::keyClicks(&box, QStringLiteral("alt + shift + k"));
    EXPECT_EQ(box.text(), QStringLiteral("alt + shift + k"));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.text(), QStringLiteral("Shift+Alt+K"));
    QString stored;
    ASSERT_TRUE(readDurableString(QStringLiteral("shortcutOpenLibrary"), stored));
    EXPECT_EQ(stored, QStringLiteral("Shift+Alt+K"));
    ASSERT_TRUE(readDurableString(QStringLiteral("shortcutCloseOverlay"), stored));
    EXPECT_EQ(stored, QStringLiteral("Esc"));
    press(Qt::Key_Escape);
    press(Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shown("libraryOverlay"));
    press(Qt::Key_Escape);

    // A text that does not parse shows the default once the focus leaves the box.
    window().openOperatorPanel(4);
    box.setFocus();
    box.selectAll();
    QTest::keyClicks(&box, QStringLiteral("K"));
    control<QWidget>("shortcutPlayPauseBox")->setFocus();
    EXPECT_EQ(box.text(), QStringLiteral("Ctrl+L"));
    ASSERT_TRUE(readDurableString(QStringLiteral("shortcutOpenLibrary"), stored));
    EXPECT_EQ(stored, QStringLiteral("Ctrl+L"));
    press(Qt::Key_Escape);

    // An edit of the settings file outside the program counts at the next key.
    ASSERT_TRUE(writeDurableStrings({{QStringLiteral("shortcutCloseOverlay"), "Ctrl+F2"}}));
    window().openLibraryOverlay();
    press(Qt::Key_Escape);
    EXPECT_TRUE(shown("libraryOverlay"));
    press(Qt::Key_F2, Qt::ControlModifier);
    EXPECT_FALSE(shown("libraryOverlay"));
}

// A shortcut that another action holds, a fixed key's included, is refused with that action's
// name, as the box's own shortcut stays in force: neither action leaves the keyboard's reach.
TEST_F(KeysTest, AShortcutAnotherActionHoldsIsRefused) {
    shownWindowOver(ModelBuilder().queue("A1").build());
    window().openOperatorPanel(4);
    struct Case {
        const char* box;
        const char* key;
        const char* typed;
        const char* kept;
        QString message;
    };
    const Case cases[] = {
        {"shortcutAudienceShowBox", "shortcutAudienceShow", "ctrl + space", "Ctrl+Shift+A",
         QStringLiteral("Ctrl+Space is already the shortcut for START/STOP; Show audience keeps "
                        "Ctrl+Shift+A.")},
        {"shortcutOpenLibraryBox", "shortcutOpenLibrary", "escape", "Ctrl+L",
         QStringLiteral("Esc is already the shortcut for Close panel; Open library keeps "
                        "Ctrl+L.")},
        {"shortcutDiagnosticsBox", "shortcutDiagnostics", "Ctrl+Q", "Ctrl+Shift+D",
         QStringLiteral("Ctrl+Q is already the shortcut for Quit; Diagnostics keeps "
                        "Ctrl+Shift+D.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        window().setStatus(QStringLiteral("before"));
        QLineEdit& box = *control<QLineEdit>(c.box);
        box.setFocus();
        box.selectAll();
        QTest::keyClicks(&box, QString::fromUtf8(c.typed));
        QTest::keyClick(&box, Qt::Key_Return);
        EXPECT_EQ(box.text(), QString::fromUtf8(c.kept));
        EXPECT_EQ(status(), c.message);
        QString stored;
        if (readDurableString(QString::fromUtf8(c.key), stored)) {
            EXPECT_EQ(stored, QString::fromUtf8(c.kept));
        }
    }

    // A box changed while another one's editing ends (as a screen reader sets a text) is
    // looked at too.
    QLineEdit& show = *control<QLineEdit>("shortcutAudienceShowBox");
    show.setText(QStringLiteral("Ctrl+L"));
    QLineEdit& play = *control<QLineEdit>("shortcutPlayPauseBox");
    play.setFocus();
    QTest::keyClick(&play, Qt::Key_Return);
    EXPECT_EQ(show.text(), QStringLiteral("Ctrl+Shift+A"));
    EXPECT_EQ(status(), QStringLiteral("Ctrl+L is already the shortcut for Open library; Show "
                                       "audience keeps Ctrl+Shift+A."));

    // Leaving a box that holds its own shortcut is no new choice.
    window().setStatus(QStringLiteral("before"));
    control<QWidget>("shortcutAudienceShowBox")->setFocus();
    control<QWidget>("shortcutPlayPauseBox")->setFocus();
    EXPECT_EQ(status(), QStringLiteral("before"));

    // Both actions are still at hand.
    press(Qt::Key_Escape);
    EXPECT_FALSE(shown("operatorPanel"));
    press(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(window().playback().startStopLook().armed);
    press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(shown("libraryOverlay"));
}

TEST_F(KeysTest, EscWaitsForAnOpenDialog) {
    shownWindowOver(ModelBuilder().build());
    window().openLibraryOverlay();
    press(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(testing::pumpUntil([&] { return dialogs.openCount() == 1; }));
    QTest::keyClick(&searchBox(), Qt::Key_Escape);
    EXPECT_TRUE(shown("libraryOverlay"));
    dialogs.answer(ContentDialogResult::None);
    QTest::keyClick(&searchBox(), Qt::Key_Escape);
    EXPECT_FALSE(shown("libraryOverlay"));
}

TEST_F(KeysTest, ListKeysMoveSingersAndSongs) {
    shownWindowOver(ModelBuilder().queue("A1 A2 B3").build());
    selectSinger("A");
    // Tab moves the selected singer while the rotation list has the focus.
    QListWidget& rotationList = *control<QListWidget>("rotationList");
    rotationList.setFocus();
    QTest::keyClick(&rotationList, Qt::Key_Tab);
    EXPECT_EQ(rotation(), "B A");
    QTest::keyClick(&rotationList, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(rotation(), "A B");

    // Elsewhere Tab and Shift+Tab move the focus, out of the singer's name box too.
    QLineEdit& name = *control<QLineEdit>("singerNameTextBox");
    name.setFocus();
    QTest::keyClicks(&name, QStringLiteral("Dee"));
    QTest::keyClick(&name, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), &name);
    name.setFocus();
    QTest::keyClick(&name, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), &name);
    EXPECT_EQ(rotation(), "A B");
    EXPECT_EQ(name.text(), QStringLiteral("Dee"));

    selectQueued("A2");
    press(Qt::Key_Up);
    EXPECT_EQ(queue(), "A2 A1 B3");
    press(Qt::Key_Down);
    EXPECT_EQ(queue(), "A1 A2 B3");

    // Not while an overlay is open.
    window().openLibraryOverlay();
    rotationList.setFocus();
    QTest::keyClick(&rotationList, Qt::Key_Tab);
    EXPECT_EQ(rotation(), "A B");
}

TEST_F(KeysTest, EnterInTheNameBoxAddsTheSinger) {
    shownWindowOver(ModelBuilder().singers("A").build());
    QLineEdit& name = *control<QLineEdit>("singerNameTextBox");
    name.setFocus();
    QTest::keyClicks(&name, QStringLiteral("Dee"));
    QTest::keyClick(&name, Qt::Key_Return);
    EXPECT_EQ(rotation(), "A Dee");
    EXPECT_EQ(status(), QStringLiteral("Singer added to the rotation."));
    EXPECT_TRUE(name.text().isEmpty());
}

TEST_F(KeysTest, TypingALetterSearchesTheLibrary) {
    shownWindowOver(ModelBuilder().build());
    press(Qt::Key_K);
    EXPECT_FALSE(shown("libraryOverlay")) << "no singer is selected";

    destroyWindow();
    shownWindowOver(ModelBuilder().singers("A").build());
    selectSinger("A");
    press(Qt::Key_K);
    EXPECT_TRUE(shown("libraryOverlay"));
    EXPECT_EQ(searchBox().text(), QStringLiteral("k"));
    EXPECT_EQ(searchBox().cursorPosition(), 1);

    press(Qt::Key_Escape);
    press(Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(searchBox().text(), QStringLiteral("7"));
    press(Qt::Key_Escape);
    press(Qt::Key_K, Qt::ShiftModifier);
    EXPECT_EQ(searchBox().text(), QStringLiteral("K"));
}

// A list would take the letters for a search of its own rows: typed while a list has the focus
// they search the Library, the first opening it and the rest going on in its search box.
TEST_F(KeysTest, LettersTypedIntoAListSearchTheLibrary) {
    for (const char* list : {"rotationList", "queueList", "historyList"}) {
        SCOPED_TRACE(list);
        destroyWindow();
        shownWindowOver(ModelBuilder().queue("A1 B2").history("A3").build());
        selectSinger("A");
        control<QTabWidget>("singerTabView")->setCurrentIndex(list == std::string("historyList"));
        control<QWidget>(list)->setFocus();
        for (const char letter : std::string("midnight")) {
            QTest::keyClick(QApplication::focusWidget(), letter);
        }
        EXPECT_TRUE(shown("libraryOverlay"));
        EXPECT_EQ(searchBox().text(), QStringLiteral("midnight"));
    }
}

TEST_F(KeysTest, CtrlZUndoesAndCtrlShiftZOrCtrlYRedoOutsideTextBoxes) {
    shownWindowOver(ModelBuilder().queue("A1 A2").build());
    selectQueued("A2");
    control<QPushButton>("moveQueuedSongUpButton")->click();
    ASSERT_EQ(queue(), "A2 A1");
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* queue;
        const char* status;
    } presses[] = {
        {Qt::Key_Z, Qt::ControlModifier, "A1 A2", "Undid move song up."},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "A2 A1", "Redid move song up."},
        {Qt::Key_Z, Qt::ControlModifier, "A1 A2", "Undid move song up."},
        {Qt::Key_Y, Qt::ControlModifier, "A2 A1", "Redid move song up."},
    };
    for (const auto& p : presses) {
        press(p.key, p.modifiers);
        EXPECT_EQ(queue(), p.queue) << p.status;
        EXPECT_EQ(status(), QString::fromLatin1(p.status));
    }
    // A text box keeps them for its own text.
    QLineEdit& name = *control<QLineEdit>("singerNameTextBox");
    name.setFocus();
    QTest::keyClicks(&name, QStringLiteral("Dee"));
    QTest::keyClick(&name, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(queue(), "A2 A1");
    EXPECT_EQ(name.text(), QString());
}

TEST_F(KeysTest, EnterOnALibraryRowQueuesItForTheSelectedSinger) {
    shownWindowOver(ModelBuilder().songs("1 2").singers("A B").build());
    selectSinger("B");
    showLibraryResults("1 2", "2");
    QWidget& results = *control<QWidget>("libraryResultsList");
    results.setFocus();
    QTest::keyClick(&results, Qt::Key_Return);
    EXPECT_EQ(queue(), "B2");
    EXPECT_EQ(status(), QStringLiteral("Song added to the rotation."));
}

TEST_F(KeysTest, CtrlQQuitsFromTheAudienceWindowToo) {
    shownWindowOver(ModelBuilder().build());
    QWidget* audience = window().audienceWindow();
    ASSERT_NE(audience, nullptr);
    // Other keys are not the operator's there.
    QTest::keyClick(audience, Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(shown("libraryOverlay"));
    QTest::keyClick(audience, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(testing::pumpUntil([&] { return dialogs.openCount() == 1; }));
    EXPECT_EQ(dialogs.requests[0].title, QStringLiteral("Quit Jexo?"));
    dialogs.answer(ContentDialogResult::None);
}

TEST_F(KeysTest, BackspaceRemovesTheSelectedSongOnlyWhenAskedTo) {
    for (const bool on : {false, true}) {
        destroyWindow();
        ApplicationSettings settings;
        settings.backspaceDeletesQueueItem = on;
        ASSERT_TRUE(writeSettingsFile(settings));
        shownWindowOver(ModelBuilder().queue("A1 A2").build());
        selectQueued("A1");
        press(Qt::Key_Backspace);
        EXPECT_EQ(queue(), on ? "A2" : "A1 A2") << on;
        EXPECT_TRUE(dialogs.requests.empty());
    }
}

}  // namespace
}  // namespace jexo::desktop
