// Long singer names, song titles and file names in the operator window: the
// window keeps its size with every button on it, texts are cut where they do
// not fit and show whole as tooltips, and no changed text or caption moves a
// button of the three columns.

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "platform/qt/remote/RemoteQueueController.h"
#include "platform/qt/system/ElidedWidgets.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using jexo::core::PlaybackStatus;

// The longest name a phone may send, of the widest letter.
const QString kPhoneName(512, QLatin1Char('W'));
// A name a phone sent in a hundred lines.
QString linesName() {
    QString name;
    for (int i = 0; i < 100; ++i) name += QStringLiteral("Line\n");
    return name.trimmed();
}
// The longest name the singer box takes, in words, as a host might paste it.
QString typedName() {
    QString name;
    while (name.size() + 9 <= 512) name += QStringLiteral("Wolfgang ");
    return name.trimmed();
}

// A file stem that makes a 246-byte file name with ".mp4": accented words in
// UTF-8, two bytes a letter for most of them.
std::string longStem() {
    std::string stem;
    while (stem.size() + 18 <= 242) stem += "Ünïcödé Wörd ";
    stem.resize(242, 'x');
    return stem;
}

// The tooltip `widget` shows when the pointer rests on `at`, as plain text;
// empty when it shows none.
QString tooltipAt(QWidget& widget, QPoint at) {
    // QToolTip::hideText only starts a timer: the tip of the last call would
    // still be up.
    for (QWidget* shown : QApplication::topLevelWidgets()) {
        if (shown->objectName() == QStringLiteral("qtooltip_label")) shown->hide();
    }
    QHelpEvent event(QEvent::ToolTip, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &event);
    if (!QToolTip::isVisible()) return {};
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return document.toPlainText();
}

class ElidedWidgetsTest : public testing::WindowTest {
  protected:
    // A shown window over a media folder of two songs, one of them with a
    // 246-byte file name, whose media opens when the test says so.
    MainWindow& shownWindow() {
        openMediaFile = [this](std::string, std::function<void(std::string)> done) {
            opens.push_back(std::move(done));
        };
        std::filesystem::create_directories(media());
        MainWindow& made = makeWindow();
        std::vector<jexo::core::Song> songs;
        for (const std::string& stem : {longStem(), std::string("Abba - Waterloo")}) {
            const std::string path = media() + "/" + stem + ".mp4";
            std::ofstream(path) << "video";
            songs.push_back({0, path, stem, "", "mp4", ""});
        }
        made.session().model().replaceLibrary(std::move(songs));
        made.session().setMediaFolder(media());
        made.library().refreshSnapshot();
        made.refreshMediaFolderSummary();
        made.settings().setDoubleClickRequiredForPlayStop(false);
        made.show();
        pump();
        return made;
    }
    std::uint32_t songId(std::string_view title) {
        for (const jexo::core::Song& song : window().session().model().songs()) {
            if (song.title == title) return song.id;
        }
        return 0;
    }
    std::uint32_t singerId(const QString& name) {
        for (const jexo::core::Singer& singer : window().session().model().singers()) {
            if (QString::fromStdString(singer.name) == name) return singer.id;
        }
        return 0;
    }
    void addSingerAsTheHostTypesIt(const QString& name) {
        control<QLineEdit>("singerNameTextBox")->setText(name);
        control<QPushButton>("addSingerButton")->click();
        pump();
    }
    void startAndOpen() {
        window().playback().startStop();
        ASSERT_FALSE(opens.empty());
        opens.back()({});
        pump();
        ASSERT_EQ(window().session().model().playbackStatus(), PlaybackStatus::Playing);
    }
    static void pump() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    // Every shown button, by object name, where it lies in the window.
    std::map<QString, QRect> buttonPlaces() {
        std::map<QString, QRect> places;
        for (QPushButton* button : window().findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(&window())) continue;
            places[button->objectName()] =
                QRect(button->mapTo(&window(), QPoint(0, 0)), button->size());
        }
        return places;
    }
    // The shown buttons that lie even partly outside the window.
    std::vector<QString> buttonsOffWindow() {
        std::vector<QString> off;
        for (const auto& [name, place] : buttonPlaces()) {
            if (!window().rect().contains(place)) off.push_back(name);
        }
        return off;
    }

    std::vector<std::function<void(std::string)>> opens;
};

