/*
 * Builds the tab widget's children from the generated form object it owns.
 */
#include "platform/qt/lists/SingerTabs.h"

#include "ui_SingerTabs.h"

namespace jexo::desktop {

SingerTabs::SingerTabs(QWidget* parent)
    : QTabWidget(parent), ui_(std::make_unique<Ui::SingerTabs>()) {
    ui_->setupUi(this);
}

SingerTabs::~SingerTabs() = default;

}  // namespace jexo::desktop
