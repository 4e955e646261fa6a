// The network page's look as the client's window shows it while connected: the shell background, the world map
// and the power button pulsing, in a 500×600 window with the client's theme and thread pool. Writes "first frame"
// once painted; then runs until ended.
//
//   connected_idle_window connected|disconnected
#include "ZarvoClient/UI/Components/AppTheme.h"
#include "ZarvoClient/UI/Components/PowerButton.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/WorldLayer.h"
#include "ZarvoClient/UI/Shell/FirstFrameReport.h"

#include <QApplication>
#include <QPainter>
#include <QThreadPool>
#include <QWidget>

#include <cstring>

namespace {

class ShellBackground final : public QWidget
{
public:
    ShellBackground() { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        zarvo::Theme::paintShellBackground(painter, rect());
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    zarvo::AppTheme::apply();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const bool connected = argc > 1 && std::strcmp(argv[1], "connected") == 0;

    ShellBackground window;
    window.resize(500, 600);
    // Where the client's page and its button sit below the top bar.
    auto* world = new zarvo::WorldLayer(&window);
    world->setGeometry(0, 62, 500, 470);
    const auto state = connected ? zarvo::ConnectionState::connected : zarvo::ConnectionState::disconnected;
    auto* button = new zarvo::PowerButton(state, false, false, 168, &window);
    button->resize(button->sizeHint());
    const QPointF centre = button->squareRect().center();
    button->move(250 - int(centre.x()), 267 - int(centre.y()));
    zarvo::FirstFrameReport::watch(window);
    window.show();
    return QApplication::exec();
}
