#pragma once

// The library overlay: the search box and its selectors, the results, the
// song buttons, preflight, the word cache's status and the index rebuild,
// laid out by LibraryPanel.ui. It holds no state and handles nothing: the
// library, the lists and the commands fill it and answer its controls.

#include <QFrame>
#include <memory>

namespace Ui {
class LibraryPanel;
}

namespace jexo::desktop {

class LibraryPanel : public QFrame {
    Q_OBJECT

  public:
    explicit LibraryPanel(QWidget* parent = nullptr);
    ~LibraryPanel() override;

    Ui::LibraryPanel& ui() { return *ui_; }

  private:
    std::unique_ptr<Ui::LibraryPanel> ui_;
};

}  // namespace jexo::desktop
