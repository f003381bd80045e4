#include "platform/qt/playback/LyricsPreviewPresenter.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <bit>
#include <cstring>

#include "core/cdg/CdgDecoder.h"

namespace jexo::desktop {
namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 216;
constexpr std::size_t kLyricsFrameBytes = std::size_t{kWidth} * kHeight * 4;
static_assert(std::endian::native == std::endian::little,
              "the preview's pixel swap and picture format assume little-endian words");

}  // namespace

void LyricsPreviewPresenter::showPlaceholder(const QString& title, const QString& body) noexcept {
    widgets_.placeholderTitle->setText(title);
    widgets_.placeholderText->setText(body);
    widgets_.placeholderPanel->setVisible(true);
}

bool LyricsPreviewPresenter::setActive(bool active) noexcept {
    // Format_ARGB32 keeps each pixel as one native word, which on the little-endian machines we
    // run on is blue, green, red, alpha in memory. A picture that could not be allocated is null.
    QLabel& image = *widgets_.image;
    if (active && picture_.isNull()) {
        picture_ = QImage(kWidth, kHeight, QImage::Format_ARGB32);
        if (!picture_.isNull() && !painter_) {
            painter_ = std::make_unique<PicturePainter>(picture_);
            image.installEventFilter(painter_.get());
        }
    }
    image.setVisible(false);
    if (!active) return true;
    if (picture_.isNull()) {
        showPlaceholder(QStringLiteral("Lyrics preview unavailable"),
                        QStringLiteral("Audience playback is still running normally."));
        return false;
    }
    showPlaceholder(QStringLiteral("Loading lyrics\u2026"),
                    QStringLiteral("The running CDG lyrics will appear here."));
    return true;
}

void LyricsPreviewPresenter::uploadFrame(const std::vector<std::uint8_t>& frame) noexcept {
    if (picture_.isNull() || frame.size() != kLyricsFrameBytes) return;
    if (static_cast<std::size_t>(picture_.sizeInBytes()) < kLyricsFrameBytes) return;
    // Whole pixels at a time: read as little-endian words, red is the low byte and blue the
    // third, so swapping those two bytes turns red, green, blue, alpha into the picture's
    // blue, green, red, alpha.
    std::uint8_t* out = picture_.bits();
    const std::uint8_t* in = frame.data();
    for (std::size_t i = 0; i < kLyricsFrameBytes; i += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + i, 4);
        pixel = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
        std::memcpy(out + i, &pixel, 4);
    }
    widgets_.image->update();
    widgets_.image->setVisible(true);
    widgets_.placeholderPanel->setVisible(false);
}

bool LyricsPreviewPresenter::PicturePainter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint) return false;
    // As large as the area allows, keeping the picture's shape, centred.
    auto* label = static_cast<QWidget*>(watched);
    QSize size(kWidth, kHeight);
    size.scale(label->size(), Qt::KeepAspectRatio);
    QRect area(QPoint(0, 0), size);
    area.moveCenter(label->rect().center());
    QPainter painter(label);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, picture_);
    return true;
}

void LyricsPreviewPresenter::reset() noexcept {
    widgets_.image->setVisible(false);
    showPlaceholder(QStringLiteral("Jexo"), QStringLiteral("Running lyrics will appear here"));
}

}  // namespace jexo::desktop
