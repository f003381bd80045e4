/*
 * Builds the panel's child widgets from its generated form, which the panel owns for its lifetime.
 */
#include "platform/qt/lists/RotationPanel.h"

#include "ui_RotationPanel.h"

namespace jexo::desktop {

RotationPanel::RotationPanel(QWidget* parent)
    : QGroupBox(parent), ui_(std::make_unique<Ui::RotationPanel>()) {
    ui_->setupUi(this);
}

RotationPanel::~RotationPanel() = default;

}  // namespace jexo::desktop
