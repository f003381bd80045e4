#include "platform/qt/operator/SingerCommands.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <utility>

#include "platform/qt/lists/ListRowSync.h"
#include "platform/qt/operator/CommandGuard.h"
#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"
#include "ui_RotationPanel.h"

namespace jexo::desktop {
namespace {

std::size_t queuedSongCount(const jexo::core::EventModel& model, std::uint32_t singerId) {
    const auto queue = model.queue();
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

void SingerCommands::attach() {
    Ui::MainWindow& ui = window_->ui();
    Ui::RotationPanel& rotation = ui.rotationPanel->ui();
    const auto connect = [this](QPushButton* button, const char* failure,
                                void (SingerCommands::*command)()) {
        QObject::connect(button, &QPushButton::clicked, window_, [this, failure, command] {
            runGuarded(*window_, QString::fromLatin1(failure),
                       [this, command] { (this->*command)(); });
        });
    };
    connect(rotation.addSingerButton, "Could not add the singer.", &SingerCommands::addSinger);
    connect(rotation.renameSingerButton, "Could not rename the singer.",
            &SingerCommands::renameSinger);
    connect(rotation.moveSingerUpButton, "Could not move that singer.",
            &SingerCommands::moveSingerUp);
    connect(rotation.moveSingerDownButton, "Could not move that singer.",
            &SingerCommands::moveSingerDown);
    QObject::connect(rotation.deleteSingerButton, &QPushButton::clicked, window_,
                     [this] { onDeleteSingerClicked(); });
}

void SingerCommands::addSinger() {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    if (!history.canEditEvent()) return;
    QLineEdit& nameBox = *window.ui().rotationPanel->ui().singerNameTextBox;
    const std::string name = nameBox.text().toStdString();
    if (isBlankSingerName(name)) {
        nameBox.setFocus(Qt::OtherFocusReason);
        window.setStatus(QStringLiteral("Enter a singer name, then choose Add Singer again."));
        return;
    }
    UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("add singer"));
    if (!boundary) return;
    const std::uint32_t singerId = window.session().model().addSinger(name);
    if (singerId < 1) {
        window.setStatus(QStringLiteral(
            "Could not add singer: the rotation limit or singer ID space was reached."));
        return;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    if (recorded) nameBox.clear();
    window.lists().refreshRotationList(singerId);
    history.recovery().saveAfterAction();
    if (recorded) window.setStatus(QStringLiteral("Singer added to the rotation."));
}

void SingerCommands::renameSinger() {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    if (!history.canEditEvent()) return;
    const std::uint32_t singerId = window.lists().selectedSingerId();
    QLineEdit& nameBox = *window.ui().rotationPanel->ui().singerNameTextBox;
    const std::string text = nameBox.text().toStdString();
    if (singerId == 0) {
        window.setStatus(QStringLiteral("Select a singer first."));
        return;
    }
    const jexo::core::Singer* before = window.session().model().findSinger(singerId);
    const std::string oldName = before != nullptr ? before->name : std::string();

    UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("rename singer"));
    if (!boundary) return;
    if (!window.session().model().renameSinger(singerId, text)) {
        window.setStatus(QStringLiteral("Enter a new singer name."));
        return;
    }
    const jexo::core::Singer* after = window.session().model().findSinger(singerId);
    if (after != nullptr && after->name == oldName) {
        nameBox.clear();
        window.setStatus(QStringLiteral("The singer already has that name."));
        return;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    if (recorded) nameBox.clear();
    window.lists().refreshRotationList(singerId);
    // The row stays selected, so no selection change brings the new name to
    // the header; this refreshes the queue list too.
    window.lists().updateSelectedSingerHeader();
    window.lists().refreshUpNextPanel();
    history.recovery().saveAfterAction();
    if (recorded) window.setStatus(QStringLiteral("Singer renamed."));
}

int SingerCommands::selectedSingerRow(std::uint32_t singerId) {
    MainWindow& window = *window_;
    QListWidget& list = *window.ui().rotationPanel->ui().rotationList;
    int row = selectedRow(list);
    const std::vector<std::uint32_t>& ids = window.lists().visibleSingerIds();
    if (singerId != 0 && (row < 0 || static_cast<std::size_t>(row) >= ids.size())) {
        const auto found = std::find(ids.begin(), ids.end(), singerId);
        if (found != ids.end()) {
            row = static_cast<int>(found - ids.begin());
            list.setCurrentRow(row);
        }
    }
    return row;
}

void SingerCommands::moveSingerUp() { moveSinger(true); }
void SingerCommands::moveSingerDown() { moveSinger(false); }

void SingerCommands::moveSinger(bool up) {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    if (!history.canEditEvent()) return;
    const std::uint32_t singerId = window.lists().selectedSingerId();
    const int row = selectedSingerRow(singerId);
    const std::vector<std::uint32_t>& ids = window.lists().visibleSingerIds();
    const int rows = static_cast<int>(ids.size());
    if (up && (singerId == 0 || row <= 0)) {
        window.setStatus(QStringLiteral("That singer is already first."));
        return;
    }
    if (!up && (singerId == 0 || row < 0 || row + 1 >= rows)) {
        window.setStatus(QStringLiteral("That singer is already last."));
        return;
    }
    UndoBoundary boundary = history.beginUndoBoundary(up ? QStringLiteral("move singer up")
                                                         : QStringLiteral("move singer down"));
    if (!boundary) return;
    const std::uint32_t before = up ? ids[static_cast<std::size_t>(row - 1)]
                                    : (row + 2 < rows ? ids[static_cast<std::size_t>(row + 2)] : 0);
    if (!window.session().model().moveSingerBefore(singerId, before)) {
        window.setStatus(QStringLiteral("Could not move that singer."));
        return;
    }
    const bool recorded = history.commitUndoBoundary(std::move(boundary));
    window.lists().refreshRotationList(singerId);
    history.recovery().saveAfterAction();
    if (recorded) {
        window.setStatus(up ? QStringLiteral("Singer moved up.")
                            : QStringLiteral("Singer moved down."));
    }
}

FireAndForget SingerCommands::onDeleteSingerClicked() {
    MainWindow& window = *window_;
    EventSession& history = window.session();
    const QPointer<MainWindow> alive(&window);
    try {
        if (!history.canEditEvent()) co_return;
        const std::uint32_t singerId = window.lists().selectedSingerId();
        if (singerId == 0) {
            window.setStatus(QStringLiteral("Select a singer first."));
            co_return;
        }
        if (isCurrentPerformer(window.session().model(), singerId)) {
            window.setStatus(QStringLiteral(
                "The current performer cannot be deleted. Advance to another performer first."));
            co_return;
        }
        const jexo::core::Singer* singer = window.session().model().findSinger(singerId);
        if (singer == nullptr) {
            window.setStatus(QStringLiteral("That singer is no longer in the rotation."));
            co_return;
        }
        QString title = QStringLiteral("Delete singer?");
        QString question =
            deleteSingerQuestion(QString::fromStdString(singer->name),
                                 queuedSongCount(window.session().model(), singerId));
        QString primary = QStringLiteral("Delete singer");
        const bool confirmed = co_await window.dialogGate().confirmAsync(
            std::move(title), std::move(question), std::move(primary));
        if (!confirmed || !alive) co_return;

        // The rotation, the queue and playback kept running while the
        // question was open.
        if (isCurrentPerformer(window.session().model(), singerId)) {
            window.setStatus(QStringLiteral(
                "That singer became the current performer, so deletion was cancelled."));
            co_return;
        }
        if (window.session().model().findSinger(singerId) == nullptr) {
            window.setStatus(
                QStringLiteral("That singer is no longer in the rotation. No changes were made."));
            co_return;
        }
        UndoBoundary boundary = history.beginUndoBoundary(QStringLiteral("delete singer"));
        if (!boundary) co_return;
        if (!window.session().model().deleteSinger(singerId)) {
            window.setStatus(QStringLiteral("Could not delete that singer."));
            co_return;
        }
        const bool recorded = history.commitUndoBoundary(std::move(boundary));
        window.lists().refreshRotationList(0);
        window.lists().refreshQueueList();
        window.lists().refreshUpNextPanel();
        history.recovery().saveAfterAction();
        if (recorded) window.setStatus(QStringLiteral("Singer and their queued songs removed."));
    } catch (...) {
        if (alive) window.setStatus(QStringLiteral("Could not delete that singer."));
    }
}

}  // namespace jexo::desktop