TEST_F(ElidedWidgetsTest, LongNamesAndFileNamesKeepTheWindowAndEveryButtonOnScreen) {
    MainWindow& w = shownWindow();
    const QSize size = w.size();
    ASSERT_EQ(size, QSize(1280, 800));
    const QString title = QString::fromStdString(longStem());
    ASSERT_EQ(w.remoteQueue().acceptQueueRequest(kPhoneName, songId("Abba - Waterloo")).code,
              QStringLiteral("queued"));
    addSingerAsTheHostTypesIt(typedName());
    addSingerAsTheHostTypesIt(QStringLiteral("Ann"));
    w.remoteQueue().acceptQueueRequest(kPhoneName, songId(longStem()));
    // Waterloo is sung and stopped; the long file name is on stage.
    startAndOpen();
    window().playback().startStop();
    startAndOpen();
    ASSERT_EQ(w.session().model().history().size(), 1u);
    w.remoteQueue().acceptQueueRequest(linesName(), songId("Abba - Waterloo"));
    w.setStatus(QStringLiteral("Filler playing: ") + title + QStringLiteral(".mp3"));
    w.lists().selectSinger(singerId(linesName()));
    pump();

    const struct {
        const char* name;
        std::function<void()> show;
    } views[] = {
        {"queue and now playing", [] {}},
        {"history",
         [&] {
             control<QTabWidget>("singerTabView")->setCurrentWidget(control<QWidget>("historyTab"));
         }},
        {"remote request log", [&] { w.openSecondaryOverlay(); }},
        {"media settings",
         [&] {
             w.closeOpenOverlay();
             w.openOperatorPanel(1);
         }},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        view.show();
        pump();
        EXPECT_EQ(w.width(), size.width());
        EXPECT_EQ(w.height(), size.height());
        EXPECT_LE(w.minimumSizeHint().width(), size.width());
        EXPECT_EQ(buttonsOffWindow(), std::vector<QString>{});
    }
    w.closeOpenOverlay();

    // What is cut shows whole where the pointer rests; what fits shows no tip.
    ElidedLabel& singer = *control<ElidedLabel>("upNextSingerText");
    EXPECT_EQ(singer.text(), kPhoneName);
    EXPECT_TRUE(singer.shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(tooltipAt(singer, {2, 2}), kPhoneName);
    EXPECT_EQ(control<QLabel>("upNextSongText")->text(), title);
    EXPECT_EQ(tooltipAt(*control<QLabel>("upNextSongText"), {2, 2}), title);

    QListWidget& rotation = *control<QListWidget>("rotationList");
    ASSERT_EQ(rotation.count(), 4);
    for (int row = 0; row < rotation.count(); ++row) {
        SCOPED_TRACE(row);
        QListWidgetItem& item = *rotation.item(row);
        const QRect place = rotation.visualItemRect(&item);
        EXPECT_LE(place.width(), rotation.viewport()->width());
        const bool fits = item.text() == QStringLiteral("Ann \u00b7 0 songs");
        EXPECT_EQ(tooltipAt(*rotation.viewport(), place.center()), fits ? QString() : item.text());
    }
    w.lists().selectSinger(singerId(QStringLiteral("Ann")));
    EXPECT_EQ(control<QLabel>("selectedSingerHeader")->text(), QStringLiteral("Ann"));
    EXPECT_EQ(tooltipAt(*control<QLabel>("selectedSingerHeader"), {2, 2}), QString());
}

TEST_F(ElidedWidgetsTest, ChangedTextsAndCaptionsMoveNoButton) {
    MainWindow& w = shownWindow();
    ASSERT_EQ(
        w.remoteQueue().acceptQueueRequest(QStringLiteral("Ann"), songId("Abba - Waterloo")).code,
        QStringLiteral("queued"));
    pump();
    const std::map<QString, QRect> before = buttonPlaces();
    QPushButton& undo = *control<QPushButton>("undoActionButton");
    QPushButton& redo = *control<QPushButton>("redoActionButton");
    const auto moveAnnsSongToBob = [&] {
        jexo::core::OperationRequest move;
        move.operation = "move_queued_entry_to_singer_before";
        move.parameters["queueEntryId"] = std::to_string(w.session().model().queue()[0].id);
        move.parameters["singerId"] = std::to_string(w.session().model().singers()[1].id);
        w.session().runJsonOperation(move);
    };
    const struct {
        const char* name;
        std::function<void()> change;
        const char* undoCaption;
        const char* redoCaption;
    } changes[] = {
        {"an undo caption", [&] { addSingerAsTheHostTypesIt(QStringLiteral("Bob")); },
         "Undo add singer", "Redo"},
        {"a redo caption", [&] { undo.click(); }, "Undo", "Redo add singer"},
        {"both captions back", [&] { redo.click(); }, "Undo add singer", "Redo"},
        {"a long undo caption", moveAnnsSongToBob, "Undo move queued entry to singer before",
         "Redo"},
        {"START AGAIN",
         [&] {
             w.settings().setDoubleClickRequiredForPlayStop(true);
             w.playback().startStop();
         },
         "Undo move queued entry to singer before", "Redo"},
        {"a phone's long name",
         [&] { w.remoteQueue().acceptQueueRequest(kPhoneName, songId(longStem())); }, "Undo",
         "Redo"},
        {"a long status", [&] { w.setStatus(kPhoneName); }, "Undo", "Redo"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.change();
        pump();
        EXPECT_EQ(undo.text(), QString::fromLatin1(c.undoCaption));
        EXPECT_EQ(redo.text(), QString::fromLatin1(c.redoCaption));
        std::vector<QString> moved;
        const std::map<QString, QRect> after = buttonPlaces();
        for (const auto& [name, place] : before) {
            const auto now = after.find(name);
            if (now == after.end() || now->second != place) moved.push_back(name);
        }
        EXPECT_EQ(moved, std::vector<QString>{});
    }
    EXPECT_EQ(control<QPushButton>("startStopButton")->text(), QStringLiteral("START AGAIN"));
}

// A row cut before the end it keeps: whole when it fits, its start cut first,
// and left to the view's own cut when even the end does not fit.
TEST(ElidedKeepingEndTest, CutsBeforeTheEnd) {
    const QFontMetrics metrics(QApplication::font());
    const QString row = QStringLiteral(
        "1. Stra\u00DFe Nach Hause \u2014 Winter Rose \u00B7 MP3 \u00B7 CDG \u00B7 0:40");
    const QString end = QStringLiteral(" \u00B7 MP3 \u00B7 CDG \u00B7 0:40");
    // The narrowest room the row fits in as the view measures it, which the
    // rounded width can miss by a fraction of a pixel.
    int whole = metrics.horizontalAdvance(row) - 1;
    while (metrics.elidedText(row, Qt::ElideRight, whole) != row) ++whole;
    const int endWidth = metrics.horizontalAdvance(end);
    const int ellipsis = metrics.horizontalAdvance(QChar(0x2026));
    EXPECT_EQ(elidedKeepingEnd(row, end.size(), metrics, whole), row);
    EXPECT_EQ(elidedKeepingEnd(row, 0, metrics, whole / 2), row) << "nothing kept";
    for (const int room : {whole - 1, whole / 2, endWidth + ellipsis + 2}) {
        SCOPED_TRACE(room);
        const QString shown = elidedKeepingEnd(row, end.size(), metrics, room);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026) + end)) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), room);
    }
    EXPECT_TRUE(elidedKeepingEnd(row, end.size(), metrics, whole / 2).startsWith(u"1. Stra"));
    EXPECT_EQ(elidedKeepingEnd(row, end.size(), metrics, endWidth), row) << "too narrow";
}

