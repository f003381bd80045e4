// The reference of the start-up comparison: a bare Qt program that shows an
// empty QMainWindow and ends the process once it has painted for the first time.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <cstdlib>

namespace {

class FirstPaintQuit : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            // Tearing the window down is no part of start-up: end at once.
            QTimer::singleShot(0, [] { std::_Exit(0); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    FirstPaintQuit firstPaint;
    QMainWindow window;
    window.resize(1280, 800);
    window.installEventFilter(&firstPaint);
    window.show();
    return application.exec();
}
