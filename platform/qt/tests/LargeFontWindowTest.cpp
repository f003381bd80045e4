// The operator window at the large font sizes a host picks on a small screen,
// in a 1280x800 window: the window keeps its size whatever tab or panel shows,
// a row keeps the end a host reads, captions and boxes show their texts whole,
// the dialogs read at the window's size, and no status message moves a
// command button.

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/qt/commands/RotationController.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/system/ElidedWidgets.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using testing::pumpUntil;

const QSize kSmallScreen(1280, 800);

class LargeFontWindowTest : public testing::WindowTest {
  protected:
    // A shown 1280x800 window at font size `fontSize` over an event: Dmitri,
    // up next, with two songs of long titles and artists (the first an MP3
    // with its lyrics), and Ana; Dmitri and his first song selected.
    MainWindow& shownWindow(int fontSize) {
        std::filesystem::create_directories(media());
        MainWindow& w = makeWindow();
        jexo::core::EventModel& event = w.session().model();
        const std::string stem = media() +
                                 "/Winter Rose Orchestra - Stra\xC3\x9F"
                                 "e Nach Hause";
        const std::uint32_t first =
            event.insertSong({0, stem + ".mp3",
                              "Stra\xC3\x9F"
                              "e Nach Hause (Extended Version)",
                              "Winter Rose Orchestra", "mp3", stem + ".cdg"});
        const std::uint32_t second =
            event.insertSong({0, media() + "/b.mp4", "Winter Rose (Acoustic Session)",
                              "The Long Night Collective", "mp4", ""});
        dmitri = event.addSinger(
            "Dmitri \xC3\x98"
            "deg\xC3\xA5rd-Lindqvist");
        event.addSinger("Ana");
        event.enqueueForSinger(first, dmitri);
        event.enqueueForSinger(second, dmitri);
        w.lists().refreshAll(dmitri);
        w.lists().selectQueueEntry(event.queue().front().id);
        w.resize(kSmallScreen);
        w.show();
        control<QSpinBox>("fontSizeBox")->setValue(fontSize);
        pump();
        return w;
    }
    static void pump() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // The dialog the window shows, once it shows one.
    QDialog* shownDialog() {
        QDialog* dialog = nullptr;
        pumpUntil([&] {
            for (QDialog* shown : window().findChildren<QDialog*>()) {
                if (shown->isVisible()) dialog = shown;
            }
            return dialog != nullptr;
        });
        return dialog;
    }

    std::uint32_t dmitri = 0;
};

// Whatever shows, the window stays 1280x800 with its status line in it: what
// does not fit scrolls.
TEST_F(LargeFontWindowTest, TheWindowKeepsItsSizeInEveryTabAndPanel) {
    struct View {
        const char* name;
        std::function<void(MainWindow&)> open;
    };
    const auto tab = [this](const char* tabs, int index) {
        return
            [this, tabs, index](MainWindow&) { control<QTabWidget>(tabs)->setCurrentIndex(index); };
    };
    std::vector<View> views = {
        {"filler tunes tab", tab("stageTabView", 1)},
        {"history tab", tab("singerTabView", 1)},
        {"library", [](MainWindow& w) { w.openLibraryOverlay(); }},
        {"remote queue", [](MainWindow& w) { w.openSecondaryOverlay(); }},
        {"diagnostics",
         [](MainWindow& w) {
             w.timings().setEnabled(true);
             w.openDiagnosticsOverlay();
         }},
    };
    for (int section = 0; section < kOperatorPanelSections; ++section) {
        views.push_back({"settings", [section](MainWindow& w) { w.openOperatorPanel(section); }});
    }
    MainWindow& w = shownWindow(20);
    auto& statusLine = *control<QWidget>("statusText");
    for (const int size : {20, 30}) {
        control<QSpinBox>("fontSizeBox")->setValue(size);
        for (std::size_t i = 0; i < views.size(); ++i) {
            SCOPED_TRACE(::testing::Message()
                         << "size " << size << ", " << views[i].name << " " << i);
            views[i].open(w);
            pump();
            EXPECT_EQ(w.size(), kSmallScreen);
            EXPECT_LE(statusLine.mapTo(&w, QPoint(0, statusLine.height())).y(),
                      kSmallScreen.height());
            w.closeOpenOverlay();
        }
    }
}

