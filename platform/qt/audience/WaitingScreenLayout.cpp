#include "platform/qt/audience/WaitingScreenLayout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "platform/qt/system/ElidedWidgets.h"

namespace jexo::desktop {

namespace {

// The screen as drawn at 1280 x 720 and larger.
constexpr int kFullWidth = 1280;
constexpr int kFullHeight = 720;
constexpr int kMarginX = 64;
constexpr int kMarginTop = 56;
constexpr int kMarginBottom = 40;
constexpr int kSpacing = 10;
constexpr int kPaddingX = 20;
constexpr int kPaddingY = 6;
// How the room left over is spread: shares before each line (the last one's below the message
// when there is no footer).
constexpr std::array<int, kAudienceLineCount> kShareBefore = {3, 0, 0, 2, 3};
constexpr int kShares = 8;
constexpr std::array<int, 4> kLeftOutFirst = {kFooterLine, kEventLine, kVenueLine, kBrandTitleLine};
// A size as a share of the size that fits the width, in thousandths.
constexpr int kWhole = 1000;

// Margins, gaps and padding for a screen of one size.
struct Chrome {
    int marginX, marginTop, marginBottom, spacing, paddingX, paddingY;
};

Chrome chromeFor(QSize size) {
    const double scale = waitingScreenScale(size);
    const auto scaled = [scale](int full) { return static_cast<int>(std::lround(full * scale)); };
    return {scaled(kMarginX), scaled(kMarginTop), scaled(kMarginBottom),
            scaled(kSpacing), scaled(kPaddingX),  scaled(kPaddingY)};
}

// One line's box measured at a size.
class LineBox {
  public:
    LineBox() = default;
    LineBox(const WaitingLineRequest& line, const Chrome& chrome)
        : font_(line.font),
          text_(oneLine(line.text)),
          paddingX_(chrome.paddingX + line.borderThickness),
          paddingY_(chrome.paddingY + line.borderThickness) {}

    // Rounded up: a text is drawn whole only where its width, fractions of pixels included,
    // fits.
    int width(int pixels) const {
        return static_cast<int>(std::ceil(metrics(pixels).horizontalAdvance(text_))) +
               2 * paddingX_;
    }
    int height(int pixels) const {
        return static_cast<int>(std::ceil(metrics(pixels).height())) + 2 * paddingY_;
    }
    int paddingX() const { return paddingX_; }
    int paddingY() const { return paddingY_; }

  private:
    QFontMetricsF metrics(int pixels) const {
        QFont font = font_;
        font.setPixelSize(std::max(pixels, 1));
        return QFontMetricsF(font);
    }

    QFont font_;
    QString text_;
    int paddingX_ = 0;
    int paddingY_ = 0;
};

// The largest value from `low` to `high` for which `fits` holds, where it holds for every value
// below one for which it does; `low` when it holds for none.
template <typename Fits>
int largestFitting(int low, int high, Fits fits) {
    // Most lines fit as asked.
    if (fits(high)) return high;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (fits(middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

}  // namespace

double waitingScreenScale(QSize size) {
    return std::clamp(std::min(static_cast<double>(size.width()) / kFullWidth,
                               static_cast<double>(size.height()) / kFullHeight),
                      0.0, 1.0);
}

std::array<WaitingLinePlace, kAudienceLineCount> layoutWaitingScreen(
    QSize size, int reservedTop, int reservedBottom,
    const std::array<WaitingLineRequest, kAudienceLineCount>& lines) {
    const Chrome chrome = chromeFor(size);
    const int width = std::max(size.width() - 2 * chrome.marginX, 0);
    const int top = reservedTop + chrome.marginTop;
    const int height = std::max(size.height() - top - chrome.marginBottom - reservedBottom, 0);

    std::array<bool, kAudienceLineCount> shown{};
    std::array<LineBox, kAudienceLineCount> boxes;
    // Each line's largest size that fits the width.
    std::array<int, kAudienceLineCount> widest{};
    for (int line = 0; line < kAudienceLineCount; ++line) {
        shown[line] = !lines[line].text.isEmpty();
        if (!shown[line]) continue;
        boxes[line] = LineBox(lines[line], chrome);
        const int asked = std::max(lines[line].fontPixels, kWaitingLineMinPixels);
        widest[line] = largestFitting(kWaitingLineMinPixels, asked, [&](int pixels) {
            return boxes[line].width(pixels) <= width;
        });
    }
    // A line asked larger than another is never drawn smaller than it: a title shrunk for its
    // length takes the lines asked smaller down with it.
    const std::array<int, kAudienceLineCount> fitted = widest;
    for (int line = 0; line < kAudienceLineCount; ++line) {
        for (int other = 0; other < kAudienceLineCount; ++other) {
            if (shown[line] && shown[other] && lines[other].fontPixels > lines[line].fontPixels) {
                widest[line] = std::min(widest[line], fitted[other]);
            }
        }
    }
    const auto pixelsAt = [&](int line, int share) {
        return std::max(kWaitingLineMinPixels, widest[line] * share / kWhole);
    };
    const auto heightAt = [&](int share) {
        int total = 0;
        bool first = true;
        for (int line = 0; line < kAudienceLineCount; ++line) {
            if (!shown[line]) continue;
            total += boxes[line].height(pixelsAt(line, share)) + (first ? 0 : chrome.spacing);
            first = false;
        }
        return total;
    };

    int share = kWhole;
    for (const int leftOut : kLeftOutFirst) {
        if (heightAt(share) <= height) break;
        share = largestFitting(0, kWhole, [&](int s) { return heightAt(s) <= height; });
        if (heightAt(share) <= height) break;
        shown[leftOut] = false;
        share = kWhole;
    }
    if (heightAt(share) > height) {
        share = largestFitting(0, kWhole, [&](int s) { return heightAt(s) <= height; });
    }

    std::array<WaitingLinePlace, kAudienceLineCount> places{};
    const int spare = std::max(height - heightAt(share), 0);
    int above = 0;
    int sharesAbove = 0;
    bool first = true;
    for (int line = 0; line < kAudienceLineCount; ++line) {
        sharesAbove += kShareBefore[line];
        if (!shown[line]) continue;
        if (!first) above += chrome.spacing;
        first = false;
        const LineBox& box = boxes[line];
        WaitingLinePlace& place = places[line];
        place.shown = true;
        place.fontPixels = pixelsAt(line, share);
        const int boxWidth = std::min(width, box.width(place.fontPixels));
        const int boxHeight = box.height(place.fontPixels);
        place.box = QRect(chrome.marginX + (width - boxWidth) / 2,
                          top + above + spare * sharesAbove / kShares, boxWidth, boxHeight);
        place.textArea =
            place.box.adjusted(box.paddingX(), box.paddingY(), -box.paddingX(), -box.paddingY());
        above += boxHeight;
    }
    return places;
}

}  // namespace jexo::desktop
