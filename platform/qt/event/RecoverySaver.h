#pragma once

// Saving the event to the recovery file after every operator action, and the
// unsaved mark that stays while a save has failed: every message on the
// status line then carries a note, and the next action (or the window's
// 5 s retry) tries again. While edits are locked nothing is written.
//
// Owned by the EventSession whose event it saves. UI thread only.

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/qt/system/Coroutines.h"

namespace jexo::desktop {

class EventSession;
class StatusSink;
class Timings;
class UiDispatcher;

// What the saver asks of playback for the current performance.
class RecoveryPlaybackSource {
  public:
    virtual ~RecoveryPlaybackSource() = default;

    // The position, in milliseconds, to store for the current performance
    // `currentEntryId` (0 for none). A position remembered for another
    // performance is forgotten first, so that it is never stored for this one.
    virtual std::uint64_t positionToSave(std::uint32_t currentEntryId) = 0;
    // When the current performance was sung to its end (seconds since 1970)
    // while it stays current; the file then keeps it as history.
    virtual std::optional<double> currentCompletedAt() const = 0;
};

// The note every status message carries while recovery is not saved.
QString recoveryNotSavedNote();

class RecoverySaver : public QObject {
    Q_OBJECT

  public:
    // Saves the event of `session`; records "Recovery.Action" timing points
    // in `timings`; `dispatcher` (which must outlive every save) brings a
    // background write's result back to the UI thread.
    RecoverySaver(const EventSession& session, StatusSink& status, Timings& timings,
                  UiDispatcher* dispatcher);

    // Installs what playback tells the saver; until then a save stores
    // position 0 and no completion. `playback` must outlive the saver.
    void setPlayback(RecoveryPlaybackSource* playback) { playback_ = playback; }

    // Whether the event has changes the recovery file does not hold.
    bool isUnsaved() const { return unsaved_; }
    // A change was made; the next save writes it.
    void markUnsaved() { unsaved_ = true; }
    // `text` with the unsaved note appended while the event is unsaved,
    // unless the text already tells that recovery has not been saved.
    QString noted(const QString& text) const;

    // Saves the event now. Refused (false, nothing written, the mark kept)
    // while edits are locked. True clears the mark (and the note of the
    // message shown); false sets it and puts the retry notice on the status
    // line. Each attempt is a Recovery.Action timing point.
    bool saveAfterAction();
    // saveAfterAction with the files written on the recovery writer's thread,
    // so that the UI thread only checks the event and puts it into words;
    // the same result, mark and messages once the write is done, unless a
    // save begun meanwhile has had the last word. The caller must look at the
    // event again afterwards; the await never ends when the UI thread takes
    // no more work.
    Task<bool> saveAfterActionInBackground();
    // The retry of an unsaved event: does nothing unless unsaved and edits
    // are open; a save that succeeds says "Event recovery was saved
    // successfully.". True when it saved.
    bool retry();

  private:
    // The steps before the write: false, with its timing point, while edits
    // are locked; else the position to store fetched and the save counted.
    bool beginSave(std::uint64_t& positionMs);
    // The steps after the write `saved` begun at `start` as save number
    // `serial`: its timing point, then the mark and the messages unless a
    // later save has begun. Returns `saved`.
    bool finishSave(bool saved, std::chrono::steady_clock::time_point start, std::uint64_t serial);
    std::optional<double> completedAt() const;

    const EventSession& session_;
    StatusSink& status_;
    Timings& timings_;
    UiDispatcher* dispatcher_;
    RecoveryPlaybackSource* playback_ = nullptr;
    bool unsaved_ = false;
    // Saves begun so far.
    std::uint64_t serial_ = 0;
};

}  // namespace jexo::desktop
