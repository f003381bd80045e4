/*
 * Creates the generated form and lays it onto the frame; the destructor sits here, where the
 * form's type is complete.
 */
#include "platform/qt/library/LibraryPanel.h"

#include "ui_LibraryPanel.h"

namespace jexo::desktop {

LibraryPanel::LibraryPanel(QWidget* parent)
    : QFrame(parent), ui_(std::make_unique<Ui::LibraryPanel>()) {
    ui_->setupUi(this);
}

LibraryPanel::~LibraryPanel() = default;

}  // namespace jexo::desktop
