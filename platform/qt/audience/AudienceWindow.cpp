#include "platform/qt/audience/AudienceWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QMetaObject>
#include <QPalette>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "platform/qt/audience/QtAppWindow.h"
#include "platform/qt/audience/WaitingScreenLayout.h"
#include "platform/qt/system/CssColor.h"
#include "platform/qt/system/ElidedWidgets.h"

namespace jexo::desktop {

namespace {

// The marquee at the waiting screen's full scale, and the least it shrinks to in a small window.
constexpr int kMarqueeBarHeight = 76;
constexpr int kMarqueeFontPixels = 36;
constexpr int kMarqueeMinBarHeight = 30;
constexpr int kMarqueeMinFontPixels = 14;
constexpr int kProgressHeight = 10;
constexpr int kMarqueeIntervalMs = 33;

const char* const kLineNames[kAudienceLineCount] = {"brandTitle", "eventLine", "venueLine",
                                                    "messageLine", "footerLine"};
constexpr int kLineWeights[kAudienceLineCount] = {800, 500, 500, 600, 500};

}  // namespace

AudienceWindow::AudienceWindow(AudienceWindowDeps deps, QWidget* parent)
    : QWidget(parent, Qt::Window),
      deps_(std::move(deps)),
      operatorWindowPending_(std::make_shared<PendingPlacementUpdate>()),
      displaysPending_(std::make_shared<PendingPlacementUpdate>()) {
    if (deps_.rememberedPlace && deps_.displays != nullptr) {
        keptPlace_ = rememberedWindowRect(*deps_.displays, *deps_.rememberedPlace);
    }
    setObjectName(QStringLiteral("audienceWindow"));
    setWindowTitle(QStringLiteral("Jexo audience"));
    appWindow_ = deps_.appWindow ? std::move(deps_.appWindow)
                                 : std::make_unique<QtAppWindow>(this, deps_.displays);
    // The keyboard is the operator's until the host clicks into this window.
    appWindow_->setTakesKeyboard(false);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::ClickFocus);
    buildElements();
    resize(1280, 720);
    layoutElements();
    applyTexts({});
    std::vector<AudienceLineStyle> defaults(kAudienceLineCount);
    for (int line = 0; line < kAudienceLineCount; ++line) {
        defaults[line].fontSize = kAudienceDefaultFontSizes[line];
    }
    applyColors(defaults);
    setIdleMode(lineTexts_[kMessageLine]->text(), true);

    marqueeTimer_.setTimerType(Qt::PreciseTimer);
    marqueeTimer_.setInterval(kMarqueeIntervalMs);
    connect(&marqueeTimer_, &QTimer::timeout, this, [this] { onMarqueeTick(); });
    marqueeTimer_.start();
}

AudienceWindow::~AudienceWindow() {
    marqueeTimer_.stop();
    stopDisplayWatcher();
    revokeOperatorWindowHandler();
}

