#include "platform/qt/system/BackgroundPool.h"

#include <QThreadPool>

namespace jexo::desktop {

QThreadPool* backgroundPool() {
    // Deliberately never deleted: destroying a QThreadPool waits for its jobs.
    static QThreadPool* const pool = new QThreadPool;
    return pool;
}

}  // namespace jexo::desktop
