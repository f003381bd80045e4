/*
 * Owns the generated form for the stage panel and lays its widgets into the panel when
 * constructed.
 */
#include "platform/qt/playback/StagePanel.h"

#include "ui_StagePanel.h"

namespace jexo::desktop {

StagePanel::StagePanel(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::StagePanel>()) {
    ui_->setupUi(this);
}

StagePanel::~StagePanel() = default;

}  // namespace jexo::desktop
