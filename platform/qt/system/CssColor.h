#pragma once

// A colour as style sheets write it: "rgba(r, g, b, a)", each part 0..255.

#include <QColor>
#include <QString>

namespace jexo::desktop {

QString cssColor(const QColor& color);

}  // namespace jexo::desktop
