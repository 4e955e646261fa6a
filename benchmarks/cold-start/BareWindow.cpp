// The yardstick for the client's start-up: a bare Qt Widgets program showing a 500×600 window.

#include "ZarvoClient/UI/Shell/FirstFrameReport.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(500, 600);
    zarvo::FirstFrameReport::watch(window);
    window.show();
    return QApplication::exec();
}
