/*
 * While recording is on, takes one step after each labelled action and holds it in steps_. Each
 * step captures the event model, the filler tunes and the playback's completion time, and each new
 * step rewrites the record's JSON file through SessionRecordWriter. When recording is off, the
 * held steps can be applied one at a time at a cursor, jumped to the final step, or exported as
 * JSON or as text. Applying a step reads it into a plan first, may ask to archive and replace the
 * current event, then rebuilds the model, the playback and the filler tunes, with replaying_ set
 * so that recordStep ignores the rebuild. updateButtons runs after every command, so the button
 * states follow recording_ and whether any steps are held.
 */
#include "platform/qt/records/SessionRecords.h"

#include <QPushButton>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/event/EventModel.h"
#include "platform/qt/event/DialogGate.h"
#include "platform/qt/event/EventArchive.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/playback/Playback.h"
#include "platform/qt/records/SessionRecordReport.h"
#include "platform/qt/store/PlatformJson.h"
#include "platform/qt/system/StorePaths.h"

namespace jexo::desktop {

namespace {

using jexo::core::EventModel;
using jexo::core::HeldSessionStep;

// Wall-clock milliseconds since the epoch; the same value goes into the step's JSON and into
// recordedAtEpochMs.
std::int64_t nowEpochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> utf8Texts(const QStringList& texts) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) result.push_back(toUtf8Text(text));
    return result;
}

// Converts every QString in the filler tunes state to UTF-8, including all playlists, so core can
// write the step without Qt types.
jexo::core::FillerTunesSnapshot fillerSnapshot(const FillerTunesState& state) {
    jexo::core::FillerTunesSnapshot snapshot;
    snapshot.playlistName = toUtf8Text(state.playlistName);
    snapshot.mode = toUtf8Text(state.mode);
    snapshot.volume = state.volume;
    snapshot.shuffle = state.shuffle;
    snapshot.currentIndex = state.currentIndex;
    snapshot.tracks = utf8Texts(state.currentTracks);
    for (const auto& [name, tracks] : state.playlists) {
        snapshot.playlists.emplace_back(toUtf8Text(name), utf8Texts(tracks));
    }
    return snapshot;
}

QString pathText(const std::string& path) { return fromUtf8Text(path); }

// Clears the flag on every way out of a replay.
class ReplayingScope {
  public:
    // The flag is set on construction and cleared in the destructor, so an exception leaving the
    // replay still resets replaying_.
    explicit ReplayingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~ReplayingScope() { flag_ = false; }
    ReplayingScope(const ReplayingScope&) = delete;
    ReplayingScope& operator=(const ReplayingScope&) = delete;

  private:
    bool& flag_;
};

}  // namespace

SessionRecords::SessionRecords(SessionRecordsDeps deps, SessionRecordWidgets widgets)
    : deps_(deps), widgets_(widgets), writer_(deps.dispatcher) {
    // The helper skips null buttons, so the widgets struct may leave any button out; each click
    // calls the given member function.
    const auto onClick = [this](QPushButton* button, auto command) {
        if (button != nullptr) {
            connect(button, &QPushButton::clicked, this, [this, command] { (this->*command)(); });
        }
    };
    // A click and an assistive tool's toggle both flip the button; the
    // refresh setting it to the recording state changes nothing.
    if (widgets_.record != nullptr) {
        connect(widgets_.record, &QPushButton::toggled, this, [this](bool on) {
            if (on != recording_) toggleRecording();
        });
    }
    onClick(widgets_.followStep, &SessionRecords::followStep);
    onClick(widgets_.applyFinalState, &SessionRecords::applyFinalState);
    onClick(widgets_.exportJson, &SessionRecords::exportJson);
    onClick(widgets_.exportText, &SessionRecords::exportText);
    // updateButtons then sets the initial checked state and text to match recording_.
    if (widgets_.record != nullptr) widgets_.record->setCheckable(true);
    updateButtons();
}

void SessionRecords::recordStep(const QString& label) {
    // Both guards are needed: nothing is taken while recording is off, and during a replay the
    // rebuild would otherwise add steps of its own.
    if (!recording_ || replaying_) return;
    try {
        const EventModel& model = deps_.session->model();
        const std::int64_t now = nowEpochMs();
        HeldSessionStep step;
        // The step index is the number of steps already held, so the "Start recording session"
        // step is step 0.
        step.text = std::make_shared<const std::string>(jexo::core::writeSessionStepJson(
            steps_.size(), now, toUtf8Text(label), deps_.session->mediaFolder(), model,
            fillerSnapshot(deps_.fillerTunes->state()), deps_.playback->currentCompletedAt()));
        step.recordedAtEpochMs = now;
        step.facts = jexo::core::sessionStateFacts(model);
        steps_.append(std::move(step));
        // Every step rewrites the whole file with no callback, so a failed write here reports
        // nothing.
        writeRecordFile({});
        updateButtons();
    } catch (const std::exception&) {
        // A step that cannot be taken is left out; the event goes on.
    }
}

