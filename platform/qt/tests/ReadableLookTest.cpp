// The operator window as the host reads it in every look and font size. The
// colours are measured on the window as drawn, not taken from the palettes:
// a style sheet that sets a palette aside, or a rule that a form fixes, shows
// in the picture whatever put it there.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <map>
#include <string>
#include <vector>

#include "platform/qt/appearance/OperatorLook.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/system/ElidedWidgets.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

constexpr double kReadable = 4.5;
constexpr double kDistinct = 3.0;

// What an area of a picture shows: the colour most of it has (its background)
// and the colour that stands out most from that one (the core of its text).
struct Ink {
    OperatorColor background = 0;
    OperatorColor text = 0;
    double contrast() const { return contrastRatio(background, text); }
};

Ink inkOf(const QImage& picture, const QRect& area) {
    std::map<OperatorColor, int> counts;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[picture.pixel(x, y) | 0xFF000000u];
        }
    }
    Ink ink;
    int most = 0;
    for (const auto& [color, count] : counts) {
        if (count > most) {
            most = count;
            ink.background = color;
        }
    }
    double best = 0;
    for (const auto& [color, count] : counts) {
        const double ratio = contrastRatio(color, ink.background);
        if (ratio > best) {
            best = ratio;
            ink.text = color;
        }
    }
    return ink;
}

// Equal but for the rounding of a blend.
bool sameColor(OperatorColor a, OperatorColor b) {
    for (const int shift : {16, 8, 0}) {
        const int difference = static_cast<int>((a >> shift) & 0xFFu) - ((b >> shift) & 0xFFu);
        if (difference < -2 || difference > 2) return false;
    }
    return true;
}

std::string hex(OperatorColor color) { return colorToHexText(color).toStdString(); }

::testing::AssertionResult readable(const char* what, const Ink& ink) {
    if (ink.contrast() >= kReadable) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << hex(ink.text) << " on "
                                         << hex(ink.background) << " is " << ink.contrast() << ":1";
}

class ReadableLookTest : public testing::WindowTest {
  protected:
    // A shown 1280x800 window over three singers, the first with three
    // queued songs, the first singer and song selected.
    MainWindow& eventWindow() {
        MainWindow& w = makeWindow();
        jexo::core::EventModel& event = w.session().model();
        const char* const songs[][2] = {{"Queen", "Bohemian Rhapsody"},
                                        {"ABBA", "Dancing Queen"},
                                        {"Mara Quinn", "Caf\xC3\xA9 Noir"},
                                        {"Toto", "Africa"}};
        std::vector<std::uint32_t> ids;
        for (const auto& [artist, title] : songs) {
            const std::string path = media() + "/" + artist + " - " + title + ".mp4";
            ids.push_back(event.insertSong({0, path, title, artist, "mp4", ""}));
        }
        std::vector<std::uint32_t> singers;
        for (const char* name : {"Maya Okafor", "Jonas Lindqvist", "Priya Raman"}) {
            singers.push_back(event.addSinger(name));
        }
        for (const std::uint32_t song : {ids[2], ids[0], ids[1]}) {
            event.enqueueForSinger(song, singers[0]);
        }
        event.enqueueForSinger(ids[3], singers[1]);
        w.lists().refreshAll(singers[0]);
        w.lists().selectQueueEntry(event.queue().front().id);
        w.resize(1280, 800);
        w.show();
        pump();
        return w;
    }
    static void pump() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void select(const char* selector, int index) {
        control<QComboBox>(selector)->setCurrentIndex(index);
        pump();
    }
    // The three kinds of row of a list with its first row selected.
    void expectReadableRows(QAbstractItemView& view) {
        SCOPED_TRACE(view.objectName().toStdString());
        const QAbstractItemModel& rows = *view.model();
        ASSERT_GE(rows.rowCount(), 3);
        ASSERT_TRUE(view.selectionModel()->isRowSelected(0, QModelIndex()));
        const QImage picture = window().grab().toImage();
        const auto row = [&](int r) {
            return inWindow(*view.viewport(),
                            view.visualRect(rows.index(r, 0))
                                .united(view.visualRect(rows.index(r, rows.columnCount() - 1))));
        };
        const Ink selected = inkOf(picture, row(0));
        const Ink alternate = inkOf(picture, row(1));
        const Ink plain = inkOf(picture, row(2));
        EXPECT_TRUE(readable("selected row", selected));
        EXPECT_TRUE(readable("alternate row", alternate));
        EXPECT_TRUE(readable("row", plain));
        EXPECT_NE(alternate.background, plain.background) << "alternate rows show";
        EXPECT_NE(selected.background, alternate.background) << "the selection shows";
        EXPECT_NE(selected.background, plain.background) << "the selection shows";
    }
    // Where `area` of `widget` lies in the window's picture.
    QRect inWindow(const QWidget& widget, const QRect& area) {
        return area.translated(widget.mapTo(&window(), QPoint(0, 0)));
    }
    // What the window shows of `widget`, `inset` pixels inside its edges.
    Ink inkOfWidget(QWidget& widget, int inset) {
        return inkOf(window().grab().toImage(),
                     inWindow(widget, widget.rect().adjusted(inset, inset, -inset, -inset)));
    }
};

