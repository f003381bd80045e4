#include "platform/qt/event/RecoverySaver.h"

#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
namespace {

const QString kTimingPoint = QStringLiteral("Recovery.Action");

}  // namespace

// How a request's save went: the writer's thread tells a success, the UI
// thread settles a failure by taking the request back (or finding that it
// cannot), and the request's own caller may settle it first by giving up its
// wait, after which it is no longer taken back.
struct RecoverySaver::RequestAnswer {
    using SaveOutcome = jexo::core::SaveOutcome;
    enum class State { Waiting, Saved, TakingBack, NotKept, Kept };

    // The writer's word on a save that holds the request; a failure is
    // settled on the UI thread.
    void written(bool saved) {
        if (!saved) return;
        {
            const std::lock_guard lock(mutex);
            if (state != State::Waiting && state != State::Kept) return;
            state = State::Saved;
        }
        changed.notify_all();
    }
    // True when the request is to be taken back now: no save has written it
    // and its caller is still waiting to be told.
    bool beginTakeBack() {
        const std::lock_guard lock(mutex);
        if (state != State::Waiting) return false;
        state = State::TakingBack;
        return true;
    }
    void tookBack(bool takenBack) {
        {
            const std::lock_guard lock(mutex);
            state = takenBack ? State::NotKept : State::Kept;
        }
        changed.notify_all();
    }
    bool saved() {
        const std::lock_guard lock(mutex);
        return state == State::Saved;
    }
    // The request's own caller. A request still waiting at the deadline is
    // told it is kept, and so it stays.
    SaveOutcome waitAsCaller(const jexo::core::SaveWait& wait) {
        std::unique_lock lock(mutex);
        changed.wait_until(lock, wait.stop, wait.deadline, [this] { return settled(); });
        // The UI thread is taking it back right now: its word comes at once.
        if (state == State::TakingBack) {
            changed.wait(lock, wait.stop, [this] { return settled(); });
        }
        if (settled()) return outcome();
        if (wait.stop.stop_requested()) return SaveOutcome::Stopped;
        state = State::Kept;
        return SaveOutcome::KeptUnsaved;
    }
    // A reader of the event that shows the request: how it was settled by
    // the end of the wait, without settling it; nothing when it was not.
    std::optional<SaveOutcome> observe(const jexo::core::SaveWait& wait) {
        std::unique_lock lock(mutex);
        if (!changed.wait_until(lock, wait.stop, wait.deadline, [this] { return settled(); })) {
            if (wait.stop.stop_requested()) return SaveOutcome::Stopped;
            return std::nullopt;
        }
        return outcome();
    }

    std::mutex mutex;
    std::condition_variable_any changed;
    State state = State::Waiting;

  private:
    bool settled() const {
        return state == State::Saved || state == State::NotKept || state == State::Kept;
    }
    SaveOutcome outcome() const {
        if (state == State::Saved) return SaveOutcome::Saved;
        return state == State::NotKept ? SaveOutcome::NotKept : SaveOutcome::KeptUnsaved;
    }
};

// Holds the writer back after a save that carried a request not yet on disk
// failed: until the UI thread has taken such requests back, every save writes
// nothing, and so do the saves begun before it did, which still hold them.
struct RecoverySaver::WriteGate {
    // What save number `serial` answers instead of writing; nothing when it
    // may write.
    std::optional<FileResult> refusal(std::uint64_t serial) {
        const std::lock_guard lock(mutex);
        if (holding || serial <= refusedThrough) return cause;
        return std::nullopt;
    }
    void hold(const FileResult& failure) {
        const std::lock_guard lock(mutex);
        holding = true;
        cause = failure;
    }
    bool isHolding() {
        const std::lock_guard lock(mutex);
        return holding;
    }
    void release(std::uint64_t through) {
        const std::lock_guard lock(mutex);
        holding = false;
        refusedThrough = std::max(refusedThrough, through);
    }

    std::mutex mutex;
    bool holding = false;
    std::uint64_t refusedThrough = 0;
    // The failure that held the writer back; the refused saves answer it.
    FileResult cause;
};

