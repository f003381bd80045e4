#include "platform/qt/lists/Lists.h"

#include <QScopedValueRollback>
#include <utility>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/library/Library.h"
#include "platform/qt/system/ElidedWidgets.h"

namespace jexo::desktop {

Lists::Lists(ListsDeps deps, ListsWidgets widgets) : deps_(std::move(deps)), widgets_(widgets) {
    QObject::connect(widgets_.rotation, &QListWidget::itemSelectionChanged, this,
                     [this] { updateSelectedSingerHeader(); });
    for (QListWidget* list : {widgets_.queue, widgets_.history}) {
        QObject::connect(list, &QListWidget::itemSelectionChanged, this,
                         &Lists::selectionMayHaveChanged);
    }
    QObject::connect(widgets_.singerTabs, &QTabWidget::currentChanged, this,
                     &Lists::selectionMayHaveChanged);
    // A row too long for its list is cut in its title, artist or name: what
    // the host reads at its end (format, duration, count, state) stays whole.
    if (auto* queue = qobject_cast<ElidedListWidget*>(widgets_.queue)) {
        queue->setKeptRowEnd(queueRowEndLength);
    }
    if (auto* rotation = qobject_cast<ElidedListWidget*>(widgets_.rotation)) {
        rotation->setKeptRowEnd(rotationRowEndLength);
    }
    songTexts_.attach();
}

void Lists::refreshRotationList(std::uint32_t singerIdToSelect) {
    presentation_.refreshRotationList(singerIdToSelect);
}
void Lists::refreshQueueList() { presentation_.refreshQueueList(); }
void Lists::refreshUpNextPanel() { presentation_.refreshUpNextPanel(); }
void Lists::refreshHistoryList() { presentation_.refreshHistoryList(); }

void Lists::refreshAll(std::uint32_t singerIdToSelect) {
    // What the rotation would refresh after itself (a new selection's queue
    // list, the rows' texts) waits for the queue list below, which refreshes
    // the up-next panel and the rotation's texts: each runs once, which
    // counts with ten thousand singers and a hundred thousand queued songs.
    {
        const QScopedValueRollback<bool> once(refreshingAll_, true);
        refreshRotationList(singerIdToSelect);
    }
    refreshQueueList();
    refreshHistoryList();
}

void Lists::updateSelectedSingerHeader() {
    if (!refreshingAll_) refreshQueueList();
    const jexo::core::Singer* singer = deps_.session->model().findSinger(selectedSingerId());
    widgets_.selectedSingerHeader->setText(singer != nullptr ? QString::fromUtf8(singer->name)
                                                             : QStringLiteral("SELECTED SINGER"));
}

std::uint32_t Lists::selectedLibrarySongId() const { return deps_.library->selectedSongId(); }

}  // namespace jexo::desktop
