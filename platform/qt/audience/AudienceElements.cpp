#include "platform/qt/audience/AudienceElements.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstring>

#include "platform/qt/media/MediaPlayer.h"
#include "platform/qt/system/BackgroundPool.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {

namespace {

constexpr int kLyricsWidth = 300;
constexpr int kLyricsHeight = 216;
constexpr std::size_t kLyricsFrameBytes = std::size_t{kLyricsWidth} * kLyricsHeight * 4;

}  // namespace

LyricsSurface::LyricsSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LyricsSurface::create() {
    if (exists()) return;
    surface_ = QImage(kLyricsWidth, kLyricsHeight, QImage::Format_RGB32);
    surface_.fill(Qt::black);
}

void LyricsSurface::upload(const std::uint8_t* data, std::size_t size) {
    if (!exists() || data == nullptr || size != kLyricsFrameBytes) return;
    // One pass compares and converts: R, G, B, A bytes become the opaque 0xAARRGGBB words the
    // paint engine draws fastest. The changed pixels' bounds limit the repaint, since a tick
    // of a sung line changes a few tiles only.
    int left = kLyricsWidth, right = -1, top = kLyricsHeight, bottom = -1;
    for (int y = 0; y < kLyricsHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(surface_.scanLine(y));
        const std::uint8_t* source =
            data + std::size_t{static_cast<unsigned>(y)} * kLyricsWidth * 4;
        for (int x = 0; x < kLyricsWidth; ++x, source += 4) {
            const std::uint32_t pixel = 0xFF000000u | (std::uint32_t{source[0]} << 16) |
                                        (std::uint32_t{source[1]} << 8) | source[2];
            if (row[x] != pixel) {
                row[x] = pixel;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) return;
    ++changedUploads_;
    const QRect target = pictureRect();
    const double scaleX = static_cast<double>(target.width()) / kLyricsWidth;
    const double scaleY = static_cast<double>(target.height()) / kLyricsHeight;
    // One pixel more on each side covers the rounding of the scaled edges.
    lastChangedArea_ = QRect(QPoint(target.x() + static_cast<int>(left * scaleX) - 1,
                                    target.y() + static_cast<int>(top * scaleY) - 1),
                             QPoint(target.x() + static_cast<int>((right + 1) * scaleX) + 1,
                                    target.y() + static_cast<int>((bottom + 1) * scaleY) + 1))
                           .intersected(rect());
    update(lastChangedArea_);
}

QRect LyricsSurface::pictureRect() const {
    const QSize fitted = QSize(kLyricsWidth, kLyricsHeight).scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void LyricsSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect target = pictureRect();
    if (!exists()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    // Black bars beside the picture; the picture itself covers the rest.
    for (const QRect& bar : QRegion(rect()).subtracted(target)) {
        painter.fillRect(bar.intersected(event->rect()), Qt::black);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, surface_);
}

// The native child window the video is drawn in: shown and placed by its element, drawn on
// exposure and on update requests.
class VideoSurface : public QWindow {
  public:
    VideoSurface(VideoElement& element, QWindow* parent) : QWindow(parent), element_(element) {
        setSurfaceType(QSurface::OpenGLSurface);
        setFlag(Qt::WindowTransparentForInput);
    }

  protected:
    // A map brings more than one exposure; they make one frame.
    void exposeEvent(QExposeEvent*) override {
        if (isExposed()) requestUpdate();
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) {
            element_.renderFrame();
            return true;
        }
        return QWindow::event(event);
    }

  private:
    VideoElement& element_;
};

VideoElement::VideoElement(QWidget* parent) : QWidget(parent) {}

VideoElement::~VideoElement() {
    if (context_ && surface_) {
        context_->makeCurrent(surface_);
        renderer_.reset();
        context_->doneCurrent();
    }
    delete surface_;
}

void VideoElement::setMediaPlayer(MediaPlayer* player) {
    if (player == player_) return;
    dropRenderer();
    player_ = player;
    createRenderer();
    if (surface_ && surface_->isVisible()) surface_->requestUpdate();
}

void VideoElement::prepare() {
    QWindow* host = window()->windowHandle();
    if (surface_ || host == nullptr) return;
    surface_ = new VideoSurface(*this, host);
    placeSurface();
    surface_->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(surface_->requestedFormat());
    // Without OpenGL the element stays black, as the window behind it is; the sound still plays.
    if (!context->create()) return;
    context_ = std::move(context);
    // A context's first frame costs several later ones (a software renderer builds its pipeline
    // then): it is drawn unseen, rather than when the first performance starts, and in a turn of
    // the event loop of its own, which the making of the context does not lengthen.
    QTimer::singleShot(0, this, [this] { drawFirstFrame(); });
    createRenderer();
    if (isVisible()) showSurface();
}

void VideoElement::drawFirstFrame() noexcept {
    try {
        if (!context_->makeCurrent(surface_)) return;
        clear(context_->defaultFramebufferObject(), size() * surface_->devicePixelRatio());
        context_->swapBuffers(surface_);
        context_->doneCurrent();
    } catch (...) {
        // Only a saving of time: the first performance draws its frame all the same.
    }
}

void VideoElement::placeSurface() {
    if (surface_) surface_->setGeometry(QRect(mapTo(window(), QPoint(0, 0)), size()));
}

void VideoElement::showEvent(QShowEvent*) {
    if (ready()) showSurface();
}

void VideoElement::showSurface() {
    placeSurface();
    surface_->show();
    // Below the window's other native children, which show above the video.
    surface_->lower();
}

void VideoElement::hideEvent(QHideEvent*) {
    if (surface_) surface_->hide();
}

void VideoElement::moveEvent(QMoveEvent*) { placeSurface(); }

void VideoElement::resizeEvent(QResizeEvent*) { placeSurface(); }

void VideoElement::createRenderer() {
    if (player_ == nullptr || renderer_ || !ready() || !context_->makeCurrent(surface_)) return;
    try {
        VideoRendererHost host;
        host.getProcAddress = [](const char* name) -> void* {
            QOpenGLContext* current = QOpenGLContext::currentContext();
            return current != nullptr ? reinterpret_cast<void*>(current->getProcAddress(name))
                                      : nullptr;
        };
        // The player calls this on its own thread; the renderer, and with it these calls, end
        // before the element does.
        host.frameReady = [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (surface_ && surface_->isVisible()) surface_->requestUpdate();
                },
                Qt::QueuedConnection);
        };
        renderer_ = player_->createVideoRenderer(host);
    } catch (...) {
        // Without a renderer the element stays black; the sound still plays.
        renderer_.reset();
    }
    context_->doneCurrent();
}

