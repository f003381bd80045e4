#pragma once

// The session playback record: while the operator records, every committed
// change, completed performance, filler tunes change and new event adds a
// step (the action's label, the time and a snapshot of the event); the newest
// steps are kept in memory within the core's bounds and the whole record is
// rewritten to session-playback-record.json in the data folder after each
// step, off the UI thread. Once recording stops, the record can be exported
// as JSON or as a text report, and applied back to the live event one step at
// a time or at its final state. Nothing of it is read back at start-up.
//
// UI thread only; the files are built and written on the record writer's
// thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/records/SessionRecord.h"
#include "platform/qt/records/SessionRecordWriter.h"
#include "platform/qt/records/SessionReplayPlan.h"
#include "platform/qt/system/Coroutines.h"

class QPushButton;

namespace jexo::desktop {

class DialogGate;
class EventSession;
class FillerTunes;
class Lists;
class Playback;
class StatusSink;
class UiDispatcher;

struct SessionRecordsDeps {
    EventSession* session = nullptr;
    StatusSink* status = nullptr;
    DialogGate* dialogs = nullptr;
    Playback* playback = nullptr;
    Lists* lists = nullptr;
    FillerTunes* fillerTunes = nullptr;
    UiDispatcher* dispatcher = nullptr;
};

// The record's buttons: the Record Session toggle and the four commands.
struct SessionRecordWidgets {
    QPushButton* record = nullptr;
    QPushButton* followStep = nullptr;
    QPushButton* applyFinalState = nullptr;
    QPushButton* exportJson = nullptr;
    QPushButton* exportText = nullptr;
};

class SessionRecords : public QObject {
    Q_OBJECT

  public:
    // Connects the buttons to the commands and captions them. `deps` and the
    // widgets must outlive the feature.
    SessionRecords(SessionRecordsDeps deps, SessionRecordWidgets widgets);

    // Adds a step labelled `label` while recording and not applying a step;
    // does nothing otherwise. Never fails towards the caller.
    void recordStep(const QString& label);

    // The commands; each ends with one status line (an export's and a stop's
    // once their write has finished) and the buttons refreshed. Following a
    // step and applying the final state replace the event: when it has
    // content they ask first, then save and archive it, and change nothing
    // when the operator declines or the save or the archive fails.
    void toggleRecording();
    FireAndForget followStep();
    FireAndForget applyFinalState();
    void exportJson();
    void exportText();

    enum class Applied { Done, Unreadable };
    // Puts the state of `plan` in place of the event (songs found by path in
    // the library, the filler tunes when the step has them, a current
    // performance recorded as sung in the history), stopped, saved and with
    // an empty undo history. Unreadable only when memory ran out half way.
    Applied applyReplayPlan(const SessionReplayPlan& plan);

    bool recording() const { return recording_; }
    const jexo::core::SessionRecordSteps& steps() const { return steps_; }
    // Waits for the record's file writes still running, for at most
    // kWriteWaitLimit; their outcomes are posted to the UI thread.
    void waitForWrites() { writer_.waitForWrites(); }

  private:
    // Captions the toggle and enables the commands after the record's state.
    void updateButtons();
    // Rewrites the record file from the held steps; `done` hears the outcome.
    void writeRecordFile(SessionRecordWriter::Done done);
    // The status line after the write: `written` or `failed`.
    SessionRecordWriter::Done reportWrite(QString written, QString failed);
    // True, with the export's refusal shown, when nothing is held or
    // recording is on.
    bool refuseExport();
    // True, with the command's message shown, while playback is busy.
    bool refuseWhilePlaying(const QString& message);
    // What a command that replaces the event says when it cannot.
    struct ReplaceTexts {
        QString recording;   // recording is on
        QString busy;        // playback is busy
        QString unreadable;  // the step cannot be applied
    };
    // True, with the command's message shown, while recording, with nothing held or while
    // playback is busy.
    bool refuseReplacing(const ReplaceTexts& texts);
    // Replaces the event by the held step `text` once the operator agreed (when the event has
    // content) and the event was archived; looks at the record, playback and the event again
    // after the question. The step's label when it was applied; nothing, with the reason shown,
    // otherwise.
    Task<std::optional<QString>> replaceEventWithStep(std::shared_ptr<const std::string> text,
                                                      ReplaceTexts texts);

    SessionRecordsDeps deps_;
    SessionRecordWidgets widgets_;
    bool recording_ = false;
    bool replaying_ = false;
    jexo::core::SessionRecordSteps steps_;
    SessionRecordWriter writer_;
};

}  // namespace jexo::desktop
