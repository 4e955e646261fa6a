#include "MainWindow.h"

namespace zarvo {

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Zarvo Client"));
    setFixedSize(width, height);
}

} // namespace zarvo
