#pragma once

// The one dialog of the operator window that may be open at a time. The
// confirmations of the commands, the About dialog, the quit confirmation and
// the media folder change all pass through this gate, so that a second
// dialog is refused while one is open. UI thread only.
//
// A command that awaits a confirmation must look the event up again
// afterwards: everything else (other commands, remote requests, playback)
// keeps running while the dialog is open.

#include <QObject>
#include <QString>
#include <cstdint>

#include "core/event/DuplicateSongCheck.h"
#include "core/event/EventModel.h"
#include "platform/qt/system/Coroutines.h"

namespace jexo::desktop {

class DialogPresenter;
class StatusSink;

// The duplicate question's text: the title, a blank line, one line per
// finding, then "Queue it anyway?".
QString duplicateSongMessage(const QString& songTitle, const QString& singerName,
                             const jexo::core::DuplicateSongFindings& findings);

class DialogGate : public QObject {
    Q_OBJECT

  public:
    // `dialogs` shows the dialogs and `status` takes the refusals and
    // failures; `model` is the event the duplicate check reads. All three
    // must outlive the gate.
    DialogGate(DialogPresenter& dialogs, StatusSink& status, const jexo::core::EventModel& model);

    // Whether a dialog is open.
    bool isOpen() const { return open_; }
    // Marks a dialog open for a caller that shows its own; false, changing
    // nothing, while one is open. The caller ends it with close().
    bool tryOpen();
    void close() { open_ = false; }

    // Asks a yes/no question in a content dialog whose default is "Cancel";
    // true only for the `primary` button. Refused (false, with "Finish the
    // open confirmation before starting another action.") while a dialog is
    // open; a dialog that cannot be shown answers false with its own
    // message. A gate destroyed meanwhile answers false.
    Task<bool> confirmAsync(QString title, QString message, QString primary);
    // Whether `songId` may be queued for `singerId`: false, silently, when
    // either is gone; true at once in pro mode or when the song is no
    // duplicate; otherwise the operator's answer to "Queue duplicate song?".
    Task<bool> confirmDuplicateSongAsync(std::uint32_t songId, std::uint32_t singerId,
                                         bool proMode);

  private:
    DialogPresenter& dialogs_;
    StatusSink& status_;
    const jexo::core::EventModel& model_;
    bool open_ = false;
};

}  // namespace jexo::desktop
