// Renders the operator window over a sample event to PNG files, so that a
// reviewer can look at it without running Jexo by hand:
//   jexo_screenshot OUTPUT_FOLDER [FONT_SIZE]
// writes operator-window.png, one with the other tabs of the window, one
// per overlay panel and settings section, the question Delete asks,
// operator-window-playing.png with a song and its lyrics under way, and two
// pictures (*-long-texts.png) of a phone's longest name and a 246-byte file
// name on stage, the operator's looks (see saveLooks) and the diagnostics'
// timing points (diagnostics-timing-points.png). Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise, in a throw-away data folder, so it never
// touches the user's event. The window is 1280x800, as on a small laptop
// screen, at the font size given (12 to 30; the default's 14 without one);
// a picture in which the window has grown past that size fails the run.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/remote/RemoteQueueController.h"
#include "platform/qt/system/MessageBoxService.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/tools/AudienceScreenshots.h"
#include "platform/qt/tools/SampleEvent.h"
#include "platform/qt/tools/StandIns.h"
#include "platform/qt/tools/WidgetPicture.h"

using namespace jexo::desktop;

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
const QSize kWindowSize(1280, 800);

// saveWidgetPicture, failing when the window has outgrown kWindowSize.
bool savePicture(QWidget& window, const QString& output, const QString& name) {
    const bool saved = saveWidgetPicture(window, output, name);
    if (window.width() > kWindowSize.width() || window.height() > kWindowSize.height()) {
        std::fprintf(stderr, "%s: the window grew to %dx%d\n", qPrintable(name), window.width(),
                     window.height());
        return false;
    }
    return saved;
}