// At every width and size a cut row is cut once: the view's own cut leaves
// what it is given whole, and a part cut to nothing goes with its separator
// ("1. My Way Or The High\u2026 \u2026 \u00B7 MP3" was a row at size 12).
TEST(ElidedKeepingEndTest, CutsARowOnceAndLeavesNoEmptyPart) {
    const QString row = QStringLiteral(
        "1. My Way Or The Highway \u2014 Limp Bizkit \u00B7 MP3 \u00B7 CDG \u00B7 0:09");
    const QString end = QStringLiteral(" \u00B7 MP3 \u00B7 CDG \u00B7 0:09");
    for (const int pixels : {12, 14, 20}) {
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        for (int room = metrics.horizontalAdvance(end); room <= metrics.horizontalAdvance(row) + 2;
             ++room) {
            const QString shown = elidedKeepingEnd(row, end.size(), metrics, room);
            if (shown == row) continue;
            SCOPED_TRACE(std::to_string(pixels) + " px in " + std::to_string(room) + ": " +
                         shown.toStdString());
            EXPECT_EQ(metrics.elidedText(shown, Qt::ElideMiddle, room), shown);
            EXPECT_EQ(shown.count(QChar(0x2026)), 1);
            EXPECT_TRUE(shown.endsWith(QChar(0x2026) + end));
            for (const char16_t before : {u' ', u'\u2014', u'\u00B7'}) {
                EXPECT_FALSE(shown.contains(QString(QChar(before)) + QChar(0x2026)));
            }
        }
    }
}

