#include "platform/qt/appearance/DiagnosticsPanel.h"

#include <QFontDatabase>

#include "ui_DiagnosticsPanel.h"

namespace jexo::desktop {

DiagnosticsPanel::DiagnosticsPanel(QWidget* parent) : QFrame(parent) {}

DiagnosticsPanel::~DiagnosticsPanel() = default;

Ui::DiagnosticsPanel& DiagnosticsPanel::ui() {
    if (ui_) return *ui_;
    ui_ = std::make_unique<Ui::DiagnosticsPanel>();
    ui_->setupUi(this);
    // The report pads its labels and the timing table its columns with
    // spaces: they line up only in a fixed-width font.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui_->diagnosticsReportText->setFont(fixed);
    ui_->diagnosticsTimingText->setFont(fixed);
    emit built();
    return *ui_;
}

}  // namespace jexo::desktop
