#pragma once

// The filler tunes' panel: the summary, the playlist and mode selectors, the
// shuffle switch, the volume slider, the track list and the buttons, laid out
// by FillerTunesPanel.ui. It holds no state and handles nothing: FillerTunes
// fills it and answers its controls.

#include <QWidget>
#include <memory>

namespace Ui {
class FillerTunesPanel;
}

namespace jexo::desktop {

class FillerTunesPanel : public QWidget {
    Q_OBJECT

  public:
    explicit FillerTunesPanel(QWidget* parent = nullptr);
    ~FillerTunesPanel() override;

    Ui::FillerTunesPanel& ui() { return *ui_; }

  private:
    std::unique_ptr<Ui::FillerTunesPanel> ui_;
};

}  // namespace jexo::desktop
