// Ending the running event and starting a fresh one in the same library,
// after the old one's recovery files have been archived.

#include <QAction>
#include <QPushButton>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/qt/filler/FillerTunes.h"
#include "platform/qt/media/DurationReader.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/recovery/RecoveryArchive.h"
#include "ui_MainWindow.h"
#include "ui_OperatorPanel.h"

namespace jexo::desktop {

void MainWindow::attachMediaFolderCommands() {
    if (deps.filePicker == nullptr) {
        ownFilePicker_ = std::make_unique<QtFilePicker>();
        deps.filePicker = ownFilePicker_.get();
    }
    if (!deps.durationReader) deps.durationReader = std::make_shared<AvFormatDurationReader>();
    connect(ui_->operatorPanel->ui().startNewEventButton, &QPushButton::clicked, this,
            [this] { onStartNewEventClicked(); });
    connect(ui_->newEventAction, &QAction::triggered, this, [this] { onStartNewEventClicked(); });
}

FireAndForget MainWindow::onStartNewEventClicked() {
    if (session_.folderChangeRunning()) {
        setStatus(QStringLiteral(
            "Wait for the media folder change to finish before starting a new event."));
        co_return;
    }
    const QPointer<MainWindow> self(this);
    std::optional<std::string> archive;
    const bool hasContent = session_.editsLocked() || !session_.model().singers().empty() ||
                            !session_.model().queue().empty() || session_.model().current() ||
                            !session_.model().history().empty();
    if (hasContent) {
        const bool accepted = co_await dialogGate().confirmAsync(
            QStringLiteral("Start a new event?"),
            QStringLiteral("Jexo will verify and archive the current primary and backup recovery "
                           "files before clearing singers, queue, current performance, history, "
                           "and filler tunes. The media library and app preferences stay "
                           "available."),
            QStringLiteral("Archive and start fresh"));
        if (!self || isShutDown()) co_return;
        if (!accepted) {
            setStatus(QStringLiteral("New event cancelled."));
            co_return;
        }
        // A folder change started while the question was open owns the event
        // until it ends.
        if (session_.folderChangeRunning()) {
            setStatus(QStringLiteral(
                "Wait for the media folder change to finish before starting a new event."));
            co_return;
        }
        // A protected event is archived exactly as it lies on disk.
        if (!session_.editsLocked() && !session_.recovery().saveAfterAction()) {
            setStatus(QStringLiteral(
                "The newest event state could not be saved, so Jexo did not archive or clear "
                "anything."));
            co_return;
        }
        archive = createRecoveryArchive();
        if (!archive) {
            setStatus(QStringLiteral(
                "Jexo could not verify a complete recovery archive, so it did not clear the "
                "event."));
            co_return;
        }
        try {
            writeLocalSettingString(QStringLiteral("lastRecoveryArchive"),
                                    QString::fromStdString(*archive));
        } catch (...) {
            // Nothing reads it back; the archive itself is what matters.
        }
    }

    try {
        playback_->resetForNewEvent();
        session_.model().resetEvent();
        fillerTunes_->resetForNewEvent();
        const std::uint32_t firstSingerId = session_.model().addSinger("Jexo");
        session_.model().addSinger("Wux");
        session_.setAwaitsMediaFolder(false);
        session_.setEditsLocked(false);
        session_.recovery().markUnsaved();
        const bool saved = session_.recovery().saveAfterAction();
        session_.resetHistory();
        library().requestSearch(true);
        lists_->refreshAll(firstSingerId);
        recordSessionStep(QStringLiteral("New event"));

        if (!saved) {
            setStatus(QStringLiteral(
                "Started a new event in memory, but its recovery file is not saved yet. Jexo will "
                "keep retrying."));
        } else if (!archive) {
            setStatus(QStringLiteral("Started a new event."));
        } else {
            setStatus(QStringLiteral("Archived the previous recovery in ") +
                      QString::fromStdString(*archive) +
                      QStringLiteral(" and started a new event."));
        }
    } catch (const std::exception& error) {
        setStatus(QStringLiteral("Could not finish starting the new event: ") +
                  QString::fromUtf8(error.what()));
    } catch (...) {
        setStatus(QStringLiteral("Could not finish starting the new event."));
    }
}

}  // namespace jexo::desktop
