/*
 * IndexingStatus::showProgress reads the shared atomic counters that the read's worker writes. It
 * passes them through IndexingProgressText::next, which keeps the shown figures from falling and
 * drops readings that change nothing, and hands any new text to set. set mirrors the text, panels
 * and busy bars into both status copies and holds back the folder commands. resetProgress must
 * come before a read for showProgress to act; a set that is not busy stops it again.
 */
#include "platform/qt/library/IndexingStatus.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace jexo::desktop {

std::optional<QString> IndexingProgressText::next(std::uint64_t done, std::uint64_t total) {
    if (shown_ && lastTotal_ > 0) {
        // A total of 0 after a total has been shown is ignored outright.
        if (total == 0) return std::nullopt;
        // Example: after "40 of 100", a reading of 10 of 80 is raised to 40 of 100 and then
        // dropped as unchanged. A larger total is taken as read.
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
    // done can exceed total, so it is clamped here and the percent stays at most 100.
    const std::uint64_t shown = std::min(done, total);
    // shown <= total, so shown * 100 overflows only for totals no folder has;
    // dividing first keeps it exact enough there.
    const std::uint64_t percent =
        shown <= UINT64_MAX / 100 ? shown * 100 / total : shown / (total / 100);
    return QStringLiteral("Indexing ") + QString::number(percent) + QStringLiteral("% - ") +
           QString::number(shown) + QStringLiteral(" of ") + QString::number(total) +
           QStringLiteral(" pairs");
}

void IndexingStatus::set(const QString& text, bool visible, bool busy) {
    // Ending the read here stops showProgress from writing over this text with a later tick.
    if (!busy) reading_ = false;
    for (QLabel* label : {ui_.text, ui_.panelText}) label->setText(text);
    for (QWidget* panel : {ui_.panel, ui_.panelPanel}) panel->setVisible(visible);
    for (QProgressBar* indicator : {ui_.busy, ui_.panelBusy}) indicator->setVisible(busy);
    ui_.chooseFolderAction->setEnabled(!visible);
    ui_.chooseFolderButton->setEnabled(!visible);
    // Rebuilding also needs a media folder, so it can stay disabled after the status is hidden.
    const bool canRebuild = !visible && hasMediaFolder_();
    ui_.rebuildAction->setEnabled(canRebuild);
    ui_.rebuildButton->setEnabled(canRebuild);
    ui_.libraryRebuildButton->setEnabled(canRebuild);
}

void IndexingStatus::showProgress() {
    if (!reading_) return;
    const std::uint64_t done = progress_->done.load(std::memory_order_relaxed);
    const std::uint64_t total = progress_->total.load(std::memory_order_relaxed);
    if (const std::optional<QString> text = text_.next(done, total)) set(*text, true, true);
}

void IndexingStatus::resetProgress() {
    progress_->done.store(0, std::memory_order_relaxed);
    progress_->total.store(0, std::memory_order_relaxed);
    text_ = IndexingProgressText();
    reading_ = true;
}

}  // namespace jexo::desktop
