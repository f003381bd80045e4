/*
 * Judges whether the event holds anything a replacement would lose and, before a replacement,
 * saves it, archives its recovery files and remembers the archive folder in the local settings.
 */
#include "platform/qt/event/EventArchive.h"

#include "core/event/EventModel.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/recovery/RecoveryArchive.h"

namespace jexo::desktop {

bool eventHasContent(const EventSession& session) {
    const jexo::core::EventModel& model = session.model();
    // Locked edits count as content even when the model itself is empty.
    return session.editsLocked() || !model.singers().empty() || !model.queue().empty() ||
           model.current().has_value() || !model.history().empty();
}

std::optional<std::string> archiveEventBeforeReplacing(EventSession& session, StatusSink& status,
                                                       const QString& notSaved,
                                                       const QString& notArchived) {
    // The save runs before the archive so the archive holds the newest state; a locked event skips
    // it, since no save may write it.
    if (!session.editsLocked() && !session.recovery().saveAndWait()) {
        status.setStatus(notSaved);
        return std::nullopt;
    }
    std::optional<std::string> archive = createRecoveryArchive();
    if (!archive) {
        status.setStatus(notArchived);
        return std::nullopt;
    }
    // Nothing reads it back, so a failed write changes nothing; the archive
    // itself is what matters.
    storeLocalSettingsInBackground(
        {{QStringLiteral("lastRecoveryArchive"), QString::fromStdString(*archive)}}, nullptr, {});
    return archive;
}

}  // namespace jexo::desktop
