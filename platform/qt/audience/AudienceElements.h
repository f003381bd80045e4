#pragma once

#include <QImage>
#include <QOpenGLContext>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/qt/media/WebResource.h"

namespace jexo::desktop {

class MediaPlayer;
class VideoRenderer;

// The 300 x 216 lyrics picture, scaled to fit its widget without smoothing so that the blocky
// CD+Graphics pixels stay sharp, and letterboxed in black.
class LyricsSurface : public QWidget {
  public:
    explicit LyricsSurface(QWidget* parent = nullptr);

    // Makes the surface, black, once; later calls keep it.
    void create();
    bool exists() const { return !surface_.isNull(); }

    // Takes a frame of exactly 300 x 216 pixels of R, G, B, A bytes, as the CD+Graphics decoder
    // makes them; any other size, or a frame before create(), is ignored. Asks for a repaint only
    // when a pixel differs from what is shown.
    void upload(const std::uint8_t* data, std::size_t size);

    // The surface as shown (opaque; the decoder's frames are opaque once drawn).
    const QImage& image() const { return surface_; }
    // How many uploads changed the picture, and the part of the widget the last one repainted.
    std::uint64_t changedUploads() const { return changedUploads_; }
    QRect lastChangedArea() const { return lastChangedArea_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Where the scaled picture lies in the widget.
    QRect pictureRect() const;

    QImage surface_;
    std::uint64_t changedUploads_ = 0;
    QRect lastChangedArea_;
};

class VideoSurface;

// The video of the media player. The player's renderer draws it with OpenGL into a native child
// window of its own, which the element places, shows and hides with itself; the rest of the
// audience window (waiting screen, lyrics, progress bar) stays with the raster paint engine and
// never waits for an OpenGL frame. The child window takes no input: clicks and the cursor over
// the video belong to the audience window. It lies below the window's other native children:
// a widget that must show above the video needs a native window of its own.
class VideoElement : public QWidget {
  public:
    explicit VideoElement(QWidget* parent = nullptr);
    ~VideoElement() override;

    // Draws "player"'s video from now on; none detaches. The player must outlive its attachment.
    void setMediaPlayer(MediaPlayer* player);
    MediaPlayer* mediaPlayer() const { return player_; }

    // Makes the child window and its OpenGL context while the element is hidden, so that the
    // player finds the renderer ready when its first video starts. Needs the window to be shown;
    // later calls keep what the first one made.
    void prepare();
    // Whether OpenGL is set up: prepare() ran on a platform that has it.
    bool ready() const { return context_ != nullptr; }
    // The player's current frame drawn at the element's size, off screen; null when not ready.
    QImage grabFrame();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class VideoSurface;

    void createRenderer();
    void dropRenderer();
    void placeSurface();
    void showSurface();
    // Draws a black frame into the hidden child window, once, ahead of the first performance.
    void drawFirstFrame() noexcept;
    // Draws the newest frame into the child window and shows it.
    void renderFrame();
    void drawInto(unsigned framebuffer, QSize pixels);
    void clear(unsigned framebuffer, QSize pixels);

    MediaPlayer* player_ = nullptr;
    std::unique_ptr<VideoRenderer> renderer_;
    QPointer<VideoSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
};

// The waiting screen's background picture, scaled to fill the window (cropping what overflows).
class BackgroundImage : public QWidget {
  public:
    explicit BackgroundImage(QWidget* parent = nullptr);
    ~BackgroundImage() override;

    // Shows the picture a URI names. A file:// picture is read at once; a file that cannot be
    // read shows nothing. An http:// or https:// picture is fetched and decoded on the
    // background pool, within the limits set (see fetchWebResource): the picture shown before
    // stays until it has arrived, and stays when it cannot be fetched or is no picture. Any other
    // scheme shows nothing. The same URI as before keeps what is shown; a web address whose
    // fetch failed is fetched again only once a pause has passed since the failure: 10 seconds
    // after the first, twice as long after each further one in a row, at most 10 minutes.
    void setSource(const QString& uri);
    void clear();
    const QString& source() const { return uri_; }
    bool hasPicture() const { return !picture_.isNull(); }
    const QImage& picture() const { return picture_; }
    // True while a web picture is on its way.
    bool fetching() const { return fetching_; }
    // The limits of the web fetches started from now on.
    void setWebFetchLimits(const WebFetchLimits& limits) { webLimits_ = limits; }
    // The clock of the pauses after failed fetches; empty: the steady clock.
    void setClock(std::function<std::chrono::steady_clock::time_point()> clock) {
        clock_ = std::move(clock);
    }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showPicture(QImage picture);
    void startFetch(const QString& uri);
    void cancelFetch();
    void takeFetched(std::uint64_t fetch, QImage picture);
    std::chrono::steady_clock::time_point now() const;

    QString uri_;
    QImage picture_;
    QPixmap scaled_;  // the picture at the widget's size, made once per size
    WebFetchLimits webLimits_;
    // The fetch under way; a fetch that is no longer the newest is dropped when it ends.
    std::uint64_t fetchGeneration_ = 0;
    std::shared_ptr<std::atomic<bool>> fetchCancelled_;
    bool fetching_ = false;
    // The failed fetches of uri_ in a row, and when it may be fetched again.
    int failedFetches_ = 0;
    std::chrono::steady_clock::time_point retryAt_;
    std::function<std::chrono::steady_clock::time_point()> clock_;
};

}  // namespace jexo::desktop