void SessionRecords::writeRecordFile(SessionRecordWriter::Done done) {
    writer_.request(
        sessionRecordJsonPath(),
        [folder = deps_.session->mediaFolder(), stats = steps_.stats(), texts = steps_.texts()] {
            return std::optional<std::string>(
                jexo::core::writeSessionRecordFileJson(folder, stats, texts));
        },
        std::move(done));
}

SessionRecordWriter::Done SessionRecords::reportWrite(QString written, QString failed) {
    // The outcome arrives later on the UI thread, so the QPointer check drops it if this object is
    // gone.
    return [alive = QPointer<SessionRecords>(this), written = std::move(written),
            failed = std::move(failed)](bool ok) {
        if (!alive) return;
        alive->deps_.status->setStatus(ok ? written : failed);
        alive->updateButtons();
    };
}

void SessionRecords::toggleRecording() {
    const QString path = pathText(sessionRecordJsonPath());
    if (!recording_) {
        // recording_ must be set before recordStep, which refuses while it is false. Clearing
        // steps_ discards any earlier record.
        recording_ = true;
        steps_.clear();
        recordStep(QStringLiteral("Start recording session"));
        deps_.status->setStatus(
            QStringLiteral("Session recording started. Actions will be written to ") + path +
            QStringLiteral("."));
    } else {
        // The stop step is taken before recording_ is cleared, because afterwards recordStep would
        // refuse it; only this final write reports its outcome.
        recordStep(QStringLiteral("Stop recording session"));
        recording_ = false;
        writeRecordFile(reportWrite(
            QStringLiteral("Session recording stopped and saved to ") + path + QStringLiteral("."),
            QStringLiteral("Session recording stopped, but the playback record could not be "
                           "saved.")));
    }
    updateButtons();
}

bool SessionRecords::refuseWhilePlaying(const QString& message) {
    // Counts as busy when the model is not Stopped or the playback is still active.
    const bool busy =
        deps_.session->model().playbackStatus() != jexo::core::PlaybackStatus::Stopped ||
        deps_.playback->isActive();
    if (busy) deps_.status->setStatus(message);
    return busy;
}

bool SessionRecords::refuseReplacing(const ReplaceTexts& texts) {
    // The checks run in order: recording, then an empty record, then playback. The first match
    // sets its message and refuses.
    if (recording_) {
        deps_.status->setStatus(texts.recording);
        return true;
    }
    if (steps_.empty()) {
        deps_.status->setStatus(QStringLiteral("No session playback record is available yet."));
        return true;
    }
    return refuseWhilePlaying(texts.busy);
}

FireAndForget SessionRecords::followStep() {
    const QPointer<SessionRecords> alive(this);
    const ReplaceTexts texts{
        QStringLiteral("Stop session recording before following its record."),
        QStringLiteral("Stop playback before following a session playback record."),
        QStringLiteral("Could not apply that session record step. Check that the same media "
                       "library is available.")};
    if (!refuseReplacing(texts)) {
        // Past the end, the cursor wraps to the first step. With 3 steps and cursor 3, the next
        // follow applies "step 1 of 3".
        if (steps_.cursor() >= steps_.size()) steps_.setCursor(0);
        // Cursor and count are read before the await, so the message and the next cursor refer to
        // the step that was actually applied.
        const std::uint64_t cursor = steps_.cursor();
        const std::size_t held = steps_.size();
        const std::optional<QString> label =
            co_await replaceEventWithStep(steps_.at(cursor).text, texts);
        // The confirmation dialog can outlive this object, so members are touched only if it still
        // exists.
        if (!alive) co_return;
        if (label) {
            deps_.status->setStatus(QStringLiteral("Applied session record step ") +
                                    QString::number(cursor + 1) + QStringLiteral(" of ") +
                                    QString::number(held) + QStringLiteral(": ") + *label +
                                    QStringLiteral("."));
            // Advances only on success; a failed step leaves the cursor in place so the same step
            // is tried again.
            steps_.setCursor(cursor + 1);
        }
    }
    updateButtons();
}

