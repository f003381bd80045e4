#pragma once

// The application's style with its tall frames (tab pages, group boxes, framed lists and panels)
// drawn in bands of a few rows. Qt's raster painter splits a blend of many rows across its thread
// pool and waits for every thread; a half-transparent outline down the side of a tab page, a group
// box or a list is such a blend, and the wake-ups cost more than the drawing. Drawn band by band,
// each blend stays on the UI thread. The pixels are the base style's own: the bands only clip, and
// together they cover all it draws. Scroll bars stay whole: the base style draws them beyond a
// band's clip, so that in bands they came out darker.

#include <QProxyStyle>

namespace jexo::desktop {

class BandedPaintStyle : public QProxyStyle {
    Q_OBJECT

  public:
    // Takes ownership of `base`.
    explicit BandedPaintStyle(QStyle* base);

    // Makes the application's style a BandedPaintStyle over the style in
    // force, once; later calls do nothing. Best called before any widget
    // is made, which spares them a second polish.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace jexo::desktop