void VideoElement::dropRenderer() {
    if (!renderer_) return;
    context_->makeCurrent(surface_);
    renderer_.reset();
    context_->doneCurrent();
}

void VideoElement::drawInto(unsigned framebuffer, QSize pixels) {
    if (renderer_) {
        renderer_->render(static_cast<int>(framebuffer), pixels.width(), pixels.height());
    } else {
        clear(framebuffer, pixels);
    }
}

void VideoElement::clear(unsigned framebuffer, QSize pixels) {
    QOpenGLFunctions* gl = context_->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glViewport(0, 0, pixels.width(), pixels.height());
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

void VideoElement::renderFrame() {
    if (!ready() || !surface_->isExposed() || !context_->makeCurrent(surface_)) return;
    drawInto(context_->defaultFramebufferObject(), size() * surface_->devicePixelRatio());
    context_->swapBuffers(surface_);
    context_->doneCurrent();
}

QImage VideoElement::grabFrame() {
    if (!ready() || !context_->makeCurrent(surface_)) return {};
    QImage frame;
    {
        QOpenGLFramebufferObject target(size() * surface_->devicePixelRatio());
        if (target.isValid()) {
            drawInto(target.handle(), target.size());
            frame = target.toImage();
        }
    }
    context_->doneCurrent();
    return frame;
}

BackgroundImage::BackgroundImage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

BackgroundImage::~BackgroundImage() { cancelFetch(); }

void BackgroundImage::setSource(const QString& uri) {
    if (uri == uri_) {
        // Every edit of the audience settings comes here: a failing address is asked again
        // only now and then, since a fetch whose name lookup hangs holds a pool thread until
        // the lookup gives up.
        if (failedFetches_ == 0 || fetching_ || now() < retryAt_) return;
        startFetch(uri);
        return;
    }
    uri_ = uri;
    failedFetches_ = 0;
    cancelFetch();
    if (isWebAddress(uri)) {
        startFetch(uri);
        return;
    }
    const QUrl url(uri);
    QImage picture;
    if (url.isLocalFile()) {
        QImageReader reader(url.toLocalFile());
        reader.setAutoTransform(true);
        picture = reader.read();
    }
    showPicture(std::move(picture));
}

void BackgroundImage::clear() {
    uri_.clear();
    failedFetches_ = 0;
    cancelFetch();
    showPicture(QImage());
}

void BackgroundImage::showPicture(QImage picture) {
    picture_ = std::move(picture);
    scaled_ = QPixmap();
    update();
}

void BackgroundImage::startFetch(const QString& uri) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    fetchCancelled_ = cancelled;
    fetching_ = true;
    const std::uint64_t fetch = ++fetchGeneration_;
    backgroundPool()->start(
        [uri, limits = webLimits_, cancelled, fetch, self = QPointer<BackgroundImage>(this)] {
            try {
                runBelowTheWindow();
                WebFetch fetched = fetchWebResource(uri, limits, *cancelled);
                QImage picture;
                if (fetched.outcome == WebFetchOutcome::Read) {
                    QBuffer bytes(&fetched.bytes);
                    QImageReader reader(&bytes);
                    reader.setAutoTransform(true);
                    picture = reader.read();
                }
                UiDispatcher().tryEnqueue([self, fetch, picture = std::move(picture)] {
                    if (self) self->takeFetched(fetch, picture);
                });
            } catch (...) {
                // A thread's entry: nothing may pass. The window keeps its picture.
            }
        });
}

void BackgroundImage::cancelFetch() {
    if (fetchCancelled_) fetchCancelled_->store(true);
    fetchCancelled_.reset();
    fetching_ = false;
    ++fetchGeneration_;
}

void BackgroundImage::takeFetched(std::uint64_t fetch, QImage picture) {
    if (fetch != fetchGeneration_) return;
    fetchCancelled_.reset();
    fetching_ = false;
    if (picture.isNull()) {
        // The last picture that could be shown stays.
        constexpr std::chrono::seconds kFirstPause{10};
        constexpr std::chrono::seconds kLongestPause{600};
        const int doublings = std::min(failedFetches_, 6);
        ++failedFetches_;
        retryAt_ =
            now() + std::min<std::chrono::seconds>(kFirstPause * (1 << doublings), kLongestPause);
        return;
    }
    failedFetches_ = 0;
    showPicture(std::move(picture));
}

std::chrono::steady_clock::time_point BackgroundImage::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void BackgroundImage::resizeEvent(QResizeEvent*) { scaled_ = QPixmap(); }

void BackgroundImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull() || width() <= 0 || height() <= 0) return;
    if (scaled_.size() != size()) {
        const QImage filled =
            picture_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        scaled_ = QPixmap::fromImage(filled.copy(
            (filled.width() - width()) / 2, (filled.height() - height()) / 2, width(), height()));
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, scaled_);
}

}  // namespace jexo::desktop