// Puts a song with lyrics on stage for the current singer and plays it to 1:23 of 3:35: the
// position, the lyrics preview and the stage badges as the host sees them during a song.
bool startSongWithLyrics(MainWindow& window, PositionPlayer& player, const std::string& media) {
    const std::string stem = media + "/Mara Quinn - Neon Light";
    if (!std::ofstream(stem + ".mp3").write("ID3", 3) || !writeSampleLyrics(stem + ".cdg")) {
        return false;
    }
    jexo::core::EventModel& event = window.session().model();
    const std::uint32_t song = event.insertSong(
        jexo::core::Song{0, stem + ".mp3", "Neon Light", "Mara Quinn", "mp3", stem + ".cdg"});
    if (!event.current() || !event.restoreCurrent(song, event.current()->singerId)) return false;
    window.playback().resetLiveStateForCurrent();
    window.settings().setDoubleClickRequiredForPlayStop(false);
    window.playback().startStop();
    // The file opens on a worker and comes back through the event loop.
    for (int i = 0; i < 1000 && !window.playback().hasLyrics(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player.setPosition(83 * kTicksPerSecond);
    window.playback().tick();
    return window.playback().hasLyrics();
}

// Puts a phone's request with the longest name a phone may send, for a song with a 246-byte file
// name, on stage after the song under way has stopped, with an undo caption of its own: what the
// host sees of texts that do not fit.
bool showLongTexts(MainWindow& window, const std::string& media) {
    std::string name;
    while (name.size() < 512) name += "The Birthday Table by the Window, Number Seven ";
    name.resize(512);
    // 242 bytes, with ".mp4" a file name of 246.
    std::string stem = "Mara Quinn & The Midnight Orchestra of Saint-\xC3\x89tienne - Neon Light";
    for (int i = 0; i < 8; ++i) stem += " (Extended Club Mix)";
    stem += " (Live, Lyon 24)";
    const std::string path = media + "/" + stem + ".mp4";
    if (!std::ofstream(path).write("video", 5)) return false;

    window.playback().startStop();
    jexo::core::EventModel& event = window.session().model();
    const std::uint32_t song = event.insertSong(jexo::core::Song{0, path, stem, "", "mp4", ""});
    if (window.remoteQueue().acceptQueueRequest(QString::fromStdString(name), song).code !=
        QStringLiteral("queued")) {
        return false;
    }
    const jexo::core::QueueEntry queued = event.queue().back();
    // An undoable step after the request (which leaves none): the second queued song of the
    // first singer with two goes to the top of their queue.
    std::set<std::uint32_t> seen;
    for (const jexo::core::QueueEntry& entry : event.queue()) {
        if (seen.insert(entry.singerId).second) continue;
        jexo::core::OperationRequest toTop;
        toTop.operation = "move_queued_entry_to_top";
        toTop.parameters["queueEntryId"] = std::to_string(entry.id);
        window.session().runJsonOperation(toTop);
        break;
    }
    if (!event.restoreCurrent(song, queued.singerId)) return false;
    window.playback().resetLiveStateForCurrent();
    window.lists().refreshRotationList(queued.singerId);
    window.lists().refreshQueueList();
    window.lists().refreshUpNextPanel();
    window.setStatus(QStringLiteral("Loaded ") + QString::fromStdString(name) +
                     QStringLiteral(" from the rotation."));
    return true;
}

// The question Delete asks about the selected singer, as its own picture
// (delete-singer-question.png), answered Cancel.
bool saveDeleteSingerQuestion(MainWindow& window, const QString& output) {
    window.findChild<QPushButton*>(QStringLiteral("deleteSingerButton"))->click();
    QApplication::processEvents();
    QDialog* question = nullptr;
    for (QDialog* shown : window.findChildren<QDialog*>()) {
        if (shown->isVisible()) question = shown;
    }
    if (question == nullptr) {
        std::fprintf(stderr, "Delete asked no question\n");
        return false;
    }
    const bool saved =
        saveWidgetPicture(*question, output, QStringLiteral("delete-singer-question.png"));
    question->reject();
    QApplication::processEvents();
    return saved;
}

// The operator's looks, set through the settings panel as the host sets
// them: look-SKIN-THEME.png for each skin in light and dark (the custom skin
// with an accent of its own) and look-stage-panel.png and look-custom-panel.png
// with the settings panel open, then font-size-12.png and font-size-20.png;
// the font size goes back to `fontSize` at the end.
bool saveLooks(MainWindow& window, const QString& output, int fontSize) {
    const auto select = [&window](const char* name, int index) {
        window.findChild<QComboBox*>(QString::fromLatin1(name))->setCurrentIndex(index);
    };
    bool ok = true;
    const char* const skins[] = {"default", "midnight", "stage", "custom"};
    for (int skin = 0; skin < 4; ++skin) {
        for (const auto& [theme, themeName] : {std::pair(1, "light"), std::pair(2, "dark")}) {
            select("themeSelector", theme);
            select("skinSelector", skin);
            if (skin == 3) {
                window.findChild<QLineEdit*>(QStringLiteral("customColorAccentBox"))
                    ->setText(QStringLiteral("#C2410C"));
            }
            ok = savePicture(window, output,
                             QStringLiteral("look-%1-%2.png").arg(skins[skin], themeName)) &&
                 ok;
        }
        if (skin >= 2) {
            // The panel under a skin of its own colours, whose theme and accent wait, and
            // under the custom skin, whose accent colour holds the accent.
            window.openOperatorPanel(0);
            ok =
                savePicture(window, output, QStringLiteral("look-%1-panel.png").arg(skins[skin])) &&
                ok;
            window.closeOpenOverlay();
        }
    }
    select("skinSelector", 0);
    select("themeSelector", 0);
    auto* const fontSizeBox = window.findChild<QSpinBox*>(QStringLiteral("fontSizeBox"));
    for (const int size : {12, 20}) {
        fontSizeBox->setValue(size);
        ok = savePicture(window, output, QStringLiteral("font-size-%1.png").arg(size)) && ok;
    }
    fontSizeBox->setValue(fontSize);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int fontSize = argc == 3 ? std::atoi(argv[2]) : 14;
    if (argc < 2 || argc > 3 || fontSize < 12 || fontSize > 30) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [FONT_SIZE, 12 to 30]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QString output = QString::fromLocal8Bit(argv[1]);

    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    const std::string root = scratch.path().toStdString();
    setenv("LOCALAPPDATA", root.c_str(), 1);
    overrideSettingsFilePath(root + "/jexo.json");
    if (!writeSampleEvent(root + "/media", SampleEventSize{})) {
        std::fprintf(stderr, "Could not write the sample event\n");
        return 1;
    }

    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QDir().mkpath(output);
    UiDispatcher dispatcher;
    QtMessageBoxService messageBoxes;
    MainWindowDeps deps;
    deps.messageBoxes = &messageBoxes;
    deps.dispatcher = &dispatcher;
    FullHdDisplays displays;
    deps.displays = &displays;
    // Nothing is played: the player only tells where a song is.
    PositionPlayer* player = nullptr;
    deps.makeMediaPlayer = [&player] {
        auto made = std::make_unique<PositionPlayer>(215 * kTicksPerSecond);
        player = made.get();
        return made;
    };
    // The audience window has pictures of its own (jexo_audience_screenshot); Qt's offscreen
    // platform cannot draw a shown window that holds an OpenGL widget.
    deps.makeAudienceAppWindow = [] { return std::make_unique<UnshownAppWindow>(); };
    // The remote panel gives the guests an address as on a host's network.
    deps.guestAddresses = [] { return std::vector<std::string>{"192.168.1.20"}; };
    MainWindow window(std::move(deps));
    window.audienceWindow()->hide();
    window.resize(kWindowSize);
    window.show();
    window.findChild<QSpinBox*>(QStringLiteral("fontSizeBox"))->setValue(fontSize);

    const auto tabs = [&window](const char* name) {
        return window.findChild<QTabWidget*>(QString::fromLatin1(name));
    };
    bool ok = savePicture(window, output, QStringLiteral("operator-window.png"));
    tabs("singerTabView")->setCurrentIndex(1);
    tabs("stageTabView")->setCurrentIndex(1);
    ok = savePicture(window, output, QStringLiteral("history-and-filler-tabs.png")) && ok;
    tabs("singerTabView")->setCurrentIndex(0);
    tabs("stageTabView")->setCurrentIndex(0);
    // Overlays open as the operator opens them, so the command buttons follow
    // what each one shows.
    const struct {
        void (*open)(MainWindow&);
        const char* name;
    } overlays[] = {{[](MainWindow& w) { w.openLibraryOverlay(); }, "library-overlay.png"},
                    {[](MainWindow& w) { w.openOperatorPanel(0); }, "operator-panel.png"},
                    {[](MainWindow& w) { w.openSecondaryOverlay(); }, "remote-overlay.png"},
                    {[](MainWindow& w) {
                         // Only with diagnostics on does the overlay open and show the report.
                         w.timings().setEnabled(true);
                         w.openDiagnosticsOverlay();
                     },
                     "diagnostics-overlay.png"}};
    for (const auto& shown : overlays) {
        shown.open(window);
        ok = savePicture(window, output, QString::fromLatin1(shown.name)) && ok;
        window.closeOpenOverlay();
    }
    QWidget* const operatorPanel = window.findChild<QWidget*>(QStringLiteral("operatorPanel"));
    QTabWidget* const sections = tabs("operatorPanelSections");
    for (int section = 1; section < sections->count(); ++section) {
        operatorPanel->setVisible(true);
        sections->setCurrentIndex(section);
        ok =
            savePicture(window, output, QStringLiteral("operator-panel-%1.png").arg(section)) && ok;
    }
    operatorPanel->setVisible(false);
    ok = saveDeleteSingerQuestion(window, output) && ok;
    ok = saveLooks(window, output, fontSize) && ok;
    if (!startSongWithLyrics(window, *player, root + "/media")) {
        std::fprintf(stderr, "Could not start the sample song\n");
        ok = false;
    }
    ok = savePicture(window, output, QStringLiteral("operator-window-playing.png")) && ok;
    if (!showLongTexts(window, root + "/media")) {
        std::fprintf(stderr, "Could not queue the long texts\n");
        ok = false;
    }
    ok = savePicture(window, output, QStringLiteral("operator-window-long-texts.png")) && ok;
    window.openSecondaryOverlay();
    ok = savePicture(window, output, QStringLiteral("remote-overlay-long-texts.png")) && ok;
    window.closeOpenOverlay();
    // The timing points recorded since the diagnostics overlay's picture, in their columns.
    window.openDiagnosticsOverlay();
    tabs("diagnosticsTabView")->setCurrentIndex(1);
    ok = savePicture(window, output, QStringLiteral("diagnostics-timing-points.png")) && ok;
    window.closeOpenOverlay();
    // Without a closing question: the sample event is thrown away.
    window.settings().setQuitProtectionEnabled(false);
    window.session().setEditsLocked(true);
    return ok ? 0 : 1;
}
