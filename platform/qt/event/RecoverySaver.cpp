#include "platform/qt/event/RecoverySaver.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <utility>

#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/store/recovery/RecoverySave.h"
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
    if (!unsaved_ || text.contains(QStringLiteral("Recovery has not been saved"))) return text;
    return text + recoveryNotSavedNote();
}

std::optional<double> RecoverySaver::completedAt() const {
    return playback_ != nullptr ? playback_->currentCompletedAt() : std::nullopt;
}

bool RecoverySaver::beginSave(std::uint64_t& positionMs) {
    if (session_.editsLocked()) {
        timings_.record(kTimingPoint, 0, QStringLiteral("save blocked"));
        return false;
    }
    const std::uint32_t current = currentEntryId(session_.model());
    positionMs = playback_ != nullptr ? playback_->positionToSave(current) : 0;
    ++serial_;
    return true;
}

bool RecoverySaver::finishSave(bool saved, std::chrono::steady_clock::time_point start,
                               std::uint64_t serial) {
    timings_.record(kTimingPoint, static_cast<std::uint64_t>(elapsedMilliseconds(start)),
                    saved ? QStringLiteral("save ok") : QStringLiteral("save failed"));
    // A save begun later wrote after this one; its result is the files' state.
    if (serial != serial_) return saved;
    const bool wasUnsaved = std::exchange(unsaved_, !saved);
    if (saved && wasUnsaved) {
        // The message shown since the change was marked unsaved (a commit's
        // own explanation, say) must not go on claiming that it is unsaved.
        const QString shown = status_.status();
        if (shown.endsWith(recoveryNotSavedNote())) {
            status_.setStatus(shown.chopped(recoveryNotSavedNote().size()));
        }
    }
    if (!saved) {
        status_.setStatus(QStringLiteral(
            "Recovery has not been saved yet. Jexo will retry after the next change; keep the app "
            "open and check available disk space."));
    }
    return saved;
}

bool RecoverySaver::saveAfterAction() {
    std::uint64_t positionMs = 0;
    if (!beginSave(positionMs)) return false;
    const std::uint64_t serial = serial_;
    const auto start = std::chrono::steady_clock::now();
    const bool saved = static_cast<bool>(
        saveEventRecovery(session_.model(), session_.mediaFolder(), positionMs, completedAt()));
    return finishSave(saved, start, serial);
}

Task<bool> RecoverySaver::saveAfterActionInBackground() {
    std::uint64_t positionMs = 0;
    if (!beginSave(positionMs)) co_return false;
    const QPointer<RecoverySaver> self(this);
    const std::uint64_t serial = serial_;
    const auto start = std::chrono::steady_clock::now();
    RecoveryWrite write;
    FileResult result = prepareEventRecovery(session_.model(), session_.mediaFolder(), positionMs,
                                             write, completedAt());
    if (result) {
        // Not owned: the dispatcher outlives every window and every job.
        const std::shared_ptr<UiDispatcher> queue(dispatcher_, [](UiDispatcher*) {});
        // Built before the await: g++ 12 destroys twice what a lambda built
        // inside a co_await expression captures.
        AnswerAwaiter<FileResult> writing([&write, queue](std::function<void(FileResult)> answer) {
            writeEventRecoveryInBackground(
                std::move(write), [queue, answer = std::move(answer)](FileResult written) {
                    queue->tryEnqueue([answer, written] { answer(written); });
                });
        });
        result = co_await writing;
        if (!self) co_return static_cast<bool>(result);
    }
    co_return finishSave(static_cast<bool>(result), start, serial);
}

bool RecoverySaver::retry() {
    if (!unsaved_ || session_.editsLocked()) return false;
    if (!saveAfterAction()) return false;
    status_.setStatus(QStringLiteral("Event recovery was saved successfully."));
    return true;
}

}  // namespace jexo::desktop
