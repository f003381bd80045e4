#include "platform/qt/lists/Lists.h"

#include <utility>

#include "platform/qt/event/EventSession.h"
#include "platform/qt/library/Library.h"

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
    songTexts_.attach();
}

void Lists::refreshRotationList(std::uint32_t singerIdToSelect) {
    presentation_.refreshRotationList(singerIdToSelect);
}
void Lists::refreshQueueList() { presentation_.refreshQueueList(); }
void Lists::refreshUpNextPanel() { presentation_.refreshUpNextPanel(); }
void Lists::refreshHistoryList() { presentation_.refreshHistoryList(); }

void Lists::refreshAll(std::uint32_t singerIdToSelect) {
    refreshRotationList(singerIdToSelect);
    refreshQueueList();
    refreshHistoryList();
    refreshUpNextPanel();
}

void Lists::updateSelectedSingerHeader() {
    refreshQueueList();
    const jexo::core::Singer* singer = deps_.session->model().findSinger(selectedSingerId());
    widgets_.selectedSingerHeader->setText(singer != nullptr ? QString::fromUtf8(singer->name)
                                                             : QStringLiteral("SELECTED SINGER"));
}

std::uint32_t Lists::selectedLibrarySongId() const { return deps_.library->selectedSongId(); }

}  // namespace jexo::desktop
