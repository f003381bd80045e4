#pragma once

// The thread pool of the library's background work (reads of the media
// folder, searches, word-cache builds, preflight, releasing retired caches).
// It is never destroyed, so closing the window or ending the event loop never
// waits for a job: a job still running when the process ends is simply cut
// off, and every job's result reaches the window only through the UI
// dispatcher, which drops it when the window is gone.

class QThreadPool;

namespace JexoWindows {

QThreadPool* libraryBackgroundPool();

}  // namespace JexoWindows
