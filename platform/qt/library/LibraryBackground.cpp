#include "platform/qt/library/LibraryBackground.h"

#include <QThreadPool>

#include "platform/qt/system/OneThreadPool.h"

namespace jexo::desktop {
namespace {

// Enough for a search, a word-cache build, a preflight and a folder read to
// run side by side; each of them splits its own large work further.
constexpr int kLibraryThreads = 4;

}  // namespace

QThreadPool* libraryBackgroundPool() {
    // Deliberately never deleted: destroying a QThreadPool waits for its jobs.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(kLibraryThreads);
        return created;
    }();
    return pool;
}

QThreadPool* libraryReaderPool() {
    static QThreadPool* const pool = newOneThreadPool();
    return pool;
}

}  // namespace jexo::desktop
