/*
 * Builds the main window, swaps its content, paints the rounded shell background and decides at a
 * close whether the program should quit. The saved frame arrives through a callback, so
 * placeRemembered() returns before the window has been placed, and its `placed` step is the point
 * from which showing it keeps the remembered position. The corner clips are children lying over
 * the content and have to stay on top of it.
 */
#include "ZarvoClient/UI/MainWindow.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/MainWindowFrame.h"
#include "ZarvoClient/UI/WindowConfigurator.h"
#include "ZarvoClient/UI/WindowCornerClip.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zarvo {

MainWindow::MainWindow(MainWindowFrame& frame, QWidget* parent)
    : QWidget(parent)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Zarvo Client"));
    setFixedSize(width, height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const Qt::Corner corner :
        { Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner })
        m_cornerClips.append(new WindowCornerClip(corner, cornerRadius, this));
    m_configurator = new WindowConfigurator(this, frame);
}

void MainWindow::placeRemembered(std::function<void()> placed)
{
    // The restore comes before `placed`, so whatever that callback does already finds the window
    // at its kept frame.
    m_frame.read(this, [this, placed = std::move(placed)](const QString& saved) {
        m_configurator->restore(saved);
        placed();
    });
}

void MainWindow::setContent(QWidget* content)
{
    // The earlier content is deleted first, which also takes it out of the layout; on the first
    // call the pointer is null and nothing happens. The widget already set must therefore not be
    // passed again.
    delete m_content;
    m_content = content;
    layout()->addWidget(content);
    // The widget just added lies above its older siblings, so without this its square corners
    // would cover the clips.
    for (WindowCornerClip* clip : std::as_const(m_cornerClips))
        clip->raise();
}

void MainWindow::setGoesOnHidden(std::function<bool()> goesOn)
{
    m_goesOnHidden = std::move(goesOn);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // The quit is asked for only when a function is set and answers false.
    if (m_goesOnHidden && !m_goesOnHidden())
        emit quitRequested();
}

void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The corners outside the rounded path stay unpainted.
    painter.setClipPath(shape);
    Theme::paintShellBackground(painter, QRectF(rect()));
}

} // namespace zarvo