// A row too long for its list is cut in its title and artist, or the singer's
// name: the format, the lyrics mark, the duration, the count and the state
// stay whole.
TEST_F(LargeFontWindowTest, RowsKeepTheirEndsWhole) {
    shownWindow(20);
    auto& queue = *control<ElidedListWidget>("queueList");
    auto& rotation = *control<ElidedListWidget>("rotationList");
    const struct {
        ElidedListWidget* list;
        const char* start;
        const char* end;
    } rows[] = {
        {&queue,
         "1. Stra\xC3\x9F"
         "e",
         " \u00B7 MP3 \u00B7 CDG \u00B7 --:--"},
        {&rotation, "Dmitri", " \u00B7 2 songs \u00B7 ~6:00 \u00B7 UP NEXT"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list->objectName().toStdString());
        const QString whole = row.list->item(0)->text();
        const QString shown = row.list->shownText(0);
        ASSERT_NE(shown, whole) << "the row fits: nothing to see";
        EXPECT_TRUE(whole.endsWith(QString::fromUtf8(row.end))) << whole.toStdString();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(row.start))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026) + QString::fromUtf8(row.end)))
            << shown.toStdString();
    }
}

// The queue tab's undo caption and the marquee's singer count show their
// texts whole; a caption too long even so gives way to "Undo", its whole text
// staying its accessible name.
TEST_F(LargeFontWindowTest, CaptionsAndBoxesShowTheirTextsWhole) {
    MainWindow& w = shownWindow(20);
    w.commands().rotation().markSingerAway();
    w.commands().rotation().returnSingerToRotation();
    pump();
    auto& undo = *control<ElidedPushButton>("undoActionButton");
    ASSERT_EQ(undo.text(), QStringLiteral("Undo return singer to rotation"));
    EXPECT_EQ(undo.shownText(), undo.text());
    // Where even a row of its own is too narrow, "Undo" stands for the
    // caption.
    jexo::core::OperationRequest move;
    move.operation = "move_queued_entry_to_singer_before";
    move.parameters["queueEntryId"] = std::to_string(w.session().model().queue()[0].id);
    move.parameters["singerId"] = std::to_string(w.session().model().singers()[1].id);
    w.session().runJsonOperation(move);
    pump();
    const QString longer = QStringLiteral("Undo move queued entry to singer before");
    ASSERT_EQ(undo.text(), longer);
    EXPECT_EQ(undo.shownText(), QStringLiteral("Undo"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&undo)->text(QAccessible::Name), longer);

    w.openOperatorPanel(3);
    pump();
    auto& count = *control<QSpinBox>("audienceMarqueeSingerCountBox");
    ASSERT_EQ(count.text(), QStringLiteral("Default (3)"));
    EXPECT_GE(count.width(), count.sizeHint().width());
}

// The confirmations read at the window's font size, not the desktop's.
TEST_F(LargeFontWindowTest, DialogsTakeTheWindowsFontSize) {
    realDialogs = true;
    shownWindow(20);
    const struct {
        const char* name;
        const char* opener;
    } cases[] = {{"Delete singer?", "deleteSingerButton"}, {"Quit Jexo?", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.opener != nullptr) {
            control<QPushButton>(c.opener)->click();
        } else {
            control<QAction>("quitAction")->trigger();
        }
        QDialog* dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(c.name));
        for (const char* part : {"contentDialogText", "contentDialogCloseButton"}) {
            auto* shown = dialog->findChild<QWidget*>(QString::fromLatin1(part));
            ASSERT_NE(shown, nullptr) << part;
            EXPECT_EQ(QFontInfo(shown->font()).pixelSize(), 20) << part;
        }
        dialog->reject();
        pumpUntil([&] { return !window().dialogGate().isOpen(); });
    }
}

// The command bar's six buttons stay where they are when the compact status
// first shows (the media folder warning stood in for it) and whatever it says.
TEST_F(LargeFontWindowTest, StatusMessagesMoveNoCommandButton) {
    MainWindow& w = shownWindow(14);
    const char* const buttons[] = {
        "openLibraryButton",     "undoButton",     "redoButton", "openSecondaryOverlayButton",
        "openDiagnosticsButton", "openPanelButton"};
    const auto places = [&] {
        pump();
        std::vector<QRect> found;
        for (const char* name : buttons) found.push_back(control<QWidget>(name)->geometry());
        return found;
    };
    w.session().setMediaFolder("");
    w.setStatus(QStringLiteral("Loaded the event."));
    ASSERT_FALSE(control<QWidget>("compactStatusText")->isVisible());
    const std::vector<QRect> before = places();
    w.session().setMediaFolder(media());
    w.setStatus(QStringLiteral("Loaded the event."));
    ASSERT_TRUE(control<QWidget>("compactStatusText")->isVisible());
    EXPECT_EQ(places(), before);
    w.setStatus(QString(300, QLatin1Char('W')));
    EXPECT_EQ(places(), before);
}

}  // namespace
}  // namespace jexo::desktop
