/*
 * Hands session record writes to the process's shared ordered writer. request() wraps the builder
 * and the verified replace into one job that runs off the UI thread, and wraps the optional
 * callback so its result is posted back through the dispatcher.
 */
#include "platform/qt/records/SessionRecordWriter.h"

#include <chrono>
#include <new>
#include <utility>

#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {

SessionRecordWriter::SessionRecordWriter(UiDispatcher* dispatcher) : dispatcher_(dispatcher) {}

void SessionRecordWriter::request(const std::string& path, Build build, Done done) {
    WriteJob job;
    job.path = path;
    // Path and builder are captured by value, because the job runs later on the writer's thread.
    job.write = [path, build = std::move(build)]() -> FileResult {
        try {
            const std::optional<std::string> bytes = build();
            // An empty build result and a failed verified write both fall through to a Write
            // failure for this path.
            if (bytes && writeFileReplaceVerified(path, *bytes)) return FileResult::success();
        } catch (const std::bad_alloc&) {
            // A record too large for the memory left is a failed write, as a full disk is.
        }
        return FileResult::failed(FileFailure::Write, path);
    };
    // Without a callback, the job gets neither a done nor a dispatcher, so nothing is posted back.
    if (done) {
        job.done = [done = std::move(done)](const FileResult& result) { done(bool(result)); };
        job.dispatcher = dispatcher_;
    }
    fileWriter().submit(std::move(job));
}

void SessionRecordWriter::waitForWrites() {
    // The deadline is fixed when the call is made, so the wait is bounded even while more jobs
    // arrive.
    fileWriter().drainUntil(std::chrono::steady_clock::now() + kWriteWaitLimit);
}

}  // namespace jexo::desktop
