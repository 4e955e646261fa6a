// The client's side of a remote-desktop session for the benchmark: the client's own FrameSocketReader takes the
// viewer's frames and publishes them as the client does (JPEG, at most 30 a second), and a window covering the
// screen decodes and paints each one as the session view does. Prints "ready <frame socket> <input socket>",
// then runs until it is ended. The benchmark watches the screen it paints, as it watches xfreerdp's.
#include "ZarvoClient/RemoteDesktop/FrameSocketReader.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cstdio>

namespace {

class FrameWindow final : public QWidget
{
public:
    void showFrame(const QByteArray& jpeg)
    {
        m_frame = QImage::fromData(jpeg);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), fitted);
        target.moveCenter(rect().center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_frame);
    }

private:
    QImage m_frame;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    FrameWindow window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(QApplication::primaryScreen()->geometry());
    window.show();
    auto reader = zarvo::FrameSocketReader::listen([&window](const QByteArray& jpeg) {
        QMetaObject::invokeMethod(
            &window, [&window, jpeg] { window.showFrame(jpeg); }, Qt::QueuedConnection);
    });
    if (!reader) {
        std::fprintf(stderr, "%s\n", qPrintable(reader.error().description()));
        return 1;
    }
    std::printf("ready %s %s\n", qPrintable((*reader)->frameSocketPath()), qPrintable((*reader)->inputSocketPath()));
    std::fflush(stdout);
    const int status = application.exec();
    (*reader)->stop();
    return status;
}
