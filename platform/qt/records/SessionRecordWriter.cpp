#include "platform/qt/records/SessionRecordWriter.h"

#include <QThreadPool>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/qt/system/OneThreadPool.h"
#include "platform/qt/system/UiDispatcher.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {

namespace {

// The one thread of every session record write, kept for the process.
QThreadPool& recordWriterPool() {
    static QThreadPool* const pool = newOneThreadPool();
    return *pool;
}

}  // namespace

struct SessionRecordWriter::Shared {
    struct Pending {
        Build build;
        std::vector<Done> done;
    };

    UiDispatcher* dispatcher = nullptr;
    std::mutex mutex;
    std::condition_variable idle;
    // The newest write of each path that has not started.
    std::map<std::string, Pending> pending;
    // Writes requested and not finished.
    int outstanding = 0;
};

SessionRecordWriter::SessionRecordWriter(UiDispatcher* dispatcher)
    : shared_(std::make_shared<Shared>()) {
    shared_->dispatcher = dispatcher;
}

SessionRecordWriter::~SessionRecordWriter() = default;

void SessionRecordWriter::request(const std::string& path, Build build, Done done) {
    {
        const std::lock_guard lock(shared_->mutex);
        auto [found, inserted] = shared_->pending.try_emplace(path);
        found->second.build = std::move(build);
        if (done) found->second.done.push_back(std::move(done));
        if (!inserted) return;
        ++shared_->outstanding;
    }
    recordWriterPool().start([shared = shared_, path] {
        Shared::Pending job;
        {
            const std::lock_guard lock(shared->mutex);
            const auto found = shared->pending.find(path);
            job = std::move(found->second);
            shared->pending.erase(found);
        }
        bool written = false;
        try {
            const std::optional<std::string> bytes = job.build();
            written = bytes && writeFileReplaceVerified(path, *bytes);
        } catch (...) {
            written = false;
        }
        if (!job.done.empty() && shared->dispatcher != nullptr) {
            shared->dispatcher->tryEnqueue([done = std::move(job.done), written] {
                for (const Done& each : done) each(written);
            });
        }
        const std::lock_guard lock(shared->mutex);
        if (--shared->outstanding == 0) shared->idle.notify_all();
    });
}

void SessionRecordWriter::waitForWrites() {
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [this] { return shared_->outstanding == 0; });
}

}  // namespace jexo::desktop
