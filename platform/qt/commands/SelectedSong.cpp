#include "platform/qt/commands/SelectedSong.h"

#include <QWidget>

#include "core/event/EventModel.h"
#include "platform/qt/commands/CommandsDeps.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/lists/Lists.h"

namespace jexo::desktop {

std::optional<SongForSinger> selectedSongForSinger(const CommandsDeps& deps,
                                                   QWidget* focusWithoutSinger) {
    if (!deps.lists->hasVisibleLibrarySelection()) {
        deps.status->setStatus(QStringLiteral("Open Library and select a visible song first."));
        return std::nullopt;
    }
    const SongForSinger chosen{deps.lists->selectedLibrarySongId(), deps.lists->selectedSingerId()};
    if (chosen.songId == 0) {
        deps.status->setStatus(QStringLiteral("Select a song first."));
        return std::nullopt;
    }
    if (chosen.singerId == 0) {
        deps.status->setStatus(QStringLiteral("Select or add a singer first."));
        if (focusWithoutSinger != nullptr) focusWithoutSinger->setFocus(Qt::OtherFocusReason);
        return std::nullopt;
    }
    return chosen;
}

bool songAndSingerHold(const CommandsDeps& deps, SongForSinger chosen) {
    const jexo::core::EventModel& model = deps.session->model();
    return deps.lists->hasVisibleLibrarySelection() &&
           deps.lists->selectedLibrarySongId() == chosen.songId &&
           model.findSong(chosen.songId) != nullptr && model.findSinger(chosen.singerId) != nullptr;
}

}  // namespace jexo::desktop