QString recoveryNotSavedNote() {
    return QStringLiteral("  \u2022 Recovery not saved; retrying automatically.");
}

QString recoveryNotSavedMessage(const FileResult& result) {
    const QString path = QString::fromStdString(result.path);
    const QString reason =
        result.error != 0 ? QString::fromLocal8Bit(std::strerror(result.error)) : QString();
    QString cause;
    QString advice;
    if (result.error == ENOSPC || result.error == EDQUOT) {
        cause = QStringLiteral("the disk is full");
        advice = QStringLiteral("free some disk space");
    } else if (result.error == EROFS || result.error == EACCES || result.error == EPERM) {
        cause = QStringLiteral("Jexo may not write ") + path + QStringLiteral(" (") + reason +
                QStringLiteral(")");
        advice = QStringLiteral("check that its folder can be written");
    } else {
        switch (result.failure) {
            case FileFailure::NotRegularFile:
                cause = path + QStringLiteral(" is not a regular file");
                advice = QStringLiteral("move it out of the way");
                break;
            case FileFailure::Refused:
                cause = QStringLiteral("the event breaks a limit of the recovery file");
                break;
            case FileFailure::TooLarge:
                cause = QStringLiteral("the event is too large for the recovery file");
                break;
            case FileFailure::NoPath:
                cause = QStringLiteral("Jexo has no data folder");
                break;
            case FileFailure::OutOfMemory:
                cause = QStringLiteral("there was not enough memory");
                break;
            case FileFailure::Changed:
                cause = path + QStringLiteral(" changed while it was being saved");
                break;
            case FileFailure::Write:
                if (result.error == ETIMEDOUT) {
                    cause = QStringLiteral("the disk holding ") + path +
                            QStringLiteral(" does not answer");
                    advice = QStringLiteral("check that disk or its network connection");
                    break;
                }
                [[fallthrough]];
            default:
                cause = QStringLiteral("could not write ") + path;
                if (!reason.isEmpty()) cause += QStringLiteral(" (") + reason + QStringLiteral(")");
                break;
        }
    }
    QString text = QStringLiteral("Recovery has not been saved yet: ") + cause +
                   QStringLiteral(". Jexo will retry after the next change; keep the app open");
    if (!advice.isEmpty()) text += QStringLiteral(" and ") + advice;
    return text + QStringLiteral(".");
}

RecoverySaver::RecoverySaver(const EventSession& session, StatusSink& status, Timings& timings,
                             UiDispatcher* dispatcher)
    : session_(session),
      status_(status),
      timings_(timings),
      dispatcher_(dispatcher),
      gate_(std::make_shared<WriteGate>()) {}

QString RecoverySaver::noted(const QString& text) const {
    // A save on its way with every change marked so far tells by its answer:
    // the change must not be shown as unsaved before it has had a chance.
    const bool savePending = answered_ != serial_ && markedAt_ != serial_;
    if (!unsaved_ || savePending || text.contains(QStringLiteral("Recovery has not been saved"))) {
        return text;
    }
    return text + recoveryNotSavedNote();
}

std::optional<double> RecoverySaver::completedAt() const {
    return playback_ != nullptr ? playback_->currentCompletedAt() : std::nullopt;
}

void RecoverySaver::dropShownNote() {
    // The message shown since the change was marked unsaved (a commit's own
    // explanation, say) must not go on claiming that it is unsaved.
    const QString shown = status_.status();
    if (shown.endsWith(recoveryNotSavedNote())) {
        status_.setStatus(shown.chopped(recoveryNotSavedNote().size()));
    }
}

bool RecoverySaver::finishSave(const FileResult& result,
                               std::chrono::steady_clock::time_point start, std::uint64_t serial) {
    const bool saved = static_cast<bool>(result);
    timings_.record(kTimingPoint, static_cast<std::uint64_t>(elapsedMilliseconds(start)),
                    saved ? QStringLiteral("save ok") : QStringLiteral("save failed"));
    answered_ = std::max(answered_, serial);
    settleRequests();
    // A save begun later writes after this one; its result is the files' state.
    if (serial != serial_) return false;
    const bool wasUnsaved = std::exchange(unsaved_, !saved);
    if (saved && wasUnsaved) dropShownNote();
    if (!saved) status_.setStatus(recoveryNotSavedMessage(result));
    return true;
}

