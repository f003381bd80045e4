#include "platform/qt/remote/RemotePanel.h"

#include "ui_RemotePanel.h"

namespace jexo::desktop {

RemotePanel::RemotePanel(QWidget* parent)
    : QFrame(parent), ui_(std::make_unique<Ui::RemotePanel>()) {
    ui_->setupUi(this);
}

RemotePanel::~RemotePanel() = default;

}  // namespace jexo::desktop
