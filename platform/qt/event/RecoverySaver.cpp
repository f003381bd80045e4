#include "platform/qt/event/RecoverySaver.h"

#include <QPointer>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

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

QString recoveryNotSavedNote() {
    return QStringLiteral("  \u2022 Recovery not saved; retrying automatically.");
}

RecoverySaver::RecoverySaver(const EventSession& session, StatusSink& status, Timings& timings,
                             UiDispatcher* dispatcher)
    : session_(session), status_(status), timings_(timings), dispatcher_(dispatcher) {}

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

bool RecoverySaver::finishSave(bool saved, std::chrono::steady_clock::time_point start,
                               std::uint64_t serial) {
    timings_.record(kTimingPoint, static_cast<std::uint64_t>(elapsedMilliseconds(start)),
                    saved ? QStringLiteral("save ok") : QStringLiteral("save failed"));
    answered_ = std::max(answered_, serial);
    // A save begun later writes after this one; its result is the files' state.
    if (serial != serial_) return false;
    const bool wasUnsaved = std::exchange(unsaved_, !saved);
    if (saved && wasUnsaved) dropShownNote();
    if (!saved) {
        status_.setStatus(QStringLiteral(
            "Recovery has not been saved yet. Jexo will retry after the next change; keep the app "
            "open and check available disk space."));
    }
    return true;
}

bool RecoverySaver::submit(std::function<void(bool, bool)> finished,
                           std::function<void(bool)> written) {
    if (session_.editsLocked()) {
        timings_.record(kTimingPoint, 0, QStringLiteral("save blocked"));
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t current = currentEntryId(session_.model());
    // What the writer builds the document from: the event may change as soon
    // as this returns, and then changes storage of its own.
    auto snapshot = std::make_shared<RecoverySnapshot>();
    snapshot->records = session_.model().shareRecords();
    snapshot->mediaFolder = session_.mediaFolder();
    snapshot->playbackPositionMs = playback_ != nullptr ? playback_->positionToSave(current) : 0;
    snapshot->currentCompletedAt = completedAt();
    const std::uint64_t serial = ++serial_;
    // Every change is on its way to the file; its answer tells.
    dropShownNote();

    WriteJob job;
    job.path = eventRecoveryPath();
    job.write = [snapshot]() mutable {
        RecoveryWrite write;
        const FileResult prepared =
            prepareEventRecovery(snapshot->records, snapshot->mediaFolder,
                                 snapshot->playbackPositionMs, write, snapshot->currentCompletedAt);
        // The model copies its storage before a change while the writer
        // holds it: the files are written without it.
        snapshot.reset();
        return prepared ? writeEventRecovery(write) : prepared;
    };
    job.dispatcher = dispatcher_;
    job.done = [self = QPointer<RecoverySaver>(this), start, serial,
                finished = std::move(finished)](const FileResult& result) {
        const bool saved = static_cast<bool>(result);
        // A saver gone with its window has nothing more to say; its caller
        // still learns how the write ended.
        const bool last = self && self->finishSave(saved, start, serial);
        if (finished) finished(saved, last);
    };
    if (written) {
        job.written = [written = std::move(written)](const FileResult& result) {
            written(static_cast<bool>(result));
        };
    }
    fileWriter().submit(std::move(job));
    return true;
}

bool RecoverySaver::saveAfterAction(std::function<void(bool)> written) {
    if (submit({}, written)) return true;
    if (written) written(false);
    return false;
}

bool RecoverySaver::saveAndWait() {
    if (session_.editsLocked()) {
        timings_.record(kTimingPoint, 0, QStringLiteral("save blocked"));
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t current = currentEntryId(session_.model());
    const std::uint64_t positionMs = playback_ != nullptr ? playback_->positionToSave(current) : 0;
    const std::uint64_t serial = ++serial_;
    // Written here once every save handed to the writer is done, so nothing
    // older follows it; the answers of those saves find a later save begun.
    const bool saved = static_cast<bool>(
        saveEventRecovery(session_.model(), session_.mediaFolder(), positionMs, completedAt()));
    finishSave(saved, start, serial);
    return saved;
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

}  // namespace jexo::desktop
