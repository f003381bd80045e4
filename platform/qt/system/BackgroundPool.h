#pragma once

// The thread pool of the program's short background jobs outside the library
// (opening a performance's media file, reading queued songs' durations, and
// any coroutine that resumes in the background without naming a pool).
// Qt's own process-wide pool is left to Qt: its raster paint engine splits
// large fills across it and waits for them, so a job of ours blocked on a slow
// disk there would stall a paint.
// It is never destroyed, so closing the window or ending the event loop never
// waits for a job: a job still running when the process ends is simply cut
// off, and every job's result reaches the window only through the UI
// dispatcher, which drops it when the window is gone.

class QThreadPool;

namespace jexo::desktop {

QThreadPool* backgroundPool();

}  // namespace jexo::desktop
