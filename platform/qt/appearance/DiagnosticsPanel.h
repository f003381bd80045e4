#pragma once

// The diagnostics overlay: the report (with the word cache and undo history
// lines under it) and the timing points in two tabs, laid out by
// DiagnosticsPanel.ui, in a fixed-width font. It holds no state and handles
// nothing: the window fills it.
//
// Its content is built the first time ui() is asked for (the overlay's
// first opening), not with the window, which first paints without it; until
// then the panel is an empty hidden frame. built() is emitted once, right
// after, so that the window puts its look on the new controls and wires
// them.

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

    // The controls; the first call builds them.
    Ui::DiagnosticsPanel& ui();
    bool isBuilt() const { return ui_ != nullptr; }

  signals:
    void built();

  private:
    std::unique_ptr<Ui::DiagnosticsPanel> ui_;
};

}  // namespace jexo::desktop
