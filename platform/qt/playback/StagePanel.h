#pragma once

// The stage: up next, the transport, the position and volume sliders, the
// audience buttons, and the tabs of the lyrics preview and the filler tunes'
// panel, laid out by StagePanel.ui. It holds no state and handles nothing:
// the playback feature and the window fill it and answer its controls.

#include <QWidget>
#include <memory>

namespace Ui {
class StagePanel;
}

namespace jexo::desktop {

class StagePanel : public QWidget {
    Q_OBJECT

  public:
    explicit StagePanel(QWidget* parent = nullptr);
    ~StagePanel() override;

    Ui::StagePanel& ui() { return *ui_; }

  private:
    std::unique_ptr<Ui::StagePanel> ui_;
};

}  // namespace jexo::desktop
