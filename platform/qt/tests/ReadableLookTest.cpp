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
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/qt/appearance/OperatorLook.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/system/ElidedWidgets.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

constexpr double kReadable = 4.5;
constexpr double kDistinct = 3.0;

// How a text reads: the colour under its glyphs and the glyphs' own colour.
struct Ink {
    OperatorColor background = 0;
    OperatorColor text = 0;
    // How many pixels the text covers.
    int glyphPixels = 0;
    double contrast() const { return contrastRatio(background, text); }
};

// The colour most of `area` of `picture` has.
OperatorColor mostOf(const QImage& picture, const QRect& area) {
    std::map<OperatorColor, int> counts;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[picture.pixel(x, y) | 0xFF000000u];
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto a, auto b) { return a.second < b.second; });
    return most == counts.end() ? 0 : most->first;
}

// The ink of the text in `area`, from two pictures of it: `with` the text and `without` it. The
// glyphs are the pixels that differ, so a border, a focus ring or an icon in the area, the same
// in both, counts for nothing. Their background is the colour most of them cover, and the text
// the glyph pixel that stands out most from it: a glyph's core, its edges being blends. A text
// that draws nothing reads as its background.
Ink textInk(const QImage& with, const QImage& without, const QRect& area) {
    std::map<OperatorColor, int> under;
    std::vector<OperatorColor> glyphs;
    const QRect inside = area.intersected(with.rect()).intersected(without.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const OperatorColor drawn = with.pixel(x, y) | 0xFF000000u;
            const OperatorColor bare = without.pixel(x, y) | 0xFF000000u;
            if (drawn == bare) continue;
            ++under[bare];
            glyphs.push_back(drawn);
        }
    }
    Ink ink;
    ink.glyphPixels = static_cast<int>(glyphs.size());
    ink.background = under.empty()
                         ? mostOf(without, inside)
                         : std::max_element(under.begin(), under.end(), [](auto a, auto b) {
                               return a.second < b.second;
                           })->first;
    ink.text = ink.background;
    for (const OperatorColor glyph : glyphs) {
        if (contrastRatio(glyph, ink.background) > ink.contrast()) ink.text = glyph;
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
    return ::testing::AssertionFailure()
           << what << ": " << hex(ink.text) << " on " << hex(ink.background) << " is "
           << ink.contrast() << ":1 over " << ink.glyphPixels << " glyph pixels";
}

// Takes a text away while it lives: a picture of the window without it shows what is under it.
class TextTakenAway {
  public:
    TextTakenAway(std::function<void()> takeAway, std::function<void()> putBack)
        : putBack_(std::move(putBack)) {
        takeAway();
    }
    ~TextTakenAway() { putBack_(); }
    TextTakenAway(const TextTakenAway&) = delete;
    TextTakenAway& operator=(const TextTakenAway&) = delete;

  private:
    std::function<void()> putBack_;
};

// Takes away a label's or a button's text. A button's icon would move into the text's place, so
// the button must have none.
template <typename Widget>
TextTakenAway takeTextOf(Widget& widget) {
    if constexpr (std::is_base_of_v<QAbstractButton, Widget>) {
        EXPECT_TRUE(widget.icon().isNull()) << widget.objectName().toStdString();
    }
    const QString text = widget.text();
    return TextTakenAway([&widget] { widget.setText(QString()); },
                         [&widget, text] { widget.setText(text); });
}

// Draws an item view's rows as the view's own rows, but without their texts.
class TextlessRows : public QStyledItemDelegate {
  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text.clear();
    }
};

TextTakenAway takeRowTextsOf(QAbstractItemView& view) {
    auto textless = std::make_shared<TextlessRows>();
    QAbstractItemDelegate* own = view.itemDelegate();
    return TextTakenAway([&view, textless] { view.setItemDelegate(textless.get()); },
                         [&view, own, textless] { view.setItemDelegate(own); });
}

