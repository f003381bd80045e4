#pragma once

// The selected singer's tabs: the queue with its buttons (and the undo and
// redo buttons beside them) and the history with its note and buttons, laid
// out by SingerTabs.ui. It holds no state and handles nothing: the lists fill
// it and the commands answer its buttons.

#include <QTabWidget>
#include <memory>

namespace Ui {
class SingerTabs;
}

namespace jexo::desktop {

class SingerTabs : public QTabWidget {
    Q_OBJECT

  public:
    explicit SingerTabs(QWidget* parent = nullptr);
    ~SingerTabs() override;

    Ui::SingerTabs& ui() { return *ui_; }

  private:
    std::unique_ptr<Ui::SingerTabs> ui_;
};

}  // namespace jexo::desktop
