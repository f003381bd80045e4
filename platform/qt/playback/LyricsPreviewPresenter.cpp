#include "platform/qt/playback/LyricsPreviewPresenter.h"

#include <QLabel>
#include <QPixmap>

#include "core/cdg/CdgDecoder.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"

namespace JexoWindows {
namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 216;
constexpr std::size_t kLyricsFrameBytes = std::size_t{kWidth} * kHeight * 4;

}  // namespace

void LyricsPreviewPresenter::showPlaceholder(const QString& title, const QString& body) noexcept {
    try {
        Ui::MainWindow& ui = window_->ui();
        ui.lyricsPlaceholderTitle->setText(title);
        ui.lyricsPlaceholderText->setText(body);
        ui.lyricsPlaceholderPanel->setVisible(true);
    } catch (...) {
    }
}

bool LyricsPreviewPresenter::setActive(bool active) noexcept {
    try {
        // Format_ARGB32 keeps each pixel as one native word, which on the little-endian machines
        // we run on is blue, green, red, alpha in memory.
        if (active && picture_.isNull()) picture_ = QImage(kWidth, kHeight, QImage::Format_ARGB32);
        window_->ui().lyricsPreviewImage->setVisible(false);
        if (!active) return true;
        showPlaceholder(QStringLiteral("Loading lyrics\u2026"),
                        QStringLiteral("The running CDG lyrics will appear here."));
        return !picture_.isNull();
    } catch (...) {
        try {
            window_->ui().lyricsPreviewImage->setVisible(false);
        } catch (...) {
        }
        if (active) {
            showPlaceholder(QStringLiteral("Lyrics preview unavailable"),
                            QStringLiteral("Audience playback is still running normally."));
        }
        return false;
    }
}

void LyricsPreviewPresenter::uploadFrame(const std::vector<std::uint8_t>& frame) noexcept {
    if (picture_.isNull() || frame.size() != kLyricsFrameBytes) return;
    if (static_cast<std::size_t>(picture_.sizeInBytes()) < kLyricsFrameBytes) return;
    try {
        std::uint8_t* out = picture_.bits();
        const std::uint8_t* in = frame.data();
        for (std::size_t i = 0; i < kLyricsFrameBytes; i += 4) {
            out[i] = in[i + 2];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i];
            out[i + 3] = in[i + 3];
        }
        Ui::MainWindow& ui = window_->ui();
        ui.lyricsPreviewImage->setPixmap(QPixmap::fromImage(picture_));
        ui.lyricsPreviewImage->setVisible(true);
        ui.lyricsPlaceholderPanel->setVisible(false);
    } catch (...) {
    }
}

void LyricsPreviewPresenter::reset() noexcept {
    try {
        window_->ui().lyricsPreviewImage->setVisible(false);
    } catch (...) {
    }
    showPlaceholder(QStringLiteral("Jexo"), QStringLiteral("Running lyrics will appear here"));
}

}  // namespace JexoWindows
