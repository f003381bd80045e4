#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/qt/audience/AppWindow.h"
#include "platform/qt/audience/AudienceElements.h"
#include "platform/qt/audience/AudiencePresentation.h"
#include "platform/qt/audience/DisplayProvider.h"
#include "platform/qt/system/UiDispatcher.h"

class QFrame;
class QGraphicsDropShadowEffect;

namespace jexo::desktop {

class MediaPlayer;

// The seams of the audience window.
struct AudienceWindowDeps {
    // The connected displays; must outlive the window.
    DisplayProvider* displays = nullptr;
    // Posts work to the UI thread; false when refused. None: a UiDispatcher of the window's own.
    std::function<bool(std::function<void()>)> tryEnqueue;
    // The window's own app window; none: the window's Qt one.
    std::unique_ptr<AppWindow> appWindow;
    // The double-click time in ms and the largest distance in pixels between its two presses;
    // none: the platform's.
    std::function<int()> doubleClickTime;
    std::function<int()> doubleClickDistance;
    // Where the window was last a window in an earlier run, if anywhere. It goes there again
    // when it is next placed as a window on the display that holds that place, if that display
    // is still connected.
    std::optional<QRect> rememberedPlace;
    // Told each time full screen starts or stops being asked for, whatever asked (may be empty).
    std::function<void()> fullScreenRequestChanged;
};

// The window that faces the room. Between performances it shows the waiting screen (five text
// lines on an optional background picture, and a scrolling marquee); during one, the video or
// the CD+Graphics lyrics with a progress bar. It places itself on a display other than the
// operator's, full screen only when that is safe, and follows displays and the operator window.
// As a window it goes where the host last had it on its display; on the operator's display it
// first goes beside the operator window, or, where there is no room, behind it. The keyboard
// stays with the operator window however this one is shown or placed, until the host clicks
// into it. It lives until the process ends: closing it only hides it. UI thread only; no member
// throws.
//
// The operator window wires it up as follows: construct it with the seams, give it the player
// (setMediaPlayer), then run the show sequence (showOnDisplay) at the end of its own
// construction and from its show commands; closeForShutdown when it closes.
class AudienceWindow : public QWidget {
  public:
    explicit AudienceWindow(AudienceWindowDeps deps, QWidget* parent = nullptr);
    ~AudienceWindow() override;

    // --- What it shows ---

    // Attaches the player whose video the window draws; none detaches it.
    void setMediaPlayer(MediaPlayer* player);
    // Idle shows the waiting screen with "text" as its message line; otherwise the performance.
    void setIdleMode(const QString& text, bool idle);
    // The progress bar shows when "show" and the duration is at least 1 ms.
    void updateLayout(bool show, std::int64_t positionMs, std::int64_t durationMs);
    // Shows or hides the lyrics over the video; false when the lyrics cannot be shown.
    bool setLyricsSurfaceVisible(bool visible);
    // One RGBA frame of the CD+Graphics decoder; any other size is ignored.
    void uploadLyricsFrame(const std::uint8_t* data, std::size_t size);
    void uploadLyricsFrame(const std::vector<std::uint8_t>& frame) {
        uploadLyricsFrame(frame.data(), frame.size());
    }
    // Brand title, event, venue, message and footer texts, in this order.
    void applyTexts(const std::vector<QString>& texts);
    void applyColors(const std::vector<AudienceLineStyle>& styles);
    // Shadow strength 0..1 behind the line texts.
    void setTextShadow(double strength);
    void setBackgroundImage(const QString& path);
    void configureMarquee(const QString& text, bool enabled, const QString& position,
                          const QString& direction, const QString& speed);
    // One step of the marquee; its timer calls it every 33 ms.
    void onMarqueeTick();

    // --- Where it is ---

    // Remembers the operator's window and follows its moves; none forgets it. Must outlive its
    // use here.
    void setAudienceOperatorWindow(AppWindow* operatorWindow);
    void startAudienceDisplayWatcher();
    void applyPlacement(bool force);
    bool showWithoutActivation();
    // Cycles the output to the next display; true when it really moved to another one.
    bool moveToNextDisplay(AppWindow* operatorWindow);
    // The show sequence of the operator's show commands and of its start-up; false when the
    // window could not be shown (it then sits on the windowed fallback).
    bool showOnDisplay(AppWindow* operatorWindow);
    // Flips between full screen and a window, as the operator's toggle does; false as above.
    bool toggleFullScreen(AppWindow* operatorWindow);
    void closeForShutdown();
    // Where the window is, or goes back to, as a window: none before it has been one (in this
    // run or, as remembered, in an earlier one).
    std::optional<QRect> windowedPlace() const;

    // Whether full screen is asked for: it is used where it is safe (see the class comment).
    bool fullScreenRequested() const { return fullScreenRequested_; }

    bool displayChoiceMade = false;
    bool shown = false;