void AudienceWindow::buildElements() {
    backgroundImage_ = new BackgroundImage(this);
    backgroundImage_->setObjectName(QStringLiteral("backgroundImage"));
    backgroundImage_->hide();

    videoElement_ = new VideoElement(this);
    videoElement_->setObjectName(QStringLiteral("videoElement"));

    // The lyrics and the video are never visible at once: the video's own window would cover
    // anything drawn beside it.
    lyricsImage_ = new LyricsSurface(this);
    lyricsImage_->setObjectName(QStringLiteral("lyricsImage"));
    lyricsImage_->hide();

    idlePanel_ = new QWidget(this);
    idlePanel_->setObjectName(QStringLiteral("idlePanel"));
    // Placed by layoutLines, which fits them to the window.
    for (int line = 0; line < kAudienceLineCount; ++line) {
        auto* border = new QFrame(idlePanel_);
        border->setObjectName(QString::fromLatin1(kLineNames[line]) + QStringLiteral("Border"));
        auto* text = new ElidedLabel(border);
        text->setObjectName(QString::fromLatin1(kLineNames[line]));
        text->setAlignment(Qt::AlignCenter);
        lineBorders_[line] = border;
        lineTexts_[line] = text;
    }

    marqueeBar_ = new QFrame(this);
    marqueeBar_->setObjectName(QStringLiteral("marqueeBar"));
    marqueeBar_->setStyleSheet(
        QStringLiteral("QFrame#marqueeBar { background-color: rgba(8, 8, 16, 200); "
                       "border-top: 2px solid rgba(255, 255, 255, 60); "
                       "border-bottom: 2px solid rgba(255, 255, 255, 60); }"));
    marqueeLane_ = new QWidget(marqueeBar_);
    marqueeLane_->setObjectName(QStringLiteral("marqueeLane"));
    marqueeText_ = new QLabel(marqueeLane_);
    marqueeText_->setObjectName(QStringLiteral("marqueeText"));
    marqueeText_->setTextFormat(Qt::PlainText);
    marqueeText_->setStyleSheet(QStringLiteral("color: white;"));
    QFont marqueeFont = marqueeText_->font();
    marqueeFont.setWeight(QFont::DemiBold);
    marqueeFont.setPixelSize(kMarqueeFontPixels);
    marqueeText_->setFont(marqueeFont);
    marqueeBar_->hide();

    progressTrack_ = new QFrame(this);
    progressTrack_->setObjectName(QStringLiteral("progressTrack"));
    progressTrack_->setStyleSheet(
        QStringLiteral("QFrame#progressTrack { background-color: rgba(255, 255, 255, 48); }"));
    progressFill_ = new QFrame(progressTrack_);
    progressFill_->setObjectName(QStringLiteral("progressFill"));
    progressFill_->setStyleSheet(
        QStringLiteral("QFrame#progressFill { background-color: rgb(255, 196, 64); }"));
    // Only a native window shows over the video's. Its siblings stay without one (the attribute
    // is the application's; this window is its only user of native child widgets): each would
    // be flushed on its own, where the waiting screen composes its lines over its background in
    // one picture.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    progressTrack_->setAttribute(Qt::WA_NativeWindow);
    progressTrack_->hide();
}

void AudienceWindow::layoutElements() {
    const QRect all = rect();
    backgroundImage_->setGeometry(all);
    videoElement_->setGeometry(all);
    lyricsImage_->setGeometry(all);
    idlePanel_->setGeometry(all);
    const double scale = waitingScreenScale(size());
    const int barHeight =
        std::max(kMarqueeMinBarHeight, static_cast<int>(std::lround(kMarqueeBarHeight * scale)));
    const int barY = marqueeAtTop_ ? 0 : height() - barHeight;
    marqueeBar_->setGeometry(0, barY, width(), barHeight);
    marqueeLane_->setGeometry(marqueeBar_->rect().adjusted(0, 2, 0, -2));
    QFont marqueeFont = marqueeText_->font();
    marqueeFont.setPixelSize(
        std::max(kMarqueeMinFontPixels, static_cast<int>(std::lround(kMarqueeFontPixels * scale))));
    if (marqueeText_->font() != marqueeFont) marqueeText_->setFont(marqueeFont);
    marqueeText_->adjustSize();
    marqueeText_->move(qRound(marqueeOffsetX_),
                       (marqueeLane_->height() - marqueeText_->height()) / 2);
    progressTrack_->setGeometry(0, height() - kProgressHeight, width(), kProgressHeight);
    progressFill_->setGeometry(0, 0, progressShown_ ? qRound(width() * progressFraction_) : 0,
                               kProgressHeight);
    layoutLines();
}

QFont AudienceWindow::lineFont(int line) const {
    QFont lineFont = font();
    lineFont.setWeight(static_cast<QFont::Weight>(kLineWeights[line]));
    return lineFont;
}

