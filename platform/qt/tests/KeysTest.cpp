// The keyboard: shortcut texts and their canonical forms, the shortcut boxes, and real key
// presses on the operator window for the fixed keys, the shortcuts, the list keys and
// type-to-search.

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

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

    // A whole shortcut pasted into its box is made canonical, stored and in force.
    QLineEdit& box = *control<QLineEdit>("shortcutOpenLibraryBox");
    EXPECT_EQ(box.text(), QStringLiteral("Ctrl+L"));
    box.setText(QStringLiteral("alt + shift + k"));
    EXPECT_EQ(box.text(), QStringLiteral("Shift+Alt+K"));
    QString stored;
    ASSERT_TRUE(readDurableString(QStringLiteral("shortcutOpenLibrary"), stored));
    EXPECT_EQ(stored, QStringLiteral("Shift+Alt+K"));
    ASSERT_TRUE(readDurableString(QStringLiteral("shortcutCloseOverlay"), stored));
    EXPECT_EQ(stored, QStringLiteral("Esc"));
    press(Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shown("libraryOverlay"));
    press(Qt::Key_Escape);

    // A text that does not parse becomes the default at once.
    box.setText(QStringLiteral("K"));
    EXPECT_EQ(box.text(), QStringLiteral("Ctrl+L"));

    // An edit of the settings file outside the program counts at the next key.
    ASSERT_TRUE(writeDurableStrings({{QStringLiteral("shortcutCloseOverlay"), "Ctrl+F2"}}));
    window().openLibraryOverlay();
    press(Qt::Key_Escape);
    EXPECT_TRUE(shown("libraryOverlay"));
    press(Qt::Key_F2, Qt::ControlModifier);
    EXPECT_FALSE(shown("libraryOverlay"));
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
    // Tab is taken even while the operator types a singer's name.
    QLineEdit& name = *control<QLineEdit>("singerNameTextBox");
    name.setFocus();
    QTest::keyClick(&name, Qt::Key_Tab);
    EXPECT_EQ(rotation(), "B A");
    QTest::keyClick(&name, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(rotation(), "A B");

    selectQueued("A2");
    press(Qt::Key_Up);
    EXPECT_EQ(queue(), "A2 A1 B3");
    press(Qt::Key_Down);
    EXPECT_EQ(queue(), "A1 A2 B3");

    // Not while an overlay is open.
    window().openLibraryOverlay();
    press(Qt::Key_Tab);
    EXPECT_EQ(rotation(), "A B");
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