FireAndForget SessionRecords::applyFinalState() {
    const QPointer<SessionRecords> alive(this);
    const ReplaceTexts texts{
        QStringLiteral("Stop session recording before playing back its record."),
        QStringLiteral("Stop playback before applying a session playback record."),
        QStringLiteral("Could not apply the session playback record. Check that the same media "
                       "library is available.")};
    if (!refuseReplacing(texts)) {
        const std::optional<QString> label =
            co_await replaceEventWithStep(steps_.back().text, texts);
        if (!alive) co_return;
        if (label) {
            // The cursor moves past the end, so the next followStep wraps back to the first step.
            steps_.setCursor(steps_.size());
            deps_.status->setStatus(
                QStringLiteral("Applied the final session playback record state."));
        }
    }
    updateButtons();
}

Task<std::optional<QString>> SessionRecords::replaceEventWithStep(
    std::shared_ptr<const std::string> text, ReplaceTexts texts) {
    // text and texts are taken by value so the coroutine frame keeps them across the await.
    const QPointer<SessionRecords> alive(this);
    EventSession& session = *deps_.session;
    StatusSink& status = *deps_.status;
    const QString folderChange = QStringLiteral(
        "Wait for the media folder change to finish before applying a session playback record.");
    // Read whole before anything is asked or changed: a step that cannot be
    // applied costs the operator no question and the event no archive.
    const std::optional<SessionReplayPlan> plan = readSessionReplayPlan(*text);
    if (!plan) {
        status.setStatus(texts.unreadable);
        co_return std::nullopt;
    }
    if (session.folderChangeRunning()) {
        status.setStatus(folderChange);
        co_return std::nullopt;
    }
    // Only an event with content needs confirming and archiving; an empty one is replaced
    // directly.
    if (eventHasContent(session)) {
        const bool accepted = co_await deps_.dialogs->confirmAsync(
            QStringLiteral("Replace the current event?"),
            QStringLiteral("Replace the current event with the recorded one? Jexo archives the "
                           "current event first."),
            QStringLiteral("Archive and replace"));
        if (!alive) co_return std::nullopt;
        if (!accepted) {
            status.setStatus(QStringLiteral("The session playback record was not applied."));
            co_return std::nullopt;
        }
        // Recording, playback or a folder change may have started while the
        // question was open.
        if (recording_) {
            status.setStatus(texts.recording);
            co_return std::nullopt;
        }
        if (refuseWhilePlaying(texts.busy)) co_return std::nullopt;
        if (session.folderChangeRunning()) {
            status.setStatus(folderChange);
            co_return std::nullopt;
        }
        // When archiving fails, nothing is replaced and archiveEventBeforeReplacing gives one of
        // the two messages passed here.
        if (!archiveEventBeforeReplacing(
                session, status,
                QStringLiteral("The newest event state could not be saved, so Jexo did not archive "
                               "or replace it."),
                QStringLiteral("Jexo could not verify a complete recovery archive, so it did not "
                               "apply the session playback record."))) {
            co_return std::nullopt;
        }
    }
    // Unreadable here means the rebuild threw part way, so the event has already been reset.
    if (applyReplayPlan(*plan) == Applied::Unreadable) {
        status.setStatus(texts.unreadable);
        co_return std::nullopt;
    }
    // On success the result is the plan's action label, which followStep shows in its status
    // message.
    co_return plan->action;
}

bool SessionRecords::refuseExport() {
    // Unlike refuseReplacing, the empty check comes first, so an empty record is reported even
    // while recording.
    if (steps_.empty()) {
        deps_.status->setStatus(
            QStringLiteral("No session playback record is available to export."));
    } else if (recording_) {
        deps_.status->setStatus(
            QStringLiteral("Stop session recording before exporting its record."));
    } else {
        return false;
    }
    return true;
}

void SessionRecords::exportJson() {
    if (!refuseExport()) {
        // JSON export rewrites the same file recordStep keeps, this time with a callback that
        // reports the outcome.
        writeRecordFile(reportWrite(QStringLiteral("Exported session JSON record to ") +
                                        pathText(sessionRecordJsonPath()) + QStringLiteral("."),
                                    QStringLiteral("Could not export the session JSON record.")));
    }
    updateButtons();
}

void SessionRecords::exportText() {
    if (!refuseExport()) {
        const std::string path = sessionRecordTextPath();
        // The text report goes to its own path; a nullopt from writeSessionRecordReport counts as
        // a failed write.
        writer_.request(
            path,
            [folder = deps_.session->mediaFolder(), stats = steps_.stats(),
             texts = steps_.texts()] { return writeSessionRecordReport(folder, stats, texts); },
            reportWrite(QStringLiteral("Exported session text record to ") + pathText(path) +
                            QStringLiteral("."),
                        QStringLiteral("Could not export the session text record.")));
    }
    updateButtons();
}

