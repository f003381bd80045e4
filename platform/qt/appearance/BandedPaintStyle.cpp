#include "platform/qt/appearance/BandedPaintStyle.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTransform>

namespace jexo::desktop {
namespace {

// Rows per band: the most whose blends stay below the span count at which
// Qt starts to split a blend (96; an antialiased edge gives two spans a row
// and a frame two edges, so 23 rows give 92). Each band draws the frame
// again, so fewer bands cost less.
constexpr int kBandRows = 23;
// How far beyond its rectangle a style may draw (a shadow, a focus ring):
// the outer bands reach that far, so nothing drawn is clipped away.
constexpr int kOverdraw = 16;

// Runs `draw` once per band of `rect` when the painter is a raster one in
// whole device pixels; at once otherwise.
template <typename Draw>
void drawInBands(QPainter* painter, const QRect& rect, const Draw& draw) {
    const QTransform transform = painter->deviceTransform();
    const bool wholePixels = transform.type() <= QTransform::TxTranslate &&
                             transform.dx() == static_cast<int>(transform.dx()) &&
                             transform.dy() == static_cast<int>(transform.dy());
    if (rect.height() <= 2 * kBandRows || !wholePixels || painter->paintEngine() == nullptr ||
        painter->paintEngine()->type() != QPaintEngine::Raster) {
        draw();
        return;
    }
    const int left = rect.left() - kOverdraw;
    const int width = rect.width() + 2 * kOverdraw;
    const int bottom = rect.bottom() + kOverdraw;
    for (int top = rect.top(); top <= rect.bottom(); top += kBandRows) {
        const int bandTop = top == rect.top() ? top - kOverdraw : top;
        const int bandBottom = top + kBandRows > rect.bottom() ? bottom : top + kBandRows - 1;
        painter->save();
        painter->setClipRect(QRect(QPoint(left, bandTop), QPoint(left + width - 1, bandBottom)),
                             Qt::IntersectClip);
        draw();
        painter->restore();
    }
}

// The frames that run down a whole page or list.
bool tallFrame(QStyle::PrimitiveElement element) {
    switch (element) {
        case QStyle::PE_Frame:
        case QStyle::PE_FrameGroupBox:
        case QStyle::PE_FrameTabWidget:
        case QStyle::PE_FrameWindow:
            return true;
        default:
            return false;
    }
}

}  // namespace

BandedPaintStyle::BandedPaintStyle(QStyle* base) : QProxyStyle(base) {}

void BandedPaintStyle::install() {
    if (qobject_cast<BandedPaintStyle*>(QApplication::style()) != nullptr) return;
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (base == nullptr) return;
    QApplication::setStyle(new BandedPaintStyle(base));
}

void BandedPaintStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    if (!tallFrame(element)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    drawInBands(painter, option->rect,
                [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
}

}  // namespace jexo::desktop
