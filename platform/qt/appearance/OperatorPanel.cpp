/*
 * Builds the operator panel's widgets from its generated form, which the panel owns and lends out
 * through ui().
 */
#include "platform/qt/appearance/OperatorPanel.h"

#include "ui_OperatorPanel.h"

namespace jexo::desktop {

OperatorPanel::OperatorPanel(QWidget* parent)
    : QFrame(parent), ui_(std::make_unique<Ui::OperatorPanel>()) {
    ui_->setupUi(this);
}

OperatorPanel::~OperatorPanel() = default;

}  // namespace jexo::desktop