// The measure reads a text's glyphs, not what surrounds them: a text drawn in nearly its
// background's colour is unreadable however strongly its frame stands out.
TEST(TextInkTest, ReadsTheGlyphsNotTheFrameAroundThem) {
    const struct {
        const char* color;
        bool readable;
    } cases[] = {{"#2E2E2E", false}, {"#F0F0F0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        QLabel label(QStringLiteral("Volume"));
        label.setStyleSheet(QStringLiteral("QLabel { color: %1; background: #282828; "
                                           "border: 2px solid #FFFFFF; }")
                                .arg(QString::fromLatin1(c.color)));
        label.resize(160, 40);
        const QImage with = label.grab().toImage();
        QImage without;
        {
            const TextTakenAway gone = takeTextOf(label);
            without = label.grab().toImage();
        }
        const Ink ink = textInk(with, without, with.rect());
        EXPECT_GT(ink.glyphPixels, 0);
        EXPECT_EQ(ink.background, 0xFF282828u) << hex(ink.background);
        EXPECT_EQ(ink.contrast() >= kReadable, c.readable) << hex(ink.text);
    }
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
        const QImage with = window().grab().toImage();
        QImage without;
        {
            const TextTakenAway gone = takeRowTextsOf(view);
            without = window().grab().toImage();
        }
        const auto row = [&](int r) {
            return inWindow(*view.viewport(),
                            view.visualRect(rows.index(r, 0))
                                .united(view.visualRect(rows.index(r, rows.columnCount() - 1))));
        };
        EXPECT_TRUE(readable("selected row", textInk(with, without, row(0))));
        EXPECT_TRUE(readable("alternate row", textInk(with, without, row(1))));
        EXPECT_TRUE(readable("row", textInk(with, without, row(2))));
        const OperatorColor selected = mostOf(without, row(0));
        const OperatorColor alternate = mostOf(without, row(1));
        const OperatorColor plain = mostOf(without, row(2));
        EXPECT_NE(alternate, plain) << "alternate rows show";
        EXPECT_NE(selected, alternate) << "the selection shows";
        EXPECT_NE(selected, plain) << "the selection shows";
    }
    // Where `area` of `widget` lies in the window's picture.
    QRect inWindow(const QWidget& widget, const QRect& area) {
        return area.translated(widget.mapTo(&window(), QPoint(0, 0)));
    }
    // The ink of the text a label or a button shows, measured over the whole widget.
    template <typename Widget>
    Ink inkOfText(Widget& widget) {
        const QRect area = inWindow(widget, widget.rect());
        const QImage with = window().grab(area).toImage();
        QImage without;
        {
            const TextTakenAway gone = takeTextOf(widget);
            without = window().grab(area).toImage();
        }
        return textInk(with, without, QRect(QPoint(0, 0), area.size()));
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

        EXPECT_TRUE(readable("body text", inkOfText(*control<QLabel>("volumeCaption"))));
        expectReadableRows(*control<QListWidget>("rotationList"));
        expectReadableRows(*control<QListWidget>("queueList"));
        // The selection follows the look: the accent's, not a fixed blue.
        const QListWidget& rotationList = *control<QListWidget>("rotationList");
        const OperatorColor selected = mostOf(
            w.grab().toImage(),
            inWindow(*rotationList.viewport(), rotationList.visualItemRect(rotationList.item(0))));
        const OperatorColor accentRow =
            compositeOver(palette[PaletteEntry::Selection], palette[PaletteEntry::Surface]);
        EXPECT_TRUE(sameColor(selected, accentRow)) << hex(selected) << " for " << hex(accentRow);

        auto& undo = *control<QPushButton>("undoActionButton");
        ASSERT_FALSE(undo.isEnabled());
        EXPECT_TRUE(readable("disabled text", inkOfText(undo)));

        const Ink enabled = inkOfText(start);
        EXPECT_TRUE(readable("START", enabled));
        start.setEnabled(false);
        const Ink disabled = inkOfText(start);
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
    std::map<QString, QString> names;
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
        names[widget->objectName()] = name;
    }
    // The controls a host reaches for during a night, each by the name it is known by.
    const std::pair<const char*, const char*> used[] = {
        {"startStopButton", "START"},
        {"pausePlaybackButton", "Pause"},
        {"nextPerformanceButton", "Next"},
        {"volumeSlider", "Music volume"},
        {"positionSlider", "Playback position"},
        {"singerNameTextBox", "Singer name"},
        {"addSingerButton", "Add singer"},
        {"rotationList", "Singers in rotation"},
        {"queueList", "Queue"},
        {"historyList", "History"},
        {"removeQueuedSongButton", "Remove"},
        {"openLibraryButton", "Library"},
        {"searchTextBox", "Search the library"},
        {"libraryResultsList", "Library results"},
        {"playNowButton", "Play now"},
        {"showAudienceButton", "Show audience"},
        {"openSecondaryOverlayButton", "Remote queue"},
        {"remoteRequestLogList", "Remote requests"},
        {"retryRemoteRequestButton", "Retry"},
        {"openPanelButton", "Settings"},
        {"fontSizeBox", "Font size"},
        {"shortcutPlayPauseBox", "START/STOP shortcut"},
        {"quitProtectionSwitch", "Ask before quitting"},
    };
    for (const auto& [objectName, name] : used) {
        const auto found = names.find(QString::fromLatin1(objectName));
        ASSERT_NE(found, names.end()) << objectName << " is not among the controls looked at";
        EXPECT_EQ(found->second, QString::fromUtf8(name)) << objectName;
    }
}

}  // namespace
}  // namespace jexo::desktop
