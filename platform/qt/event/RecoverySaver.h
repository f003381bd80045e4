#pragma once

// Saving the event to the recovery file after every operator action, and the
// unsaved mark that stays while a save has failed: every message on the
// status line then carries a note, and the next action (or the window's
// 5 s retry) tries again. While edits are locked nothing is written.
//
// A request from outside (a phone's song request, a tool's operation) is
// told it was done only once its save is written. When that save fails its
// change is taken out of the event before any later save can write it, where
// it can be taken back on its own; otherwise the event keeps it and the
// caller is told so, so that what the caller is told and what the event holds
// agree.
//
// Owned by the EventSession whose event it saves. UI thread only.

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/remote/SaveWait.h"
#include "platform/qt/system/Coroutines.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/VerifiedFile.h"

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

// The status line's message for a save that failed with `result`: it names
// the cause (a full disk, a folder Jexo may not write in, a file that is not
// a regular file, ...) and always begins "Recovery has not been saved".
QString recoveryNotSavedMessage(const FileResult& result);

class RecoverySaver : public QObject {
    Q_OBJECT

  public:
    // Saves the event of `session`; records "Recovery.Action" timing points
    // in `timings`; `dispatcher` (which must outlive every save) brings each
    // write's result back to the UI thread.
    RecoverySaver(const EventSession& session, StatusSink& status, Timings& timings,
                  UiDispatcher* dispatcher);

    // Installs what playback tells the saver; until then a save stores
    // position 0 and no completion. `playback` must outlive the saver.
    void setPlayback(RecoveryPlaybackSource* playback) { playback_ = playback; }

    // Whether the event has changes the recovery file does not hold.
    bool isUnsaved() const { return unsaved_; }
    // A change was made; the next save writes it.
    void markUnsaved() {
        unsaved_ = true;
        markedAt_ = serial_;
    }
    // `text` with the unsaved note appended while the event is unsaved, unless
    // a save of every change marked so far is on its way or the text already
    // tells that recovery has not been saved.
    QString noted(const QString& text) const;

    // Saves the event as it is now: a snapshot is taken here and written on
    // the file writer's thread (fileWriter()), so the UI thread does not wait
    // for the disk. Refused (nothing written, the mark kept) while edits are
    // locked. Once written, on the UI thread: success clears the mark (and the
    // note of the message shown), failure sets it and puts the retry notice on
    // the status line, unless a save begun later has had the last word. Each
    // attempt is a Recovery.Action timing point. `written`, when given, gets
    // the result on the writer's thread as soon as the files are written (or
    // false at once when refused), for a caller that waits on another thread.
    // False when refused.
    bool saveAfterAction(std::function<void(bool)> written = {});
    // Saves the event as it is now once every save handed over before has
    // answered, and waits on the UI thread until the files are written; for
    // closing the window and starting a new event, which must know. The file
    // is written on the writer's thread, and the wait gives up after `limit`
    // in all (a disk that stopped answering), counting as a failed save; a
    // write given up on is not waited for again while it runs (see
    // OrderedWriter::drainUntil). True when saved.
    bool saveAndWait(std::chrono::steady_clock::duration limit = kWriteWaitLimit);
    // saveAfterAction awaited: the result once it has been handed back to the
    // UI thread. The caller must look at the event again afterwards; the await
    // never ends when the UI thread takes no more work.
    Task<bool> saveAfterActionInBackground();
    // The retry of an unsaved event: does nothing unless unsaved and edits
    // are open; a save that succeeds says "Event recovery was saved
    // successfully.".
    void retry();

    // Saves the event after a request from outside changed it, for a reply
    // that may tell of the change only once it is on disk. Returns what the
    // reply's thread calls to wait for that (the wait needs nothing of the UI
    // thread), within the SaveWait it is given: Saved once a save holding
    // the change, and every change before it, is written; NotKept when the
    // change was not saved and was taken back; KeptUnsaved when it was not
    // saved and the event keeps it: it could not be taken back, or the wait
    // ended before the save did (the change is then no longer taken back,
    // whatever the save does); Stopped when the wait was stopped first.
    // `takeBack` takes the change out of the event and says whether it did
    // (false: the event keeps it); it is called once, on the UI thread, when
    // this save fails, or an earlier one that carried a request not yet on
    // disk fails, and before any save begun after the change can be written
    // (saves that were already handed over then write nothing); at once when
    // saving is refused (edits locked). A throw counts as false.
    std::function<jexo::core::SaveOutcome(const jexo::core::SaveWait&)> saveAfterRequest(
        std::function<bool()> takeBack);
    // For a reply that shows the event as it is now: what its thread calls
    // to wait until every save handed over so far is written and each
    // request they hold is settled. Saved: what it shows may be told.
    // NotKept: a request it shows was taken back; read the event again.
    // KeptUnsaved: the writes did not end, or a request was not settled,
    // within the wait. Stopped: the wait was stopped first.
    std::function<jexo::core::SaveOutcome(const jexo::core::SaveWait&)> waitForSavesHandedOver()
        const;

  private:
    struct RequestAnswer;
    struct WriteGate;
    // A request whose save has not been answered on the UI thread yet.
    struct PendingRequest {
        std::shared_ptr<RequestAnswer> answer;
        std::function<bool()> takeBack;
    };

    // Takes the snapshot and hands it to the writer; `finished` gets the
    // result on the UI thread after the mark and the messages are set, with
    // whether this save still had the last word. False, with its timing point
    // and nothing handed over, while edits are locked.
    bool submit(std::function<void(bool, bool)> finished, std::function<void(bool)> written);
    // The job that writes the event as it is now as save number `serial`.
    WriteJob writeJob(std::uint64_t serial);
    // The steps after the write that ended as `result`, begun at `start` as
    // save number `serial`: its timing point, the requests settled, then the
    // mark and the messages unless a later save has begun. Returns whether
    // it had the last word.
    bool finishSave(const FileResult& result, std::chrono::steady_clock::time_point start,
                    std::uint64_t serial);
    // While a failed save holds the writer back, takes back every request not
    // on disk, newest first, and lets the saves begun from now on write
    // again; otherwise forgets the requests that are on disk.
    void settleRequests();
    // Runs the request's take-back: whether the change left the event; a
    // throw counts as not.
    static bool runTakeBack(PendingRequest& request);
    std::optional<double> completedAt() const;
    // Takes the unsaved note off the message shown.
    void dropShownNote();

    const EventSession& session_;
    StatusSink& status_;
    Timings& timings_;
    UiDispatcher* dispatcher_;
    RecoveryPlaybackSource* playback_ = nullptr;
    bool unsaved_ = false;
    // Saves begun so far, and the newest of them whose answer has come.
    std::uint64_t serial_ = 0;
    std::uint64_t answered_ = 0;
    // serial_ when a change was last marked unsaved.
    std::uint64_t markedAt_ = 0;
    // Shared with the writes on the writer's thread.
    std::shared_ptr<WriteGate> gate_;
    // Oldest first.
    std::vector<PendingRequest> pending_;
};

}  // namespace jexo::desktop
