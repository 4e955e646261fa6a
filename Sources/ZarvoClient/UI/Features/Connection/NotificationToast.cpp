#include "ZarvoClient/UI/Features/Connection/NotificationToast.h"

#include "ZarvoClient/UI/Components/DismissButton.h"
#include "ZarvoClient/UI/Components/SpokenMessage.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Connection/NetworkRules.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace zarvo {

namespace {

// A button without chrome: its children draw it and pass their clicks on.
class PlainButton final : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override { }
};

QColor withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

NotificationToast::NotificationToast(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notificationToast"));
    setMinimumHeight(60);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(8);

    auto* body = new PlainButton(this);
    body->setObjectName(QStringLiteral("toastBody"));
    body->setCursor(Qt::PointingHandCursor);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    body->setAccessibleDescription(tr("Opens the notifications"));
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(8);
    auto* bell = new SymbolView(QStringLiteral("bell.fill"), Theme::textPrimary(), 10, body);
    m_message = ViewParts::wrappedText(QString(), 10, Theme::textPrimary(), body, QStringLiteral("toastMessage"));
    // Inside a button a label would take the button's text colour.
    m_message->setForegroundRole(QPalette::WindowText);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Two lines at most; the rest is cut off.
    m_message->setMaximumHeight(2 * m_message->fontMetrics().lineSpacing());
    m_message->setAttribute(Qt::WA_TransparentForMouseEvents);
    SpokenMessage::mark(m_message);
    bodyRow->addWidget(bell, 0, Qt::AlignVCenter);
    bodyRow->addWidget(m_message, 1);
    row->addWidget(body, 1);
    connect(body, &QAbstractButton::clicked, this, &NotificationToast::opened);

    auto* close = new DismissButton(QStringLiteral("Dismiss"), this);
    close->setObjectName(QStringLiteral("toastDismiss"));
    row->addWidget(close, 0, Qt::AlignVCenter);
    connect(close, &QAbstractButton::clicked, this, &NotificationToast::dismissed);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(withOpacity(Qt::black, 0.3));
    shadow->setBlurRadius(21);
    shadow->setOffset(0, 10);
    setGraphicsEffect(shadow);
}

void NotificationToast::setRecord(const NotificationRecord& record)
{
    m_recordId = record.id;
    m_tint = NetworkRules::notificationTint(record.severity);
    SpokenMessage::setText(m_message, record.message);
    // The button's words are the message's: a screen reader reads what it says, not "button".
    if (auto* body = findChild<QAbstractButton*>(QStringLiteral("toastBody")))
        body->setAccessibleName(record.message);
    update();
}

void NotificationToast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // The translucent dark of the shell stands for the material; the tint lies over it.
    painter.fillPath(card, withOpacity(Theme::background(), 0.72));
    painter.fillPath(card, withOpacity(m_tint, 0.28));
    painter.setPen(QPen(withOpacity(m_tint, 0.68), 1));
    painter.drawPath(card);
}

} // namespace zarvo
