#include "platform/qt/system/BackgroundPool.h"

#include <sched.h>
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

namespace {

thread_local bool lowered = false;

}  // namespace

void runBelowTheWindow() {
    // Enough for the UI thread to win a wakeup race and most of a contended
    // core; the jobs still run at once on an idle machine.
    constexpr int kBackgroundNice = 5;
    constexpr int kLowestNice = 19;
    if (lowered) return;
    lowered = true;
    // On Linux the nice value belongs to the thread named, not the process;
    // a new thread starts with its creator's, which may already be raised.
    const auto self = static_cast<id_t>(gettid());
    const int nice = getpriority(PRIO_PROCESS, self);
    setpriority(PRIO_PROCESS, self, std::min(nice + kBackgroundNice, kLowestNice));
}

void giveWay() {
    if (lowered) sched_yield();
}

void GivingWay::look() {
    // A woken thread that did not take the CPU at once waits for the
    // scheduler to look again; a yield is such a look.
    constexpr auto kInterval = std::chrono::microseconds(250);
    if (!lowered) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastGiven_ < kInterval) return;
    sched_yield();
    lastGiven_ = std::chrono::steady_clock::now();
}

}  // namespace jexo::desktop
