#pragma once

// The operator panel: the settings in sections (appearance, media, playback,
// audience, keys), laid out by OperatorPanel.ui. It holds no state and
// handles nothing: the window hands its controls to the features that own
// them.

#include <QFrame>
#include <memory>

namespace Ui {
class OperatorPanel;
}

namespace jexo::desktop {

class OperatorPanel : public QFrame {
    Q_OBJECT

  public:
    explicit OperatorPanel(QWidget* parent = nullptr);
    ~OperatorPanel() override;

    Ui::OperatorPanel& ui() { return *ui_; }

  private:
    std::unique_ptr<Ui::OperatorPanel> ui_;
};

}  // namespace jexo::desktop
