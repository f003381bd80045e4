#include "platform/qt/system/BackgroundPool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QThreadPool>
#include <algorithm>

namespace jexo::desktop {

QThreadPool* backgroundPool() {
    // Deliberately never deleted: destroying a QThreadPool waits for its jobs.
    static QThreadPool* const pool = new QThreadPool;
    return pool;
}

void runBelowTheWindow() {
    // Enough for the UI thread to win a wakeup race and most of a contended
    // core; the jobs still run at once on an idle machine.
    constexpr int kBackgroundNice = 5;
    constexpr int kLowestNice = 19;
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    // On Linux the nice value belongs to the thread named, not the process;
    // a new thread starts with its creator's, which may already be raised.
    const auto self = static_cast<id_t>(gettid());
    const int nice = getpriority(PRIO_PROCESS, self);
    setpriority(PRIO_PROCESS, self, std::min(nice + kBackgroundNice, kLowestNice));
}

}  // namespace jexo::desktop
