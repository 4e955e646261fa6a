#include "ZarvoClient/UI/Shell/LoadingScreen.h"

#include "ZarvoClient/UI/Components/BusyBar.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace zarvo {

LoadingScreen::LoadingScreen(std::chrono::milliseconds busyPeriod, QWidget* parent)
    : QWidget(parent)
    , m_indicator(new BusyBar(this))
    , m_still(new SymbolView(QStringLiteral("hourglass"), Theme::textSecondary(), 22, this))
    , m_busyPeriod(new QTimer(this))
{
    setObjectName(QStringLiteral("loadingScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    m_indicator->setObjectName(QStringLiteral("startupIndicator"));
    m_indicator->setTextVisible(false);
    m_indicator->setFixedWidth(120);
    column->addWidget(m_indicator, 0, Qt::AlignHCenter);
    m_still->setObjectName(QStringLiteral("startupStill"));
    column->addWidget(m_still, 0, Qt::AlignHCenter);
    m_message = ViewParts::text(QString(), Theme::font(13), Theme::textSecondary(), this);
    m_message->setObjectName(QStringLiteral("startupMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    column->addStretch(1);

    m_busyPeriod->setSingleShot(true);
    m_busyPeriod->setInterval(busyPeriod);
    connect(m_busyPeriod, &QTimer::timeout, this, [this] { setBusy(false); });
    setBusy(true);
}

bool LoadingScreen::isBusy() const
{
    return !m_indicator->isHidden();
}

QString LoadingScreen::message() const
{
    return m_message->text();
}

void LoadingScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setBusy(true);
    m_busyPeriod->start();
}

void LoadingScreen::hideEvent(QHideEvent* event)
{
    m_busyPeriod->stop();
    QWidget::hideEvent(event);
}

void LoadingScreen::setServerReachable(bool reachable)
{
    m_serverReachable = reachable;
    showMessage();
}

void LoadingScreen::setBusy(bool busy)
{
    m_indicator->setBusy(busy);
    m_indicator->setVisible(busy);
    m_still->setVisible(!busy);
    showMessage();
}

void LoadingScreen::showMessage()
{
    if (isBusy())
        m_message->setText(tr("Starting Zarvo Client\u2026"));
    else if (m_serverReachable)
        m_message->setText(
            tr("Still starting Zarvo Client\u2026 Your company's server answers; the rest of the start-up "
               "is taking longer than usual."));
    else
        m_message->setText(tr("Still starting Zarvo Client\u2026 It takes longer while your company's server cannot "
                              "be reached: check this computer's network connection."));
}

} // namespace zarvo
