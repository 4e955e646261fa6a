// The bare window with one line of text in the desktop's font: what showing any text at all costs, which the
// bare window does not pay (fontconfig's configuration, Qt's font database, one font's shaping and glyphs).

#include "ZarvoClient/UI/Shell/FirstFrameReport.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(500, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Sign in to your organisation"), &window));
    zarvo::FirstFrameReport::watch(window);
    window.show();
    return QApplication::exec();
}
