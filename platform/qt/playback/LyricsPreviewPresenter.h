#pragma once

// The operator's small copy of the CD+Graphics lyrics the audience sees: an image of the decoded
// frame, or in its place a placeholder with a title and a text whenever there is no frame. No
// member reports or throws anything: the preview must never disturb the audience's playback.
// UI thread only.

#include <QImage>
#include <QLabel>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace jexo::desktop {

// The operator window's widgets the preview shows itself in; each must be set and outlive it.
struct LyricsPreviewWidgets {
    QLabel* image = nullptr;
    QWidget* placeholderPanel = nullptr;
    QLabel* placeholderTitle = nullptr;
    QLabel* placeholderText = nullptr;
};

class LyricsPreviewPresenter {
  public:
    explicit LyricsPreviewPresenter(LyricsPreviewWidgets widgets) : widgets_(widgets) {}

    // Shows the placeholder with "title" and "body".
    void showPlaceholder(const QString& title, const QString& body) noexcept;
    // Prepares the preview for a performance with lyrics (the first frame still to come) or
    // without. With lyrics, the one 300 x 216 picture is made the first time; false when it could
    // not be, and the placeholder then says the preview is unavailable.
    bool setActive(bool active) noexcept;
    // Shows one decoded RGBA frame; a frame of any size but 300 x 216 x 4 bytes is ignored.
    void uploadFrame(const std::vector<std::uint8_t>& frame) noexcept;
    // Back to the idle look.
    void reset() noexcept;

    // The picture last shown, 4 bytes a pixel in blue, green, red, alpha order.
    const QImage& picture() const { return picture_; }

  private:
    // Paints the picture straight from its pixels in place of the preview label's own painting,
    // so that a frame costs one copy into the picture and a repaint, and nothing is allocated.
    // The picture fills the label as far as its shape allows.
    class PicturePainter : public QObject {
      public:
        explicit PicturePainter(const QImage& picture) : picture_(picture) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

      private:
        const QImage& picture_;
    };

    LyricsPreviewWidgets widgets_;
    QImage picture_;
    std::unique_ptr<PicturePainter> painter_;
};

}  // namespace jexo::desktop
