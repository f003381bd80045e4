#include "platform/qt/commands/SingerCommands.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <algorithm>
#include <string>
#include <utility>

#include "core/event/EventModel.h"
#include "platform/qt/event/CommandGuard.h"
#include "platform/qt/event/DialogGate.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/RecoverySaver.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/lists/Lists.h"
#include "platform/qt/system/RowSelection.h"

namespace jexo::desktop {
namespace {

std::size_t queuedSongCount(const jexo::core::EventModel& model, std::uint32_t singerId) {
    const auto& queue = model.queue();
    return static_cast<std::size_t>(std::count_if(
        queue.begin(), queue.end(), [&](const auto& entry) { return entry.singerId == singerId; }));
}

bool isCurrentPerformer(const jexo::core::EventModel& model, std::uint32_t singerId) {
    const auto& current = model.current();
    return current && current->singerId == singerId;
}

QString deleteSingerQuestion(const QString& name, std::size_t queued) {
    QString question = QStringLiteral("Remove ") + name + QStringLiteral(" from the rotation");
    if (queued > 0) {
        question += QStringLiteral(" and remove ") + QString::number(queued) +
                    QStringLiteral(" queued song") +
                    (queued == 1 ? QString() : QStringLiteral("s"));
    }
    return question + QStringLiteral("? You can undo this action.");
}

}  // namespace

bool isBlankSingerName(std::string_view text) {
    return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

void SingerCommands::addSinger() {
    runGuarded(*deps_.status, QStringLiteral("Could not add the singer."), [this] { add(); });
}

void SingerCommands::renameSinger() {
    runGuarded(*deps_.status, QStringLiteral("Could not rename the singer."), [this] { rename(); });
}

void SingerCommands::add() {
    EventSession& history = *deps_.session;
    if (!history.canEditEvent()) return;
    QLineEdit& nameBox = *widgets_.singerName;
    const std::string name = nameBox.text().toStdString();
    if (isBlankSingerName(name)) {
        nameBox.setFocus(Qt::OtherFocusReason);
        deps_.status->setStatus(
            QStringLiteral("Enter a singer name, then choose Add Singer again."));
        return;
    }
    UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("add singer"));
    if (!boundary) return;
    const std::uint32_t singerId = history.model().addSinger(name);
    if (singerId < 1) {
        deps_.status->setStatus(QStringLiteral(
            "Could not add singer: the rotation limit or singer ID space was reached."));
        return;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    if (recorded) nameBox.clear();
    deps_.lists->refreshRotationList(singerId);
    history.recovery().saveAfterAction();
    if (recorded) deps_.status->setStatus(QStringLiteral("Singer added to the rotation."));
}

void SingerCommands::rename() {
    EventSession& history = *deps_.session;
    if (!history.canEditEvent()) return;
    const std::uint32_t singerId = deps_.lists->selectedSingerId();
    QLineEdit& nameBox = *widgets_.singerName;
    const std::string text = nameBox.text().toStdString();
    if (singerId == 0) {
        deps_.status->setStatus(QStringLiteral("Select a singer first."));
        return;
    }
    const jexo::core::Singer* before = history.model().findSinger(singerId);
    const std::string oldName = before != nullptr ? before->name : std::string();

    UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("rename singer"));
    if (!boundary) return;
    if (!history.model().renameSinger(singerId, text)) {
        deps_.status->setStatus(QStringLiteral("Enter a new singer name."));
        return;
    }
    const jexo::core::Singer* after = history.model().findSinger(singerId);
    if (after != nullptr && after->name == oldName) {
        nameBox.clear();
        deps_.status->setStatus(QStringLiteral("The singer already has that name."));
        return;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    if (recorded) nameBox.clear();
    deps_.lists->refreshRotationList(singerId);
    // The row stays selected, so no selection change brings the new name to
    // the header; this refreshes the queue list too.
    deps_.lists->updateSelectedSingerHeader();
    deps_.lists->refreshUpNextPanel();
    history.recovery().saveAfterAction();
    if (recorded) deps_.status->setStatus(QStringLiteral("Singer renamed."));
}

int SingerCommands::selectedSingerRow(std::uint32_t singerId) {
    QListWidget& list = *widgets_.rotation;
    int row = selectedRow(list);
    const std::vector<std::uint32_t>& ids = deps_.lists->visibleSingerIds();
    if (singerId != 0 && (row < 0 || static_cast<std::size_t>(row) >= ids.size())) {
        const auto found = std::find(ids.begin(), ids.end(), singerId);
        if (found != ids.end()) {
            row = static_cast<int>(found - ids.begin());
            list.setCurrentRow(row);
        }
    }
    return row;
}

void SingerCommands::moveSingerUp() {
    runGuarded(*deps_.status, QStringLiteral("Could not move that singer."),
               [this] { moveSinger(true); });
}

void SingerCommands::moveSingerDown() {
    runGuarded(*deps_.status, QStringLiteral("Could not move that singer."),
               [this] { moveSinger(false); });
}

void SingerCommands::moveSinger(bool up) {
    EventSession& history = *deps_.session;
    if (!history.canEditEvent()) return;
    const std::uint32_t singerId = deps_.lists->selectedSingerId();
    const int row = selectedSingerRow(singerId);
    const std::vector<std::uint32_t>& ids = deps_.lists->visibleSingerIds();
    const int rows = static_cast<int>(ids.size());
    if (up && (singerId == 0 || row <= 0)) {
        deps_.status->setStatus(QStringLiteral("That singer is already first."));
        return;
    }
    if (!up && (singerId == 0 || row < 0 || row + 1 >= rows)) {
        deps_.status->setStatus(QStringLiteral("That singer is already last."));
        return;
    }
    UndoBoundary boundary = history.beginUndoBoundary(up ? QStringLiteral("move singer up")
                                                         : QStringLiteral("move singer down"));
    if (!boundary) return;
    const std::uint32_t before = up ? ids[static_cast<std::size_t>(row - 1)]
                                    : (row + 2 < rows ? ids[static_cast<std::size_t>(row + 2)] : 0);
    if (!history.model().moveSingerBefore(singerId, before)) {
        deps_.status->setStatus(QStringLiteral("Could not move that singer."));
        return;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    deps_.lists->refreshRotationList(singerId);
    history.recovery().saveAfterAction();
    if (recorded) {
        deps_.status->setStatus(up ? QStringLiteral("Singer moved up.")
                                   : QStringLiteral("Singer moved down."));
    }
}

FireAndForget SingerCommands::onDeleteSingerClicked() {
    EventSession& history = *deps_.session;
    const QPointer<SingerCommands> alive(this);
    try {
        if (!history.canEditEvent()) co_return;
        const std::uint32_t singerId = deps_.lists->selectedSingerId();
        if (singerId == 0) {
            deps_.status->setStatus(QStringLiteral("Select a singer first."));
            co_return;
        }
        if (isCurrentPerformer(history.model(), singerId)) {
            deps_.status->setStatus(QStringLiteral(
                "The current performer cannot be deleted. Advance to another performer first."));
            co_return;
        }
        const jexo::core::Singer* singer = history.model().findSinger(singerId);
        if (singer == nullptr) {
            deps_.status->setStatus(QStringLiteral("That singer is no longer in the rotation."));
            co_return;
        }
        QString title = QStringLiteral("Delete singer?");
        QString question = deleteSingerQuestion(QString::fromStdString(singer->name),
                                                queuedSongCount(history.model(), singerId));
        QString primary = QStringLiteral("Delete singer");
        const bool confirmed = co_await deps_.dialogs->confirmAsync(
            std::move(title), std::move(question), std::move(primary));
        if (!confirmed || !alive) co_return;

        // The rotation, the queue and playback kept running while the
        // question was open.
        if (isCurrentPerformer(history.model(), singerId)) {
            deps_.status->setStatus(QStringLiteral(
                "That singer became the current performer, so deletion was cancelled."));
            co_return;
        }
        if (history.model().findSinger(singerId) == nullptr) {
            deps_.status->setStatus(
                QStringLiteral("That singer is no longer in the rotation. No changes were made."));
            co_return;
        }
        UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("delete singer"));
        if (!boundary) co_return;
        if (!history.model().deleteSinger(singerId)) {
            deps_.status->setStatus(QStringLiteral("Could not delete that singer."));
            co_return;
        }
        const bool recorded = history.commitUndoBoundary(std::move(boundary));
        deps_.lists->refreshRotationList(0);
        deps_.lists->refreshQueueList();
        deps_.lists->refreshUpNextPanel();
        history.recovery().saveAfterAction();
        if (recorded)
            deps_.status->setStatus(QStringLiteral("Singer and their queued songs removed."));
    } catch (...) {
        if (alive) deps_.status->setStatus(QStringLiteral("Could not delete that singer."));
    }
}

}  // namespace jexo::desktop
