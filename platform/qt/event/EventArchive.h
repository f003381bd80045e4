#pragma once

// Keeping the running event on disk before something replaces it whole (a new event, a session
// playback record applied to the live event). UI thread only.

#include <QString>
#include <optional>
#include <string>

namespace jexo::desktop {

class EventSession;
class StatusSink;

// Whether replacing the event would lose anything: edits are locked (a protected recovered
// event), or the event has a singer, a queue entry, a current performance or a history entry.
bool eventHasContent(const EventSession& session);

// Saves the newest state of the event and archives its recovery files, so that the event about
// to be replaced stays on disk; a protected event (edits locked) is archived as it lies on disk,
// unsaved. The archive folder, also remembered as the last archive in the local settings.
// Nothing, with `notSaved` or `notArchived` on the status line, when the save or the archive
// failed; the event and its files are then as they were.
std::optional<std::string> archiveEventBeforeReplacing(EventSession& session, StatusSink& status,
                                                       const QString& notSaved,
                                                       const QString& notArchived);

}  // namespace jexo::desktop
