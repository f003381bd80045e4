#include "platform/qt/appearance/DiagnosticsPanel.h"

#include "ui_DiagnosticsPanel.h"

namespace jexo::desktop {

DiagnosticsPanel::DiagnosticsPanel(QWidget* parent)
    : QFrame(parent), ui_(std::make_unique<Ui::DiagnosticsPanel>()) {
    ui_->setupUi(this);
}

DiagnosticsPanel::~DiagnosticsPanel() = default;

}  // namespace jexo::desktop
