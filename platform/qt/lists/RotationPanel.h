#pragma once

// The rotation's panel: the selected singer's header, the rotation list, the
// singer name box and the singer and singer-state buttons, laid out by
// RotationPanel.ui. It holds no state and handles nothing: the lists fill it
// and the commands answer its buttons.

#include <QGroupBox>
#include <memory>

namespace Ui {
class RotationPanel;
}

namespace jexo::desktop {

class RotationPanel : public QGroupBox {
    Q_OBJECT

  public:
    explicit RotationPanel(QWidget* parent = nullptr);
    ~RotationPanel() override;

    Ui::RotationPanel& ui() { return *ui_; }

  private:
    std::unique_ptr<Ui::RotationPanel> ui_;
};

}  // namespace jexo::desktop