void AudienceWindow::layoutLines() {
    std::array<WaitingLineRequest, kAudienceLineCount> requests;
    for (int line = 0; line < kAudienceLineCount; ++line) {
        requests[line] = {lineTexts_[line]->text(), lineFont(line),
                          qRound(lineLooks_[line].fontSize), lineLooks_[line].borderThickness};
    }
    const int band = marqueeEnabled_ ? marqueeBar_->height() : 0;
    const std::array<WaitingLinePlace, kAudienceLineCount> places = layoutWaitingScreen(
        idlePanel_->size(), marqueeAtTop_ ? band : 0, marqueeAtTop_ ? 0 : band, requests);
    for (int line = 0; line < kAudienceLineCount; ++line) {
        const WaitingLinePlace& place = places[line];
        lineBorders_[line]->setVisible(place.shown);
        if (!place.shown) continue;
        QFont sized = lineFont(line);
        sized.setPixelSize(place.fontPixels);
        if (lineTexts_[line]->font() != sized) lineTexts_[line]->setFont(sized);
        lineBorders_[line]->setGeometry(place.box);
        lineTexts_[line]->setGeometry(place.textArea.translated(-place.box.topLeft()));
    }
}

bool AudienceWindow::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest && isVisible() && windowHandle() != nullptr &&
        windowHandle()->isExposed()) {
        // Events posted while the loop delivers its posted events wait for its next turn.
        if (!framePostponed_) {
            framePostponed_ = true;
            QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest),
                                        Qt::LowEventPriority);
            return true;
        }
        framePostponed_ = false;
    }
    return QWidget::event(event);
}

void AudienceWindow::resizeEvent(QResizeEvent*) { layoutElements(); }

void AudienceWindow::showEvent(QShowEvent*) { videoElement_->prepare(); }

void AudienceWindow::setMediaPlayer(MediaPlayer* player) { videoElement_->setMediaPlayer(player); }

void AudienceWindow::setIdleMode(const QString& text, bool idle) {
    idleMode_ = idle;
    setLineText(kMessageLine, text);
    videoElement_->setVisible(!idle && lyricsImage_->isHidden());
    idlePanel_->setVisible(idle);
    marqueeBar_->setVisible(idle && marqueeEnabled_);
    if (idle) updateLayout(false, 0, 0);
}

void AudienceWindow::updateLayout(bool show, std::int64_t positionMs, std::int64_t durationMs) {
    progressShown_ = show && durationMs >= 1;
    progressTrack_->setVisible(progressShown_);
    if (!progressShown_) {
        progressFraction_ = 0;
        progressFill_->setGeometry(0, 0, 0, kProgressHeight);
        return;
    }
    const std::int64_t position = std::clamp<std::int64_t>(positionMs, 0, durationMs);
    progressFraction_ =
        std::clamp(static_cast<double>(position) / static_cast<double>(durationMs), 0.0, 1.0);
    progressFill_->setGeometry(
        0, 0, qRound(std::max(progressTrack_->width(), 0) * progressFraction_), kProgressHeight);
}

bool AudienceWindow::setLyricsSurfaceVisible(bool visible) {
    if (visible) lyricsImage_->create();
    lyricsImage_->setVisible(visible);
    // The waiting screen never shows the video: showing it there only to hide it again would
    // cost the room window a frame.
    videoElement_->setVisible(!visible && !idleMode_);
    return !visible || lyricsImage_->exists();
}

void AudienceWindow::uploadLyricsFrame(const std::uint8_t* data, std::size_t size) {
    lyricsImage_->upload(data, size);
}

void AudienceWindow::setLineText(int line, const QString& text) {
    if (lineTexts_[line]->text() == text) return;
    lineTexts_[line]->setText(text);
    // An empty line takes no room, so a coloured box never shows without words in it.
    layoutLines();
}

void AudienceWindow::applyTexts(const std::vector<QString>& texts) {
    for (int line = 0; line < kAudienceLineCount; ++line) {
        QString text = static_cast<std::size_t>(line) < texts.size() ? texts[line] : QString();
        if (text.isEmpty() && line == kBrandTitleLine) text = QStringLiteral("Jexo");
        if (text.isEmpty() && line == kMessageLine) {
            text = QStringLiteral("Waiting for the next singer");
        }
        setLineText(line, text);
    }
}

