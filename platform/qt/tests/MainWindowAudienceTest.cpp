#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/audience/AudienceElements.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/WindowPlaces.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop {
namespace {

using testing::fakeDisplay;
using testing::pumpUntil;
using testing::settleWrites;
using testing::writeFileBytes;

std::string describe(const QRect& r) {
    return std::to_string(r.x()) + ", " + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

class MainWindowAudienceTest : public testing::WindowTest {
  protected:
    MediaPlayer* attachedPlayer() {
        return static_cast<VideoElement*>(window().audienceWindow()->videoElement())->mediaPlayer();
    }
};

// The player starts at 0.85, is handed to the audience window, plays nothing, and ends up at the
// event's music volume.
TEST_F(MainWindowAudienceTest, ConstructionMakesThePlayerAndTheAudienceWindow) {
    writeFileBytes(dataFile("jexo.json"), R"({"version":1,"playback":{"musicVolume":0.3}})");
    MainWindow& window = makeWindow();

    ASSERT_TRUE(window.audienceWindow() != nullptr);
    EXPECT_EQ(attachedPlayer(), window.playback().player());
    const std::vector<std::string> expected = {"setVolume 0.850000", "setVolume 0.300000"};
    EXPECT_EQ(player().calls(), expected);
    EXPECT_DOUBLE_EQ(player().volume(), 0.3);
}

// The last construction step shows the audience window without taking the focus: full screen on
// the display the operator is not on, or in a window beside the operator's on a single display.
TEST_F(MainWindowAudienceTest, StartupShowsTheAudienceWindowOnItsDisplay) {
    struct Case {
        const char* name;
        std::vector<DisplayArea> displays;
        bool fullScreen;
        QRect bounds;
    };
    const Case cases[] = {
        // Beside the operator window, which is 1280 x 800 at the top left.
        {"one display",
         {fakeDisplay(1, 0, 0, 1920, 1080, true)},
         false,
         QRect(1280, 340, 640, 360)},
        {"a second display",
         {fakeDisplay(1, 0, 0, 1920, 1080, true), fakeDisplay(2, 1920, 0, 1280, 720)},
         true,
         QRect(1920, 0, 1280, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        displays.displays = c.displays;
        const int watcherStarts = displays.starts;
        MainWindow& window = makeWindow();
        const AudienceWindow& audience = *window.audienceWindow();

        EXPECT_TRUE(audience.shown);
        EXPECT_TRUE(audienceAppWindow->visible);
        EXPECT_FALSE(audienceAppWindow->everActivated);
        EXPECT_EQ(displays.starts, watcherStarts + 1);
        EXPECT_EQ(audienceAppWindow->presenter == PresenterKind::FullScreen, c.fullScreen);
        EXPECT_EQ(audienceAppWindow->bounds(), c.bounds);
        EXPECT_FALSE(audienceAppWindow->bounds().intersects(window.frameGeometry()));
        EXPECT_EQ(audience.cursorHidden(), c.fullScreen);
    }
}

// The host's places for both windows are kept when Jexo closes and used at the next start, as
// long as they lie on a connected display.
TEST_F(MainWindowAudienceTest, BothWindowsComeBackWhereTheHostLeftThem) {
    std::map<QString, LocalSettingValue> stored = windowPlaceValues(
        kOperatorWindowPlaceKey, WindowPlace{QRect(100, 60, 1200, 760), std::nullopt});
    stored.merge(windowPlaceValues(kAudienceWindowPlaceKey,
                                   WindowPlace{QRect(1320, 700, 560, 315), std::nullopt}));
    ASSERT_TRUE(LocalSettings().insert(stored));
    MainWindow& first = makeWindow();
    EXPECT_EQ(first.geometry(), QRect(100, 60, 1200, 760));
    EXPECT_EQ(audienceAppWindow->rect, QRect(1320, 700, 560, 315));

    first.settings().setQuitProtectionEnabled(false);
    first.show();
    first.setGeometry(QRect(40, 30, 1100, 700));
    audienceAppWindow->dragTo(QRect(1200, 760, 480, 270));
    ASSERT_TRUE(first.close());
    destroyWindow();

    MainWindow& second = makeWindow();
    EXPECT_EQ(second.geometry(), QRect(40, 30, 1100, 700));
    EXPECT_EQ(audienceAppWindow->rect, QRect(1200, 760, 480, 270));
    destroyWindow();

    // That display is gone: both windows are placed as on a first start.
    const DisplayArea other = fakeDisplay(2, 1920, 0, 1920, 1080, true);
    displays.displays = {other};
    MainWindow& third = makeWindow();
    EXPECT_EQ(third.geometry().size(), QSize(1280, 800));
    EXPECT_TRUE(other.workArea.contains(audienceAppWindow->rect));
}

// A laptop's screen: the first window fits its available area (the frame a window manager adds
// is fitted once drawn, which only a real one shows), and a window maximised when Jexo closed
// comes back maximised over the normal place it had.
TEST_F(MainWindowAudienceTest, TheOperatorWindowFitsALaptopAndComesBackMaximised) {
    displays.displays = {fakeDisplay(1, 0, 0, 1366, 768, true)};
    MainWindow& first = makeWindow();
    EXPECT_EQ(first.geometry().size(), QSize(1280, 728));
    EXPECT_FALSE(first.isMaximized());

    first.settings().setQuitProtectionEnabled(false);
    first.show();
    first.setGeometry(QRect(20, 30, 1200, 640));
    first.showMaximized();
    ASSERT_TRUE(first.close());
    destroyWindow();

    MainWindow& second = makeWindow();
    EXPECT_TRUE(second.isMaximized());
    EXPECT_EQ(second.normalGeometry(), QRect(20, 30, 1200, 640));
    second.settings().setQuitProtectionEnabled(false);
    second.show();
    second.showNormal();
    ASSERT_TRUE(second.close());
    destroyWindow();

    EXPECT_FALSE(makeWindow().isMaximized());
}

// Wherever Jexo gives the operator window its normal place, its frame (two pixels wide on the
// test platform) lies within the available area of the display it is on: a window maximised over
// a place that no display holds any more, then un-maximised, and a first window that the window
// manager maps on a smaller display than the primary one.
TEST_F(MainWindowAudienceTest, TheOperatorWindowsFrameFitsWhereJexoPlacesIt) {
    const DisplayArea laptop = fakeDisplay(1, 0, 0, 1366, 768, true);
    const DisplayArea tv = fakeDisplay(2, 1366, 0, 1920, 1080);
    struct Case {
        const char* name;
        std::vector<DisplayArea> displays;
        std::optional<QRect> maximisedOver;
        std::vector<DisplayArea> displaysWhileMaximised;
        std::optional<QPoint> mappedAt;
        QRect area;
    };
    const Case cases[] = {
        {"a 1920x1080 screen made 1366x768 while maximised",
         {fakeDisplay(1, 0, 0, 1920, 1080, true)},
         QRect(300, 150, 1500, 900),
         {laptop},
         {},
         laptop.workArea},
        {"a TV unplugged while maximised on it",
         {laptop, tv},
         QRect(1686, 147, 1280, 800),
         {laptop},
         {},
         laptop.workArea},
        {"a first window on a smaller second display",
         {fakeDisplay(1, 0, 0, 1920, 1080, true), fakeDisplay(2, 1920, 0, 1280, 800)},
         {},
         {},
         QPoint(1920, 0),
         QRect(1920, 0, 1280, 760)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        displays.displays = c.displays;
        if (c.maximisedOver) {
            ASSERT_TRUE(LocalSettings().insert(
                windowPlaceValues(kOperatorWindowPlaceKey, WindowPlace{*c.maximisedOver, true})));
        }
        MainWindow& window = makeWindow();
        window.settings().setQuitProtectionEnabled(false);
        if (c.mappedAt) window.move(*c.mappedAt);
        window.show();
        if (c.maximisedOver) {
            ASSERT_TRUE(window.isMaximized());
            pumpUntil([] { return false; }, 100);
            displays.displays = c.displaysWhileMaximised;
            window.showNormal();
        }
        EXPECT_TRUE(pumpUntil([&] { return c.area.contains(window.frameGeometry()); }, 2000))
            << "the frame at " << describe(window.frameGeometry()) << " leaves "
            << describe(c.area);
        ASSERT_TRUE(window.close());
        destroyWindow();
        settleWrites();
        std::filesystem::remove(dataFile("local-settings.json"));
    }
}

// A window the host put partly off the screen is where they left it when it shows again, after
// a minimise or a hide.
TEST_F(MainWindowAudienceTest, AWindowTheHostPlacedStaysPutWhenShownAgain) {
    // Longer than a window takes to settle once Jexo has placed it.
    const auto settle = [] { pumpUntil([] { return false; }, 500); };
    MainWindow& window = makeWindow();
    window.show();
    settle();
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"minimised and restored",
         [&] {
             window.showMinimized();
             pumpUntil([] { return false; }, 50);
             window.showNormal();
         }},
        {"hidden and shown",
         [&] {
             window.hide();
             pumpUntil([] { return false; }, 50);
             window.show();
         }},
    };
    for (const auto& [name, hideAndShow] : ways) {
        SCOPED_TRACE(name);
        const QRect placed(1400, 300, 1100, 600);
        window.setGeometry(placed);
        hideAndShow();
        settle();
        EXPECT_EQ(window.geometry(), placed);
    }
}

// Both Full screen buttons are toggles that show whether full screen is asked for, whatever
// changed that: the start, either button, Esc or a double click in the room's window, a screen
// reader.
TEST_F(MainWindowAudienceTest, TheFullScreenButtonsShowWhetherFullScreenIsAskedFor) {
    displays.displays = {fakeDisplay(1, 0, 0, 1920, 1080, true),
                         fakeDisplay(2, 1920, 0, 1920, 1080)};
    MainWindow& window = makeWindow();
    QWidget& room = *window.audienceWindow();
    auto* stage = control<QPushButton>("audienceFullScreenButton");
    auto* panel = control<QPushButton>("panelAudienceFullScreenButton");
    const auto click = [&room](int timeMs) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        press.setTimestamp(static_cast<quint64>(timeMs));
        QCoreApplication::sendEvent(&room, &press);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool fullScreen;
    };
    const Step steps[] = {
        {"the start", [] {}, true},
        {"the button", [&] { stage->click(); }, false},
        {"the settings panel's button", [&] { panel->click(); }, true},
        {"Esc in the room's window",
         [&] {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&room, &escape);
         },
         false},
        {"a double click in the room's window",
         [&] {
             click(1000);
             click(1100);
         },
         true},
        // A screen reader toggles the button; no click is sent.
        {"a screen reader's toggle", [&] { stage->toggle(); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(audienceAppWindow->presenter == PresenterKind::FullScreen, step.fullScreen);
        for (const QPushButton* button : {stage, panel}) {
            EXPECT_TRUE(button->isCheckable());
            EXPECT_EQ(button->isChecked(), step.fullScreen);
        }
    }
}

// A player that notes, when it is closed and when it goes, what the audience window was doing.
class WatchedPlayer : public testing::ScriptedMediaPlayer {
  public:
    WatchedPlayer(std::vector<std::string>& log, std::function<std::string()> audienceState)
        : log_(log), audienceState_(std::move(audienceState)) {}
    ~WatchedPlayer() override { log_.push_back("player released"); }

    void close() override {
        log_.push_back("player closed while " + audienceState_());
        ScriptedMediaPlayer::close();
    }

  private:
    std::vector<std::string>& log_;
    std::function<std::string()> audienceState_;
};

TEST_F(MainWindowAudienceTest, ClosingClosesTheAudienceWindowBeforeThePlayerGoes) {
    std::vector<std::string> log;
    makePlayer = [&] {
        return std::make_unique<WatchedPlayer>(log, [&] {
            const bool attached = attachedPlayer() != nullptr;
            return std::string(window().audienceWindow()->shown ? "shown" : "closed") +
                   (attached ? ", video attached" : ", video detached");
        });
    };
    MainWindow& window = makeWindow();
    window.settings().setQuitProtectionEnabled(false);
    window.show();
    ASSERT_TRUE(window.audienceWindow()->shown);

    // The open audience window does not keep the application alive.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(quitRequests, 1);
    const std::vector<std::string> expected = {"player closed while closed, video detached",
                                               "player released"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(window.playback().player(), nullptr);
    EXPECT_TRUE(window.audienceWindow() != nullptr);
    EXPECT_FALSE(window.audienceWindow()->shown);
    EXPECT_EQ(displays.status, DisplayWatcherStatus::Stopped);
}

}  // namespace
}  // namespace jexo::desktop
