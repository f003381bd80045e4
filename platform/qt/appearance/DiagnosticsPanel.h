#pragma once

// The diagnostics overlay: the report (with the word cache and undo history
// lines under it) and the timing points in two tabs, laid out by
// DiagnosticsPanel.ui, in a fixed-width font. It holds no state and handles
// nothing: the window fills it.

#include <QFrame>
#include <memory>

namespace Ui {
class DiagnosticsPanel;
}

namespace jexo::desktop {

class DiagnosticsPanel : public QFrame {
    Q_OBJECT

  public:
    explicit DiagnosticsPanel(QWidget* parent = nullptr);
    ~DiagnosticsPanel() override;

    Ui::DiagnosticsPanel& ui() { return *ui_; }

  private:
    std::unique_ptr<Ui::DiagnosticsPanel> ui_;
};

}  // namespace jexo::desktop
