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
#include <string>

#include "core/records/SessionRecord.h"
#include "platform/qt/records/SessionRecordWriter.h"

class QPushButton;

namespace jexo::desktop {

class EventSession;
class FillerTunes;
class Lists;
class Playback;
class StatusSink;
class UiDispatcher;

struct SessionRecordsDeps {
    EventSession* session = nullptr;
    StatusSink* status = nullptr;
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
    // once their write has finished) and the buttons refreshed.
    void toggleRecording();
    void followStep();
    void applyFinalState();
    void exportJson();
    void exportText();

    enum class Applied { Done, Unreadable, Refused };
    // Puts the state of the step `text` in place of the event (songs found
    // by path in the library, the filler tunes when the step has them),
    // stopped, saved and with an empty undo history; changes nothing when the
    // step cannot be read completely. A protected recovered event is archived
    // first; Refused, with the reason shown, when that fails or a media
    // folder change runs. `label` receives the step's label.
    Applied applyRecordedState(const std::string& text, QString& label);

    bool recording() const { return recording_; }
    const jexo::core::SessionRecordSteps& steps() const { return steps_; }
    // Waits for the record's file writes still running; their outcomes are
    // posted to the UI thread.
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

    SessionRecordsDeps deps_;
    SessionRecordWidgets widgets_;
    bool recording_ = false;
    bool replaying_ = false;
    jexo::core::SessionRecordSteps steps_;
    SessionRecordWriter writer_;
};

}  // namespace jexo::desktop
