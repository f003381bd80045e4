#pragma once

#include <QApplication>
#include <QDir>
#include <QString>
#include <QWidget>
#include <cstdio>

#include "platform/qt/system/OrderedWriter.h"

namespace jexo::desktop {

// Writes what "widget" shows, once the saves handed to the file writer have answered and pending
// events have painted it, to "name" in "folder" as a PNG file, and prints the path written. False,
// with a line on stderr, when it could not be written.
inline bool saveWidgetPicture(QWidget& widget, const QString& folder, const QString& name) {
    // A save's outcome reaches the status line through the event loop; a
    // settings save's answer may hand over the local settings' mirror.
    for (int pass = 0; pass < 2; ++pass) {
        fileWriter().drain();
        QCoreApplication::sendPostedEvents();
    }
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace jexo::desktop
