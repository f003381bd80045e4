// The reference of the start-up comparison: a bare Qt program that shows an
// empty QMainWindow and ends the process once it has painted for the first time.

#include <QApplication>
#include <QMainWindow>

#include "bench/FirstPaintQuit.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    FirstPaintQuit firstPaint;
    QMainWindow window;
    window.resize(1280, 800);
    window.installEventFilter(&firstPaint);
    window.show();
    return application.exec();
}
