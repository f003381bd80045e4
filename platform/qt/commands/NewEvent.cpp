/*
 * Starts a fresh event from a button press, run as a coroutine on the UI thread. The command is
 * refused while a media folder change runs, both before and after the confirmation. An event with
 * content is confirmed with the operator and archived first. Only then are playback, the event
 * model and the filler tunes reset, the two starter singers added, the new event saved
 * synchronously and the undo history dropped. The final status tells apart an unsaved start, a
 * start with nothing to archive and a start after archiving.
 */
#include "platform/qt/commands/NewEvent.h"

#include <QPointer>
#include <exception>
#include <optional>
#include <string>

#include "core/event/EventModel.h"
#include "platform/qt/event/DialogGate.h"
#include "platform/qt/event/EventArchive.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/library/Library.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/playback/Playback.h"

namespace jexo::desktop {

FireAndForget NewEvent::onStartNewEventClicked() {
    EventSession& session = *deps_.session;
    StatusSink& status = *deps_.status;
    if (session.folderChangeRunning()) {
        status.setStatus(QStringLiteral(
            "Wait for the media folder change to finish before starting a new event."));
        co_return;
    }
    // Guards the object across the dialog's await: after resuming, a deleted command or a closed
    // window ends the coroutine without touching anything.
    const QPointer<NewEvent> self(this);
    // Stays empty when the event had no content, and then selects the plain "Started a new event."
    // message at the end.
    std::optional<std::string> archive;
    if (eventHasContent(session)) {
        const bool accepted = co_await deps_.dialogs->confirmAsync(
            QStringLiteral("Start a new event?"),
            QStringLiteral("Jexo will verify and archive the current primary and backup recovery "
                           "files before clearing singers, queue, current performance, history, "
                           "and filler tunes. The media library and app preferences stay "
                           "available."),
            QStringLiteral("Archive and start fresh"));
        if (!self || deps_.isShutDown()) co_return;
        if (!accepted) {
            status.setStatus(QStringLiteral("New event cancelled."));
            co_return;
        }
        // A folder change started while the question was open owns the event
        // until it ends.
        if (session.folderChangeRunning()) {
            status.setStatus(QStringLiteral(
                "Wait for the media folder change to finish before starting a new event."));
            co_return;
        }
        // Given the status sink and two failure texts. An empty result stops here with nothing
        // cleared; a filled one is the archive location that the final status names.
        archive = archiveEventBeforeReplacing(
            session, status,
            QStringLiteral("The newest event state could not be saved, so Jexo did not archive or "
                           "clear anything."),
            QStringLiteral("Jexo could not verify a complete recovery archive, so it did not "
                           "clear the event."));
        if (!archive) co_return;
    }

    try {
        deps_.playback->resetForNewEvent();
        session.model().resetEvent();
        deps_.fillerTunes->resetForNewEvent();
        const std::uint32_t firstSingerId = session.model().addSinger("Jexo");
        session.model().addSinger("Wux");
        // The fresh event neither waits for a media folder nor keeps edits locked from the old
        // one.
        session.setAwaitsMediaFolder(false);
        session.setEditsLocked(false);
        // Marked unsaved before the blocking save. The save's result only changes the status text,
        // not whether the new event starts.
        session.recovery().markUnsaved();
        const bool saved = session.recovery().saveAndWait();
        // History is reset after the save, so no undo step can bring back the old event's singers
        // or queue.
        session.resetHistory();
        deps_.library->requestSearch(true);
        deps_.lists->refreshAll(firstSingerId);
        if (deps_.recordSessionStep) deps_.recordSessionStep(QStringLiteral("New event"));

        if (!saved) {
            status.setStatus(QStringLiteral(
                "Started a new event in memory, but its recovery file is not saved yet. Jexo will "
                "keep retrying."));
        } else if (!archive) {
            status.setStatus(QStringLiteral("Started a new event."));
        } else {
            status.setStatus(QStringLiteral("Archived the previous recovery in ") +
                             QString::fromStdString(*archive) +
                             QStringLiteral(" and started a new event."));
        }
    } catch (const std::exception& error) {
        status.setStatus(QStringLiteral("Could not finish starting the new event: ") +
                         QString::fromUtf8(error.what()));
    } catch (...) {
        status.setStatus(QStringLiteral("Could not finish starting the new event."));
    }
}

}  // namespace jexo::desktop
