#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <cstdlib>

// Ends the process once the watched window has painted for the first time.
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
