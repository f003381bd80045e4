// The floor of the start-up comparison: the operator window's form alone,
// its controls built by the form in a plain QMainWindow at the size and font
// size the window starts with, shown and ended at its first paint. No
// feature, no event, no look: what Qt takes to build and paint those
// controls, which no work of the program's own can go below.

#include <QApplication>
#include <QMainWindow>

#include "bench/FirstPaintQuit.h"
#include "platform/qt/store/Preferences.h"
#include "ui_MainWindow.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    FirstPaintQuit firstPaint;
    QMainWindow window;
    // The default font size, in pixels, as the window sets it.
    QFont font = window.font();
    font.setPixelSize(jexo::desktop::Preferences{}.applicationFontSize);
    window.setFont(font);
    Ui::MainWindow form;
    form.setupUi(&window);
    window.resize(1280, 800);
    window.installEventFilter(&firstPaint);
    window.show();
    return application.exec();
}
