/*
 * Builds the panel's widgets from the generated form; the form object lives and dies with the
 * panel.
 */
#include "platform/qt/filler/FillerTunesPanel.h"

#include "ui_FillerTunesPanel.h"

namespace jexo::desktop {

FillerTunesPanel::FillerTunesPanel(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::FillerTunesPanel>()) {
    ui_->setupUi(this);
}

// Defined here, where Ui::FillerTunesPanel is a complete type, so the unique_ptr member can delete
// it.
FillerTunesPanel::~FillerTunesPanel() = default;

}  // namespace jexo::desktop
