#include "platform/qt/operator/StatusLineController.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "platform/qt/operator/MainWindow.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {

std::optional<QString> IndexingProgressText::next(std::uint64_t done, std::uint64_t total) {
    if (shown_ && lastTotal_ > 0) {
        if (total == 0) return std::nullopt;
        if (total <= lastTotal_) {
            total = lastTotal_;
            done = std::max(done, lastDone_);
        }
    }
    if (shown_ && done == lastDone_ && total == lastTotal_) return std::nullopt;
    shown_ = true;
    lastDone_ = done;
    lastTotal_ = total;
    if (total == 0) {
        return QStringLiteral("Counting karaoke pairs... ") + QString::number(done) +
               QStringLiteral(" found");
    }
    const std::uint64_t shown = std::min(done, total);
    // shown <= total, so shown * 100 overflows only for totals no folder has;
    // dividing first keeps it exact enough there.
    const std::uint64_t percent =
        shown <= UINT64_MAX / 100 ? shown * 100 / total : shown / (total / 100);
    return QStringLiteral("Indexing ") + QString::number(percent) + QStringLiteral("% - ") +
           QString::number(shown) + QStringLiteral(" of ") + QString::number(total) +
           QStringLiteral(" pairs");
}

void StatusLineController::setIndexingStatus(const QString& text, bool visible, bool busy) {
    try {
        Ui::MainWindow& ui = window_->ui();
        for (QLabel* label : {ui.indexingStatusText, ui.panelIndexingStatusText}) {
            label->setText(text);
        }
        for (QWidget* panel : {ui.indexingPanel, ui.panelIndexingPanel}) {
            panel->setVisible(visible);
        }
        for (QProgressBar* indicator : {ui.indexingBusyIndicator, ui.panelIndexingBusyIndicator}) {
            indicator->setVisible(busy);
        }
        ui.chooseMediaFolderAction->setEnabled(!visible);
        ui.chooseMediaFolderButton->setEnabled(!visible);
        const bool canRebuild = !visible && !window_->session().mediaFolder().empty();
        ui.rebuildIndexAction->setEnabled(canRebuild);
        ui.rebuildIndexButton->setEnabled(canRebuild);
        ui.libraryRebuildIndexButton->setEnabled(canRebuild);
    } catch (...) {
        // The indexing line is informational; the read goes on regardless.
    }
}

void StatusLineController::showIndexingProgress() {
    if (!window_->session().folderChangeRunning()) return;
    const IndexingProgressCounters& counters = *window_->indexingProgress;
    const std::uint64_t done = counters.done.load(std::memory_order_relaxed);
    const std::uint64_t total = counters.total.load(std::memory_order_relaxed);
    if (const std::optional<QString> text = progress_.next(done, total)) {
        setIndexingStatus(*text, true, true);
    }
}

void StatusLineController::resetIndexingProgress() {
    window_->indexingProgress->done.store(0, std::memory_order_relaxed);
    window_->indexingProgress->total.store(0, std::memory_order_relaxed);
    progress_ = IndexingProgressText();
}

}  // namespace jexo::desktop