    // --- For tests and pictures ---
    QWidget* videoElement() const { return videoElement_; }
    LyricsSurface* lyricsImage() const { return lyricsImage_; }
    BackgroundImage* backgroundImage() const { return backgroundImage_; }
    QWidget* idlePanel() const { return idlePanel_; }
    QFrame* marqueeBar() const { return marqueeBar_; }
    QFrame* progressTrack() const { return progressTrack_; }
    QFrame* progressFill() const { return progressFill_; }
    QLabel* marqueeText() const { return marqueeText_; }
    QLabel* lineText(int line) const { return lineTexts_[line]; }
    QFrame* lineBorder(int line) const { return lineBorders_[line]; }
    const AudienceLineLook& lineLook(int line) const { return lineLooks_[line]; }
    double lineShadowDepth(int line) const { return shadowDepths_[line]; }
    bool idleMode() const { return idleMode_; }
    bool marqueeEnabled() const { return marqueeEnabled_; }
    bool marqueeRightwards() const { return marqueeRightwards_; }
    double marqueeStep() const { return marqueeStep_; }
    double marqueeOffsetX() const { return marqueeOffsetX_; }
    bool marqueeAtTop() const { return marqueeAtTop_; }
    bool cursorHidden() const { return cursorHidden_; }
    AppWindow& appWindow() { return *appWindow_; }

    // Two bytes an event source shares with the UI thread's placement update.
    struct PendingPlacementUpdate {
        std::atomic<std::uint8_t> pending{0};
        std::atomic<std::uint8_t> force{0};
    };

  protected:
    // A frame of this window waits for the next turn of the event loop, apart from the operator
    // window's repaint of the turn that asked for it: a whole frame at the room's size costs
    // about as much as that repaint, and in one turn the two would hold the operator's input
    // for both.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void buildElements();
    void layoutElements();
    // Fits the waiting screen's lines to the window; see layoutWaitingScreen.
    void layoutLines();
    // A line's typeface and weight, at no size of its own.
    QFont lineFont(int line) const;
    void setLineText(int line, const QString& text);
    void setMarqueeOffset(double x);
    double marqueeLaneWidth() const;
    double marqueeTextWidth() const;

    std::optional<DisplayArea> chooseTargetDisplay();
    bool isFullScreenAllowedOn(const std::optional<DisplayArea>& display);
    bool placeOnDisplay(const std::optional<DisplayArea>& display, bool fullScreen, bool force);
    // Where the window goes as a window on "display".
    QRect windowRectOn(const DisplayArea& display);
    void placeAsWindow(const QRect& rect, const DisplayArea& display);
    void placeWindowedFallback();
    void setFullScreenRequested(bool requested);
    // After the operator's show commands: a window over the operator window goes behind it.
    void keepOperatorWindowUncovered();
    void setCursorHidden(bool hidden);
    void refreshOperatorDisplay();
    void schedulePlacementUpdate(bool force);
    void onDisplaysChangedOnUi();
    void onOperatorWindowChanged(bool positionChanged);
    void stopDisplayWatcher();
    void revokeOperatorWindowHandler();
    std::optional<DisplayArea> displayOf(const AppWindow& window,
                                         DisplayFallback fallback = DisplayFallback::Nearest);
    bool post(std::function<void()> work);

    AudienceWindowDeps deps_;
    UiDispatcher dispatcher_;
    std::unique_ptr<AppWindow> appWindow_;

    // Elements, bottom to top.
    BackgroundImage* backgroundImage_ = nullptr;
    VideoElement* videoElement_ = nullptr;
    LyricsSurface* lyricsImage_ = nullptr;
    QWidget* idlePanel_ = nullptr;
    QFrame* marqueeBar_ = nullptr;
    QWidget* marqueeLane_ = nullptr;
    QLabel* marqueeText_ = nullptr;
    QFrame* progressTrack_ = nullptr;
    QFrame* progressFill_ = nullptr;
    std::array<QFrame*, kAudienceLineCount> lineBorders_{};
    std::array<QLabel*, kAudienceLineCount> lineTexts_{};
    std::array<QGraphicsDropShadowEffect*, kAudienceLineCount> shadows_{};
    std::array<AudienceLineLook, kAudienceLineCount> lineLooks_{};
    std::array<double, kAudienceLineCount> shadowDepths_{};

    QTimer marqueeTimer_;
    bool idleMode_ = true;
    bool marqueeEnabled_ = false;
    bool marqueeRightwards_ = false;
    bool marqueeAtTop_ = false;
    double marqueeStep_ = 2.0;
    double marqueeOffsetX_ = 0;
    bool progressShown_ = false;
    double progressFraction_ = 0;
    bool framePostponed_ = false;

    AppWindow* operatorAppWindow_ = nullptr;
    std::optional<DisplayArea> operatorDisplay_;
    std::optional<DisplayArea> explicitTargetDisplay_;
    // The window's place as a window while it is not one (full screen, or not yet placed).
    std::optional<QRect> keptPlace_;
    // Placed as a window, not full screen, last.
    bool windowedNow_ = false;
    bool watcherStarted_ = false;
    AppWindow::Token operatorChangedToken_ = 0;
    std::shared_ptr<PendingPlacementUpdate> operatorWindowPending_;
    std::shared_ptr<PendingPlacementUpdate> displaysPending_;
    bool fullScreenRequested_ = false;
    bool closing_ = false;
    bool explicitTargetActive_ = false;
    bool cursorHidden_ = false;
    bool firstClickPending_ = false;
    std::uint64_t lastClickTime_ = 0;
    QPoint lastClickPosition_;
};

}  // namespace jexo::desktop