void RecoverySaver::settleRequests() {
    if (!gate_->isHolding()) {
        std::erase_if(pending_,
                      [](const PendingRequest& request) { return request.answer->saved(); });
        return;
    }
    // Every save handed over until now holds these requests, and none of
    // them will write.
    std::vector<PendingRequest> requests = std::exchange(pending_, {});
    bool tookBack = false;
    // Newest first: each finds the event as its request left it, as far as
    // the requests after it go.
    for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
        if (!request->answer->beginTakeBack()) continue;
        request->answer->tookBack(runTakeBack(*request));
        tookBack = true;
    }
    gate_->release(serial_);
    if (tookBack) markUnsaved();
}

bool RecoverySaver::runTakeBack(PendingRequest& request) {
    try {
        return request.takeBack && request.takeBack();
    } catch (const std::exception&) {
        // The change stays in the event, and its caller is told so; the other
        // requests still go back, and the writer must not stay held for this
        // one.
        return false;
    }
}

bool RecoverySaver::submit(std::function<void(bool, bool)> finished,
                           std::function<void(bool)> written) {
    if (session_.editsLocked()) {
        timings_.record(kTimingPoint, 0, QStringLiteral("save blocked"));
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t serial = ++serial_;
    // Every change is on its way to the file; its answer tells.
    dropShownNote();
    WriteJob job = writeJob(serial);
    job.dispatcher = dispatcher_;
    job.done = [self = QPointer<RecoverySaver>(this), start, serial,
                finished = std::move(finished)](const FileResult& result) {
        // A saver gone with its window has nothing more to say; its caller
        // still learns how the write ended.
        const bool last = self && self->finishSave(result, start, serial);
        if (finished) finished(static_cast<bool>(result), last);
    };
    if (written) {
        job.written = [written = std::move(written)](const FileResult& result) {
            written(static_cast<bool>(result));
        };
    }
    fileWriter().submit(std::move(job));
    return true;
}

WriteJob RecoverySaver::writeJob(std::uint64_t serial) {
    const std::uint32_t current = currentEntryId(session_.model());
    // What the writer builds the document from: the event may change as soon
    // as this returns, and then changes storage of its own.
    auto snapshot = std::make_shared<RecoverySnapshot>();
    snapshot->records = session_.model().shareRecords();
    snapshot->mediaFolder = session_.mediaFolder();
    snapshot->playbackPositionMs = playback_ != nullptr ? playback_->positionToSave(current) : 0;
    snapshot->currentCompletedAt = completedAt();
    // The requests this save holds; a failure holds the writer back while
    // any of them is not on disk yet.
    std::vector<std::shared_ptr<RequestAnswer>> carried;
    carried.reserve(pending_.size());
    for (const PendingRequest& request : pending_) carried.push_back(request.answer);

    WriteJob job;
    job.path = eventRecoveryPath();
    job.write = [snapshot, gate = gate_, serial, carried = std::move(carried)]() mutable {
        if (std::optional<FileResult> refused = gate->refusal(serial)) return *refused;
        RecoveryWrite write;
        const FileResult prepared =
            prepareEventRecovery(snapshot->records, snapshot->mediaFolder,
                                 snapshot->playbackPositionMs, write, snapshot->currentCompletedAt);
        // The model copies its storage before a change while the writer
        // holds it: the files are written without it.
        snapshot.reset();
        FileResult result = prepared ? writeEventRecovery(write) : prepared;
        if (!result && std::any_of(carried.begin(), carried.end(),
                                   [](const auto& answer) { return !answer->saved(); })) {
            gate->hold(result);
        }
        return result;
    };
    return job;
}

bool RecoverySaver::saveAfterAction(std::function<void(bool)> written) {
    if (submit({}, written)) return true;
    if (written) written(false);
    return false;
}

bool RecoverySaver::saveAndWait(std::chrono::steady_clock::duration limit) {
    if (session_.editsLocked()) {
        timings_.record(kTimingPoint, 0, QStringLiteral("save blocked"));
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + limit;
    // A write that does not end within the limit is taken as hung: the disk
    // holding it does not answer.
    const auto hung = [] {
        std::string path = fileWriter().running().path;
        if (path.empty()) path = eventRecoveryPath();
        return FileResult::failed(FileFailure::Write, std::move(path), ETIMEDOUT);
    };
    // Every save handed over has answered, so a request one of them failed to
    // write is taken back before this save could write it.
    if (!fileWriter().drainUntil(deadline)) {
        const FileResult result = hung();
        finishSave(result, start, ++serial_);
        return false;
    }
    settleRequests();
    const std::uint64_t serial = ++serial_;
    // Written on the writer's thread, so that a disk that stops answering
    // holds that thread and not the window; the writer is idle, so nothing
    // older follows it. Its answer is taken in here, and no later.
    WriteJob job = writeJob(serial);
    auto written = std::make_shared<std::promise<FileResult>>();
    std::future<FileResult> told = written->get_future();
    job.written = [written](const FileResult& result) { written->set_value(result); };
    fileWriter().submit(std::move(job));
    // Waited for as the writer's drain, so that a write that outlasts the
    // limit is given up on: whoever waits for the writer next (a retry, the
    // end of the process) does not wait for it all over again.
    const FileResult result = fileWriter().drainUntil(deadline) ? told.get() : hung();
    finishSave(result, start, serial);
    return static_cast<bool>(result);
}

Task<bool> RecoverySaver::saveAfterActionInBackground() {
    // Built before the await: g++ 12 destroys twice what a lambda built
    // inside a co_await expression captures.
    AnswerAwaiter<bool> saving([this](std::function<void(bool)> answer) {
        if (!submit([answer](bool saved, bool) { answer(saved); }, {})) answer(false);
    });
    co_return co_await saving;
}

void RecoverySaver::retry() {
    if (!unsaved_ || session_.editsLocked()) return;
    submit(
        [this](bool saved, bool last) {
            if (saved && last) {
                status_.setStatus(QStringLiteral("Event recovery was saved successfully."));
            }
        },
        {});
}

std::function<jexo::core::SaveOutcome(const jexo::core::SaveWait&)> RecoverySaver::saveAfterRequest(
    std::function<bool()> takeBack) {
    auto answer = std::make_shared<RequestAnswer>();
    pending_.push_back({answer, std::move(takeBack)});
    if (!submit({}, [answer](bool saved) { answer->written(saved); })) {
        // Nothing will write the change: it goes back, where it can.
        PendingRequest request = std::move(pending_.back());
        pending_.pop_back();
        answer->beginTakeBack();
        answer->tookBack(runTakeBack(request));
    }
    return [answer](const jexo::core::SaveWait& wait) { return answer->waitAsCaller(wait); };
}

std::function<jexo::core::SaveOutcome(const jexo::core::SaveWait&)>
RecoverySaver::waitForSavesHandedOver() const {
    using jexo::core::SaveOutcome;
    auto reached = std::make_shared<jexo::core::SaveSignal>();
    fileWriter().afterWrites([reached] { reached->raise(); });
    std::vector<std::shared_ptr<RequestAnswer>> shown;
    shown.reserve(pending_.size());
    for (const PendingRequest& request : pending_) shown.push_back(request.answer);
    return [reached, shown = std::move(shown)](const jexo::core::SaveWait& wait) {
        if (!reached->waitFor(wait)) {
            return wait.stop.stop_requested() ? SaveOutcome::Stopped : SaveOutcome::KeptUnsaved;
        }
        // A failed save's requests are settled on the UI thread after the
        // writes: each as it went back, or was kept.
        for (const std::shared_ptr<RequestAnswer>& request : shown) {
            const std::optional<SaveOutcome> outcome = request->observe(wait);
            if (!outcome) return SaveOutcome::KeptUnsaved;
            if (*outcome == SaveOutcome::NotKept || *outcome == SaveOutcome::Stopped) {
                return *outcome;
            }
        }
        return SaveOutcome::Saved;
    };
}

}  // namespace jexo::desktop