// Every skin in light and dark, an accent of the default skin and a custom
// skin with an accent of its own: body text, the rows of the lists (plain,
// alternate, selected), a disabled button, and START enabled and disabled.
TEST_F(ReadableLookTest, EveryLookKeepsItsTextsReadable) {
    MainWindow& w = eventWindow();
    struct Case {
        const char* name;
        int theme;  // 1 light, 2 dark
        int skin;   // 0 default, 1 midnight, 2 stage, 3 custom
        int accent;
    };
    const Case cases[] = {
        {"default light", 1, 0, 0}, {"default dark", 2, 0, 0}, {"teal light", 1, 0, 2},
        {"teal dark", 2, 0, 2},     {"indigo dark", 2, 0, 1},  {"midnight light", 1, 1, 0},
        {"midnight dark", 2, 1, 0}, {"stage light", 1, 2, 0},  {"stage dark", 2, 2, 0},
        {"custom light", 1, 3, 0},  {"custom dark", 2, 3, 0},
    };
    auto& start = *control<QPushButton>("startStopButton");
    ASSERT_TRUE(start.isEnabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select("themeSelector", c.theme);
        select("accentSelector", c.accent);
        select("skinSelector", c.skin);
        if (c.skin == 3) {
            control<QLineEdit>("customColorAccentBox")->setText(QStringLiteral("#C2410C"));
            pump();
        }
        const OperatorPalette palette = w.appearance().palette();

        EXPECT_TRUE(readable("body text", inkOfWidget(*control<QLabel>("volumeCaption"), 0)));
        expectReadableRows(*control<QListWidget>("rotationList"));
        expectReadableRows(*control<QListWidget>("queueList"));
        // The selection follows the look: the accent's, not a fixed blue.
        const QListWidget& rotationList = *control<QListWidget>("rotationList");
        const Ink selected = inkOf(
            w.grab().toImage(),
            inWindow(*rotationList.viewport(), rotationList.visualItemRect(rotationList.item(0))));
        const OperatorColor accentRow =
            compositeOver(palette[PaletteEntry::Selection], palette[PaletteEntry::Surface]);
        EXPECT_TRUE(sameColor(selected.background, accentRow))
            << hex(selected.background) << " for " << hex(accentRow);

        auto& undo = *control<QPushButton>("undoActionButton");
        ASSERT_FALSE(undo.isEnabled());
        EXPECT_TRUE(readable("disabled text", inkOfWidget(undo, 3)));

        const Ink enabled = inkOfWidget(start, 4);
        EXPECT_TRUE(readable("START", enabled));
        start.setEnabled(false);
        const Ink disabled = inkOfWidget(start, 4);
        start.setEnabled(true);
        EXPECT_TRUE(readable("START disabled", disabled));
        EXPECT_GE(std::max(contrastRatio(enabled.background, disabled.background),
                           contrastRatio(enabled.text, disabled.text)),
                  kDistinct)
            << "START enabled " << hex(enabled.text) << " on " << hex(enabled.background)
            << ", disabled " << hex(disabled.text) << " on " << hex(disabled.background);
    }
}