SessionRecords::Applied SessionRecords::applyReplayPlan(const SessionReplayPlan& plan) {
    EventSession& session = *deps_.session;
    // Covers the whole function, so any recordStep reached while the event is rebuilt returns
    // early.
    const ReplayingScope replaying(replaying_);
    EventModel& model = session.model();
    try {
        // Playback and then the model are reset before anything is added, so the rebuilt event
        // starts empty.
        deps_.playback->resetForNewEvent();
        model.resetEvent();
        // Maps recorded singer ids to new ones. Singers with a recordedId of 0 or less are not
        // mapped, so their entries resolve to singer 0 and are skipped.
        std::unordered_map<std::int32_t, std::uint32_t> singerIds;
        for (const SessionReplayPlan::Singer& singer : plan.singers) {
            const std::uint32_t id = model.addSinger(singer.name);
            if (singer.recordedId > 0) singerIds[singer.recordedId] = id;
            // An id of 0 from addSinger gets no state; the state is set only when it is not Ready.
            if (id != 0 && singer.state != jexo::core::SingerState::Ready) {
                model.setSingerState(id, singer.state);
            }
        }
        // The new singer and the library song of an entry; 0 and null when
        // either is missing.
        const auto resolve = [&](const SessionReplayPlan::Entry& entry) {
            const auto found = singerIds.find(entry.singerId);
            const std::uint32_t singerId = found == singerIds.end() ? 0 : found->second;
            // Songs are found by path in the current library, so entries whose files are missing
            // are dropped and the rebuilt event can be shorter than the recorded one.
            const jexo::core::Song* song =
                singerId == 0 || entry.path.empty() ? nullptr : model.findSongByPath(entry.path);
            return std::pair{singerId, song};
        };
        for (const SessionReplayPlan::Entry& entry : plan.queue) {
            if (const auto [singerId, song] = resolve(entry); song != nullptr) {
                model.enqueueForSinger(song->id, singerId);
            }
        }
        if (plan.current) {
            // The live playback state is reset only when the current entry was actually restored.
            if (const auto [singerId, song] = resolve(*plan.current);
                song != nullptr && model.restoreCurrent(song->id, singerId)) {
                deps_.playback->resetLiveStateForCurrent();
            }
        }
        for (const SessionReplayPlan::Finished& finished : plan.history) {
            if (const auto [singerId, song] = resolve(finished.entry); song != nullptr) {
                // History keeps the recorded singer text and play time alongside the new singer
                // id, cast to int32.
                model.restoreHistoryEntry(song->id, static_cast<std::int32_t>(singerId),
                                          finished.singer, finished.playedAt);
            }
        }
        // Filler tunes are replaced only when the plan carries them; otherwise the ones already
        // loaded stay.
        if (plan.fillerTunes) deps_.fillerTunes->replaceState(*plan.fillerTunes);
    } catch (const std::exception&) {
        // Memory ran out half way: the event as it is now is what the
        // recovery file and the history must describe from here on.
        session.resetHistory();
        session.recovery().markUnsaved();
        deps_.lists->refreshAll();
        return Applied::Unreadable;
    }
    // After a full rebuild, the media-folder wait and the edit lock are lifted, the recovery is
    // marked unsaved and then saved, the history is reset and the lists are refreshed.
    session.setAwaitsMediaFolder(false);
    session.setEditsLocked(false);
    session.recovery().markUnsaved();
    session.recovery().saveAfterAction();
    session.resetHistory();
    deps_.lists->refreshAll();
    return Applied::Done;
}

void SessionRecords::updateButtons() {
    if (widgets_.record != nullptr) {
        // setChecked emits toggled only on a change, and the constructor's handler ignores it
        // because the button then matches recording_.
        widgets_.record->setChecked(recording_);
        widgets_.record->setText(recording_ ? QStringLiteral("Recording Session")
                                            : QStringLiteral("Record Session"));
    }
    // The four record buttons work only while steps are held and recording is off.
    const bool usable = !steps_.empty() && !recording_;
    for (QPushButton* button : {widgets_.followStep, widgets_.applyFinalState, widgets_.exportJson,
                                widgets_.exportText}) {
        if (button != nullptr) button->setEnabled(usable);
    }
}

}  // namespace jexo::desktop
