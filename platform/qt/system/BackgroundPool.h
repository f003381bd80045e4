#pragma once

// The thread pool of the program's short background jobs outside the library
// (opening a performance's media file, reading queued songs' durations,
// fetching a background picture from the web, and any coroutine that resumes
// in the background without naming a pool).
// Qt's own process-wide pool is left to Qt: its raster paint engine splits
// large fills across it and waits for them, so a job of ours blocked on a slow
// disk there would stall a paint.
// It is never destroyed, so closing the window or ending the event loop never
// waits for a job: a job still running when the process ends is simply cut
// off, and every job's result reaches the window only through the UI
// dispatcher, which drops it when the window is gone.
//
// Its threads, and the file writer's, run below the UI thread: on a busy
// machine (a video decoding, two cores) a background job woken by the window
// would otherwise take the CPU from the very thread that woke it, and the
// window would wait for a job it only started.

#include <chrono>

class QThreadPool;

namespace jexo::desktop {

QThreadPool* backgroundPool();

// Puts the calling thread below the UI thread in the scheduler's order (its
// nice value raised by 5, at most to the lowest priority; the thread alone);
// once per thread, later calls cost a thread-local check. Where the system refuses, the thread
// stays as it was.
void runBelowTheWindow();

// On a thread below the window, lets a thread the scheduler queued behind it
// on its CPU run first; does nothing elsewhere. See GivingWay.
void giveWay();

// Lets a long computation on a thread below the window give way now and then.
// A thread the scheduler queued behind it on its CPU (the UI thread, or a
// reply's thread, woken meanwhile) may otherwise wait for the scheduler's
// next tick, up to 4 ms, even while other CPUs are idle. Call step() once per
// step of the computation: every `stepsPerLook` steps it reads the clock, and
// once a quarter of a millisecond has passed since it last gave way, it
// yields the CPU to whatever waits there (at once when nothing does). On a
// thread that does not run below the window, the UI thread among them, it
// does nothing.
class GivingWay {
  public:
    explicit GivingWay(int stepsPerLook = 32) : stepsPerLook_(stepsPerLook) {}

    void step() {
        if (++steps_ < stepsPerLook_) return;
        steps_ = 0;
        look();
    }

  private:
    void look();

    int stepsPerLook_;
    int steps_ = 0;
    std::chrono::steady_clock::time_point lastGiven_ = std::chrono::steady_clock::now();
};

}  // namespace jexo::desktop
