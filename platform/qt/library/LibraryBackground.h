#pragma once

// The thread pool of the library's background work (reads of the media
// folder, searches, word-cache builds, preflight, sizing a snapshot's files,
// releasing retired caches).
// It is never destroyed, so closing the window or ending the event loop never
// waits for a job: a job still running when the process ends is simply cut
// off, and every job's result reaches the window only through the UI
// dispatcher, which drops it when the window is gone.

#include <QThreadPool>
#include <memory>
#include <utility>

namespace jexo::desktop {

// The library's kinds of background work.
enum class LibraryJob { Read, Search, CommonCacheBuild, Preflight, FileSizes };

QThreadPool* libraryBackgroundPool();

// The one thread that reads the media folder into a library and prepares it
// (start-up load, folder change, index rebuild; never two at once), apart from
// the pool above, so that a read never waits behind searches, word-cache
// builds or releases. Its thread is never retired. Never destroyed, like the
// pool.
QThreadPool* libraryReaderPool();

// Drops `object` on a thread of the library's pool, so that freeing a large
// library or word cache never stalls the UI thread. Whoever holds the last
// reference frees it; from here that is never the caller's thread.
template <typename T>
void releaseInBackground(std::shared_ptr<T> object) {
    if (!object) return;
    libraryBackgroundPool()->start([object = std::move(object)]() mutable { object.reset(); });
}

}  // namespace jexo::desktop