// What a widget has painted since it was watched.
class PaintWatch : public QObject {
  public:
    QRegion painted;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return QObject::eventFilter(watched, event);
    }
};

// The pixels of `panel` as drawn, and as Qt draws them under the list's
// style sheet, with the list and its rows taken for transparent.
std::pair<QImage, QImage> drawnAndAsTheSheetDrawsIt(QWidget& panel, QListWidget& list) {
    const QImage drawn = panel.grab().toImage();
    const bool opaque = list.testAttribute(Qt::WA_OpaquePaintEvent);
    const bool filled = list.viewport()->autoFillBackground();
    list.setAttribute(Qt::WA_OpaquePaintEvent, false);
    list.viewport()->setAutoFillBackground(false);
    const QImage sheets = panel.grab().toImage();
    list.setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    list.viewport()->setAutoFillBackground(filled);
    return {drawn, sheets};
}

TEST(ElidedListWidgetTest, AnOpaqueBackgroundSparesThePanelBeneathTheListItsPixelsUnchanged) {
    // The look's rule for item views, with an opaque and a translucent colour.
    const struct {
        const char* sheet;
        bool panelBeneathRepainted;
    } cases[] = {
        {"QAbstractItemView { background-color: #ffffff; }", false},
        {"QAbstractItemView { background-color: #80ffffff; }", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        QGroupBox panel(QStringLiteral("Rotation"));
        auto* list = new ElidedListWidget;
        for (int row = 0; row < 100; ++row) list->addItem(QStringLiteral("Singer %1").arg(row));
        (new QVBoxLayout(&panel))->addWidget(list);
        list->setStyleSheet(QString::fromLatin1(c.sheet));
        panel.resize(300, 400);
        panel.setAttribute(Qt::WA_DontShowOnScreen);
        panel.show();
        QApplication::processEvents();

        // A singer joins at the bottom of the rotation: the rows are laid
        // out and drawn again, and the scroll bar changes.
        PaintWatch watch;
        panel.installEventFilter(&watch);
        list->addItem(QStringLiteral("Singer 100"));
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_EQ(watch.painted.intersects(list->geometry()), c.panelBeneathRepainted);

        const auto [drawn, sheets] = drawnAndAsTheSheetDrawsIt(panel, *list);
        EXPECT_TRUE(drawn == sheets);
    }
}

TEST(ElidedListWidgetTest, TheScrollBarRepaintsOnlyWhenItsHandleChanges) {
    const struct {
        const char* name;
        int rows;
        bool atTheBottom;
        bool barRepainted;
    } cases[] = {
        // The handle is as short as it gets and stays at the top.
        {"long list", 500, false, false},
        // The handle shortens.
        {"short list", 30, false, true},
        // The handle moves up from the bottom.
        {"long list at its end", 500, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElidedListWidget list;
        for (int row = 0; row < c.rows; ++row) list.addItem(QStringLiteral("Singer %1").arg(row));
        list.resize(300, 400);
        list.setAttribute(Qt::WA_DontShowOnScreen);
        list.show();
        QApplication::processEvents();
        QScrollBar& bar = *list.verticalScrollBar();
        if (c.atTheBottom) bar.setValue(bar.maximum());
        QApplication::processEvents();

        PaintWatch watch;
        bar.installEventFilter(&watch);
        list.addItem(QStringLiteral("Singer %1").arg(c.rows));
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_EQ(!watch.painted.isEmpty(), c.barRepainted);
    }
}

TEST_F(ElidedWidgetsTest, TheRowsOfEveryLookShowTheirSheetsBackground) {
    MainWindow& w = shownWindow();
    ASSERT_EQ(
        w.remoteQueue().acceptQueueRequest(QStringLiteral("Ann"), songId("Abba - Waterloo")).code,
        QStringLiteral("queued"));
    for (int i = 0; i < 40; ++i) w.session().model().addSinger("Singer " + std::to_string(i));
    w.lists().refreshAll();
    pump();
    QWidget& panel = *control<QWidget>("rotationPanel");
    auto& list = *control<QListWidget>("rotationList");
    for (const int theme : {1, 2}) {
        for (const int skin : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(theme) + " " + std::to_string(skin));
            control<QComboBox>("themeSelector")->setCurrentIndex(theme);
            control<QComboBox>("skinSelector")->setCurrentIndex(skin);
            pump();
            EXPECT_TRUE(list.testAttribute(Qt::WA_OpaquePaintEvent));
            EXPECT_TRUE(list.viewport()->autoFillBackground());
            const auto [drawn, sheets] = drawnAndAsTheSheetDrawsIt(panel, list);
            EXPECT_TRUE(drawn == sheets);
        }
    }
}

// Rows drawn from their kept pixels look as rows drawn afresh, in the plain
// look and under a sheet, with and without alternating colours, and show
// each change of a row's text, of the selection and of the list's width.
TEST(ElidedListWidgetTest, KeptRowsLookAsRowsDrawnAfresh) {
    const struct {
        const char* sheet;
        bool alternating;
    } cases[] = {
        {"", false},
        {"", true},
        {"QAbstractItemView { background-color: #1d2330; color: #e8e8e8; }"
         "QAbstractItemView::item:selected { background: #2d6cdf; color: #ffffff; }",
         false},
        {"QAbstractItemView { background-color: #fafafa; alternate-background-color: #e0e6ee; }",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + (c.alternating ? " alternating" : ""));
        ElidedListWidget list;
        list.setStyleSheet(QString::fromLatin1(c.sheet));
        list.setAlternatingRowColors(c.alternating);
        list.setKeptRowEnd(
            [](QStringView row) { return row.endsWith(u" \u00B7 UP NEXT") ? 10 : 0; });
        for (int row = 0; row < 40; ++row) {
            list.addItem(QStringLiteral("%1. Dmitri \u00D8deg\u00E5rd the %1th \u00B7 ~6:00%2")
                             .arg(row)
                             .arg(row == 1 ? QStringLiteral(" \u00B7 UP NEXT") : QString()));
        }
        list.resize(260, 300);
        list.setAttribute(Qt::WA_DontShowOnScreen);
        list.show();
        list.setCurrentRow(2);
        QApplication::processEvents();
        auto& rows = *static_cast<ElidedRowDelegate*>(list.itemDelegate());

        const auto compare = [&](const char* after) {
            SCOPED_TRACE(after);
            rows.setKeepsDrawnRows(false);
            const QImage afresh = list.viewport()->grab().toImage();
            rows.setKeepsDrawnRows(true);
            EXPECT_EQ(list.viewport()->grab().toImage(), afresh);
            EXPECT_GT(rows.keptRowCount(), 5);
        };
        list.viewport()->grab();
        compare("drawn again");
        // Each change below must show, though the rows were kept before it.
        list.item(3)->setText(QStringLiteral("3. Changed \u00B7 ~9:00"));
        compare("a row's text changed");
        list.setCurrentRow(5);
        compare("another row selected");
        list.resize(200, 300);
        QApplication::processEvents();
        compare("narrower");
        // Rules for the rows alone, which reach neither the palette nor the font.
        list.setStyleSheet(QString::fromLatin1(c.sheet) +
                           QStringLiteral("QAbstractItemView::item { color: #c0392b; }"));
        QApplication::processEvents();
        compare("the sheet's rules for the rows changed");
        QWidget parent;
        list.setParent(&parent);
        list.setStyleSheet(QString::fromLatin1(c.sheet));
        list.show();
        parent.setAttribute(Qt::WA_DontShowOnScreen);
        parent.show();
        parent.setStyleSheet(QStringLiteral("QAbstractItemView::item { color: #1e8449; }"));
        QApplication::processEvents();
        compare("an ancestor's sheet given");
        // The same style and, without a sheet of the list's own, the same palette.
        parent.setStyleSheet(QStringLiteral("QAbstractItemView::item { color: #6c3483; }"));
        QApplication::processEvents();
        compare("an ancestor's sheet changed");
        list.setParent(nullptr);
    }
}

}  // namespace
}  // namespace jexo::desktop
