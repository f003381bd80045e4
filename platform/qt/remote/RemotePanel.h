#pragma once

// The remote queue's overlay: the server's status, the request log and its
// buttons, laid out by RemotePanel.ui. It holds no state and handles
// nothing: the remote queue fills it and answers its buttons.

#include <QFrame>
#include <memory>

namespace Ui {
class RemotePanel;
}

namespace jexo::desktop {

class RemotePanel : public QFrame {
    Q_OBJECT

  public:
    explicit RemotePanel(QWidget* parent = nullptr);
    ~RemotePanel() override;

    Ui::RemotePanel& ui() { return *ui_; }

  private:
    std::unique_ptr<Ui::RemotePanel> ui_;
};

}  // namespace jexo::desktop
