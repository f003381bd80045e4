/*
 * Builds the duplicate-song question and runs operator confirmations behind one open flag.
 * confirmAsync claims the flag, fills a content dialog request, awaits the presenter, and releases
 * the flag when the dialog returns, unless the gate was destroyed while it waited.
 * confirmDuplicateSongAsync reads the song and singer from the model, asks the core for duplicate
 * findings, and reaches confirmAsync only when some finding holds. Callers that show their own
 * dialog bracket it with tryOpen and close.
 */
#include "platform/qt/event/DialogGate.h"

#include <QPointer>
#include <exception>
#include <utility>

#include "platform/qt/event/StatusSink.h"
#include "platform/qt/system/DialogPresenter.h"

namespace jexo::desktop {

QString duplicateSongMessage(const QString& songTitle, const QString& singerName,
                             const jexo::core::DuplicateSongFindings& findings) {
    // Each finding adds its own line independently, so with queuedForThisSinger and
    // recentlyPerformed set the text is the title, a blank line, two lines naming the singer, a
    // blank line and the question.
    QString message = songTitle + QStringLiteral("\n\n");
    if (findings.queuedForThisSinger) {
        message += singerName + QStringLiteral(" already has this song queued.\n");
    }
    if (findings.queuedForAnotherSinger) {
        message += QStringLiteral("Another singer already has this song queued.\n");
    }
    if (findings.currentPerformance) {
        message += QStringLiteral("This song is already the current performance.\n");
    }
    if (findings.recentlyPerformed) {
        message += singerName + QStringLiteral(" recently performed this song.\n");
    }
    return message + QStringLiteral("\nQueue it anyway?");
}

DialogGate::DialogGate(DialogPresenter& dialogs, StatusSink& status,
                       const jexo::core::EventModel& model)
    : dialogs_(dialogs), status_(status), model_(model) {}

bool DialogGate::tryOpen() {
    if (open_) return false;
    open_ = true;
    return true;
}

Task<bool> DialogGate::confirmAsync(QString title, QString message, QString primary) {
    if (!tryOpen()) {
        status_.setStatus(
            QStringLiteral("Finish the open confirmation before starting another action."));
        co_return false;
    }
    // The coroutine resumes after the dialog closes, possibly after the gate was destroyed; this
    // pointer is null then and is checked before open_ or status_ is touched.
    const QPointer<DialogGate> alive(this);
    bool confirmed = false;
    bool failed = false;
    try {
        ContentDialogRequest request;
        request.title = std::move(title);
        request.content = std::move(message);
        request.primaryButtonText = std::move(primary);
        request.closeButtonText = QStringLiteral("Cancel");
        confirmed = co_await showContentDialog(dialogs_, std::move(request)) ==
                    ContentDialogResult::Primary;
    } catch (const std::exception&) {
        // Only noted here: the message waits until the flag has been released below.
        failed = true;
    }
    if (!alive) co_return false;
    // Runs for a shown and a failed dialog alike, so a failure does not leave later dialogs
    // refused.
    close();
    if (failed) {
        status_.setStatus(
            QStringLiteral("Could not open the confirmation dialog. No changes were made."));
    }
    co_return confirmed;
}

Task<bool> DialogGate::confirmDuplicateSongAsync(std::uint32_t songId, std::uint32_t singerId,
                                                 bool proMode) {
    const jexo::core::Song* song = model_.findSong(songId);
    const jexo::core::Singer* singer = model_.findSinger(singerId);
    // Checked before pro mode, so even pro mode refuses a song or singer that is gone, without a
    // status message.
    if (song == nullptr || singer == nullptr) co_return false;
    if (proMode) co_return true;

    const jexo::core::DuplicateSongFindings findings =
        jexo::core::findDuplicateSong(model_, songId, *singer);
    // No dialog and no use of the flag on this path, so a song that is no duplicate is accepted
    // even while another dialog is open.
    if (!findings.any()) co_return true;
    // Built as locals: temporaries inside a co_await expression are not safe
    // with every compiler this builds on.
    QString title = QStringLiteral("Queue duplicate song?");
    QString message = duplicateSongMessage(QString::fromStdString(song->title),
                                           QString::fromStdString(singer->name), findings);
    QString primary = QStringLiteral("Queue anyway");
    co_return co_await confirmAsync(std::move(title), std::move(message), std::move(primary));
}

}  // namespace jexo::desktop
