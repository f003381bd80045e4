/*
 * Writes a QColor as the text "rgba(r, g, b, a)" that a Qt style sheet accepts.
 */
#include "platform/qt/system/CssColor.h"

namespace jexo::desktop {

QString cssColor(const QColor& color) {
    // Opaque red gives "rgba(255, 0, 0, 255)": alpha too is an integer 0..255, not a fraction.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

}  // namespace jexo::desktop