TEST_F(ReadableLookTest, LibraryResultsFollowTheLook) {
    MainWindow& w = eventWindow();
    std::vector<SearchResultRow> rows;
    for (const jexo::core::Song& song : w.session().model().songs()) {
        rows.push_back({song.id, song.title, song.artist, ""});
    }
    w.library().renderSearchResults(rows);
    w.openLibraryOverlay();
    auto& results = *control<QTableView>("libraryResultsList");
    results.setCurrentIndex(results.model()->index(0, 0));
    for (const int theme : {1, 2}) {
        SCOPED_TRACE(theme);
        select("themeSelector", theme);
        pump();
        expectReadableRows(results);
    }
}

// At every size a host may choose, in the window's first size, the texts
// keep their ranks and the headlines show whole.
TEST_F(ReadableLookTest, EveryFontSizeKeepsTheRanksAndTheHeadlinesWhole) {
    eventWindow();
    const auto pixels = [this](const char* name) {
        return control<QWidget>(name)->font().pixelSize();
    };
    auto& start = *control<QPushButton>("startStopButton");
    auto& singer = *control<ElidedLabel>("upNextSingerText");
    auto& song = *control<ElidedLabel>("upNextSongText");
    auto& queue = *control<QListWidget>("queueList");
    for (const int size : {12, 14, 16, 20}) {
        SCOPED_TRACE(size);
        control<QSpinBox>("fontSizeBox")->setValue(size);
        pump();
        window().openOperatorPanel(0);
        pump();
        EXPECT_GT(pixels("operatorPanelTitle"), pixels("startStopButton"));
        window().closeOpenOverlay();
        pump();
        EXPECT_EQ(pixels("startStopButton"), pixels("upNextSingerText"));
        EXPECT_GT(pixels("startStopButton"), pixels("pausePlaybackButton"));
        EXPECT_EQ(pixels("pausePlaybackButton"), size);
        EXPECT_EQ(pixels("upNextSongText"), size);
        EXPECT_GT(pixels("upNextSongText"), pixels("upNextBadgeText"));

        const QFontMetrics startText(start.font());
        // The button's own padding: 16 pixels a side.
        EXPECT_LE(startText.horizontalAdvance(start.text()) + 32, start.width()) << "START";
        EXPECT_EQ(singer.shownText(), singer.text());
        EXPECT_EQ(song.shownText(), song.text());

        // A queue row keeps at least its title and its duration.
        const QString row = queue.item(0)->text();
        const QString shown =
            QFontMetrics(queue.font())
                .elidedText(row, Qt::ElideMiddle, queue.visualItemRect(queue.item(0)).width() - 16);
        EXPECT_TRUE(shown.contains(QStringLiteral("1. Caf\u00E9 Noir"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(row.section(QStringLiteral(" \u00B7 "), -1)))
            << shown.toStdString();
    }
}

// What a screen reader says of each control a host uses: its own name, not
// the title of the group it sits in.
TEST_F(ReadableLookTest, EveryControlHasANameOfItsOwn) {
    MainWindow& w = eventWindow();
    // The overlays built on their first opening.
    w.timings().setEnabled(true);
    w.openDiagnosticsOverlay();
    w.closeOpenOverlay();
    int named = 0;
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        const bool used =
            qobject_cast<QAbstractButton*>(widget) != nullptr ||
            qobject_cast<QLineEdit*>(widget) != nullptr ||
            qobject_cast<QComboBox*>(widget) != nullptr ||
            qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
            qobject_cast<QPlainTextEdit*>(widget) != nullptr ||
            (qobject_cast<QAbstractSlider*>(widget) != nullptr &&
             qobject_cast<QScrollBar*>(widget) == nullptr) ||
            (qobject_cast<QAbstractItemView*>(widget) != nullptr &&
             qobject_cast<QHeaderView*>(widget) == nullptr && widget->parent() != nullptr &&
             qobject_cast<QComboBox*>(widget->parent()) == nullptr);
        if (!used || widget->window() != &w || widget->objectName().isEmpty() ||
            widget->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        SCOPED_TRACE(widget->objectName().toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        const QString name = accessible->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty());
        for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (const auto* group = qobject_cast<QGroupBox*>(up)) {
                EXPECT_NE(name, group->title());
            }
        }
        ++named;
    }
    EXPECT_GT(named, 100);
    EXPECT_EQ(control<QLineEdit>("singerNameTextBox")->accessibleName(),
              QStringLiteral("Singer name"));
}

}  // namespace
}  // namespace jexo::desktop