void AudienceWindow::applyColors(const std::vector<AudienceLineStyle>& styles) {
    for (int line = 0; line < kAudienceLineCount; ++line) {
        const std::optional<AudienceLineStyle> style =
            static_cast<std::size_t>(line) < styles.size()
                ? std::optional<AudienceLineStyle>(styles[line])
                : std::nullopt;
        const AudienceLineLook look = audienceLineLook(line, style);
        lineLooks_[line] = look;
        // The size is the layout's, which fits it to the window.
        lineTexts_[line]->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(cssColor(look.text)));
        const QString name = lineBorders_[line]->objectName();
        lineBorders_[line]->setStyleSheet(
            QStringLiteral("QFrame#%1 { background-color: %2; border: %3px solid %4; "
                           "border-top-left-radius: 4px; }")
                .arg(name, cssColor(look.background))
                .arg(look.borderThickness)
                .arg(cssColor(look.outline)));
    }
    layoutLines();
}

void AudienceWindow::setTextShadow(double strength) {
    const double s = std::isfinite(strength) ? std::clamp(strength, 0.0, 1.0) : 0.0;
    for (int line = 0; line < kAudienceLineCount; ++line) {
        if (s > 0) {
            const double depth = 12 + 52 * s;
            // The shadow falls a little below the text and spreads with its depth, as a raised
            // surface's would.
            auto* shadow = new QGraphicsDropShadowEffect(lineTexts_[line]);
            shadow->setBlurRadius(depth);
            shadow->setOffset(0, depth / 6);
            shadow->setColor(QColor(0, 0, 0, 200));
            lineTexts_[line]->setGraphicsEffect(shadow);
            shadows_[line] = shadow;
            shadowDepths_[line] = depth;
        } else {
            lineTexts_[line]->setGraphicsEffect(nullptr);
            shadows_[line] = nullptr;
            shadowDepths_[line] = 0;
        }
    }
}

void AudienceWindow::setBackgroundImage(const QString& path) {
    if (path.isEmpty()) {
        backgroundImage_->clear();
        backgroundImage_->hide();
        return;
    }
    backgroundImage_->setSource(imagePathToUri(path));
    backgroundImage_->show();
}

void AudienceWindow::configureMarquee(const QString& text, bool enabled, const QString& position,
                                      const QString& direction, const QString& speed) {
    marqueeEnabled_ = enabled && !text.isEmpty();
    const QString lowerDirection = toLowerAscii(direction);
    marqueeRightwards_ =
        lowerDirection == QLatin1String("right") || lowerDirection == QLatin1String("rtl");
    marqueeStep_ = parseMarqueeSpeed(speed);
    marqueeText_->setText(text);
    marqueeText_->adjustSize();
    marqueeAtTop_ = toLowerAscii(position) == QLatin1String("top");
    layoutElements();
    setMarqueeOffset(marqueeRightwards_ ? -marqueeTextWidth() : marqueeLaneWidth());
    marqueeBar_->setVisible(idleMode_ && marqueeEnabled_);
}

double AudienceWindow::marqueeLaneWidth() const { return std::max(marqueeLane_->width(), 1); }

double AudienceWindow::marqueeTextWidth() const { return std::max(marqueeText_->width(), 1); }

void AudienceWindow::setMarqueeOffset(double x) {
    marqueeOffsetX_ = x;
    marqueeText_->move(qRound(x), (marqueeLane_->height() - marqueeText_->height()) / 2);
}

void AudienceWindow::onMarqueeTick() {
    if (!marqueeEnabled_ || !idleMode_ || marqueeBar_->isHidden()) return;
    const double lane = marqueeLaneWidth();
    const double width = marqueeTextWidth();
    double x = marqueeOffsetX_;
    if (marqueeRightwards_) {
        x += marqueeStep_;
        if (x > lane) x = -width;
    } else {
        x -= marqueeStep_;
        if (x < -width) x = lane;
    }
    setMarqueeOffset(x);
}

}  // namespace jexo::desktop
