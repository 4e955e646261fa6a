#include "ZarvoClient/UI/Features/RemoteDesktop/RDPConsentOverlay.h"

#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopRules.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace zarvo {

namespace {

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, const char* name)
{
    QLabel* item = ViewParts::wrappedText(text, font, colour, parent, QLatin1String(name));
    item->setAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

RDPConsentOverlay::RDPConsentOverlay(const RDPConsentRequest& request, Respond respond, QWidget* parent)
    : QWidget(parent)
    , m_request(request)
    , m_respond(std::move(respond))
{
    auto* outer = new QVBoxLayout(this);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("consentCard"));
    card->setFixedWidth(320);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#consentCard { background: %1; border-radius: 14px; }")
                            .arg(Theme::surface().name(QColor::HexArgb)));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 0);
    card->setGraphicsEffect(shadow);
    outer->addWidget(card, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(new SymbolView(QStringLiteral("display"), Theme::accent(), 30, card), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(RemoteDesktopRules::consentTitle(request), Theme::font(17, QFont::DemiBold),
        Theme::textPrimary(), card, "consentTitle"));
    const QFont small = Theme::explanationFont(13);
    texts->addWidget(label(QStringLiteral("They will see everything on your display until you end the session. "
                                          "Nothing is recorded by Zarvo Client."),
        small, Theme::textSecondary(), card, "consentExplanation"));
    column->addLayout(texts);
    m_countdown = label(QString(), Theme::monospaced(13), Theme::textTertiary(), card, "consentCountdown");
    column->addWidget(m_countdown);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* decline = new QPushButton(QStringLiteral("Decline"), card);
    decline->setObjectName(QStringLiteral("consentDecline"));
    m_allow = new QPushButton(QStringLiteral("Allow"), card);
    m_allow->setObjectName(QStringLiteral("consentAllow"));
    m_allow->setDefault(true);
    buttons->addWidget(decline);
    buttons->addWidget(m_allow);
    column->addLayout(buttons);
    connect(decline, &QPushButton::clicked, this, [this] { m_respond(false); });
    // Escape declines; the keyboard starts on "Decline", so a stray Space never shares the screen.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, decline, &QPushButton::click);
    setFocusProxy(decline);
    connect(m_allow, &QPushButton::clicked, this, [this] {
        // The card may sit past expiry; an accept then would only be refused by the session.
        tick();
        if (RemoteDesktopRules::allowEnabled(m_remaining))
            m_respond(true);
    });

    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &RDPConsentOverlay::tick);
    tick();
    m_timer.start();
}

void RDPConsentOverlay::tick()
{
    m_remaining = RemoteDesktopRules::secondsLeft(m_request.expiresAt, QDateTime::currentDateTimeUtc());
    m_countdown->setText(RemoteDesktopRules::countdownText(m_remaining));
    m_allow->setEnabled(RemoteDesktopRules::allowEnabled(m_remaining));
    if (m_remaining == 0)
        m_timer.stop();
}

void RDPConsentOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 115));
}

} // namespace zarvo
