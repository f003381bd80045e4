#pragma once

// The operator window's font in the dialogs it opens.

#include <QWidget>

namespace jexo::desktop {

// Gives `dialog` the font of `owner`'s window (none without an owner). A
// dialog is a window of its own, to which Qt hands none of its parent's font:
// without this its texts would keep the application's default size while the
// operator window reads at the size the host chose.
inline void takeOwnerFont(QWidget& dialog, const QWidget* owner) {
    if (owner != nullptr) dialog.setFont(owner->window()->font());
}

}  // namespace jexo::desktop
