#include "ZarvoClient/UI/Shell/TopBar.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Shell/BrandLogo.h"
#include "ZarvoClient/UI/Shell/QKDActivityBar.h"
#include "ZarvoClient/UI/Shell/TopBarButton.h"
#include "ZarvoClient/UI/Shell/TopBarStyle.h"
#include "ZarvoClient/UI/Shell/WindowDragArea.h"

#include <QHBoxLayout>
#include <QPainter>

namespace zarvo {

namespace {
constexpr int rowHeight = 35;
} // namespace

TopBar::TopBar(QWidget* parent)
    : QWidget(parent)
    , m_reload(new TopBarButton(QStringLiteral("\u21BB"), tr("Reload"), this))
    , m_close(new TopBarButton(QStringLiteral("\u2715"), tr("Close"), this))
{
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, barHeight - rowHeight, 0, 0);
    row->setSpacing(0);

    auto* dragArea = new WindowDragArea(this);
    auto* left = new QHBoxLayout(dragArea);
    left->setContentsMargins(12, 0, 12, 0);
    auto* logo = new BrandLogo(dragArea);
    logo->setFixedSize(72, 15);
    left->addWidget(logo, 0, Qt::AlignVCenter);
    left->addStretch(1);
    row->addWidget(dragArea, 1);

    row->addWidget(m_reload, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    row->addSpacing(8);

    connect(m_reload, &QAbstractButton::clicked, this, [this] {
        m_reload->setSpinning(true);
        emit reloadRequested();
    });
    // As the window manager's close: the window decides whether the program goes on hidden.
    connect(m_close, &QAbstractButton::clicked, this, [this] { window()->close(); });
}

bool TopBar::isRefreshing() const
{
    return m_reload->isSpinning();
}

void TopBar::finishReload()
{
    m_reload->setSpinning(false);
}

void TopBar::setRoute(const AppRoute& route)
{
    if (route == m_route)
        return;
    m_route = route;
    update();
}

void TopBar::setActivity(QKDActivity activity)
{
    if (activity == QKDActivity::idle) {
        delete m_activityBar;
        m_activityBar = nullptr;
        return;
    }
    if (m_activityBar) {
        m_activityBar->setActivity(activity);
        return;
    }
    m_activityBar = new QKDActivityBar(activity, this);
    placeActivityBar();
    m_activityBar->show();
}

void TopBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeActivityBar();
}

void TopBar::placeActivityBar()
{
    if (m_activityBar)
        m_activityBar->setGeometry(0, height() - QKDActivityBar::barHeight, width(), QKDActivityBar::barHeight);
}

void TopBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = rect();
    QLinearGradient fill(QPointF(0, area.height() * 0.46), QPointF(area.width(), area.height() * 0.54));
    fill.setColorAt(0, QColor::fromRgbF(0.043f, 0.31f, 0.4f));
    fill.setColorAt(1, QColor::fromRgbF(0.247f, 0.557f, 0.655f));
    painter.fillRect(area, fill);
    if (TopBarStyle::showsBottomRule(m_route))
        painter.fillRect(QRectF(0, area.height() - 1, area.width(), 1), Theme::rgb(92, 174, 206, 0.42));
}

} // namespace zarvo
