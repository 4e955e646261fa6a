#include "ZarvoClient/UI/Features/Accounts/AccountRow.h"

#include "ZarvoClient/Core/L10n.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Accounts/AccountGateRules.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvo {

namespace {

constexpr int avatarSide = 34;

QColor withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

class Avatar final : public QLabel
{
public:
    Avatar(const QString& letter, bool active, QWidget* parent)
        : QLabel(letter, parent)
        , m_fill(active ? withOpacity(Theme::accent(), 0.16) : Theme::surfaceRaised())
    {
        setObjectName(QStringLiteral("avatar"));
        setTextFormat(Qt::PlainText);
        setFixedSize(avatarSide, avatarSide);
        setAlignment(Qt::AlignCenter);
        setFont(Theme::font(14, QFont::DemiBold));
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, active ? Theme::accent() : Theme::textSecondary());
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawEllipse(rect());
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor m_fill;
};

} // namespace

AccountRow::AccountRow(const AccountEntry& entry, QWidget* parent)
    : QWidget(parent)
    , m_account(entry.account)
    , m_active(entry.active)
{
    const AccountRecord& account = entry.account;
    const bool active = entry.active;
    setObjectName(QStringLiteral("accountRow"));
    setCursor(Qt::PointingHandCursor);
    // Chosen with Space or Return as with a click; a screen reader reads whose it is.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(account.email + QStringLiteral(", ") + entry.companyAlias);
    setAccessibleDescription(active ? L10n::text(QStringLiteral("Active account"))
                                    : L10n::text(QStringLiteral("Press Space to make this account active")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    row->addWidget(new Avatar(AccountGateRules::avatarLetter(account.email), active, this));

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(ViewParts::elided(
        account.email, Qt::ElideRight, 12, Theme::textPrimary(), this, QStringLiteral("accountEmail"), QFont::Medium));
    names->addWidget(
        ViewParts::text(entry.companyAlias, 10, Theme::textSecondary(), this, QStringLiteral("accountCompany")));
    row->addLayout(names, 1);

    if (active) {
        auto* mark = new SymbolView(QStringLiteral("checkmark.circle.fill"), Theme::accent(), 13, this);
        mark->setObjectName(QStringLiteral("activeMark"));
        row->addWidget(mark);
    }

    m_menuButton = ViewParts::symbolButton(QStringLiteral("ellipsis"), Theme::textSecondary(), 12, this,
        QStringLiteral("accountMenuButton"), L10n::text(QStringLiteral("Account actions")));
    // Every row has one: a screen reader hears whose actions they are.
    m_menuButton->setAccessibleName(L10n::text(QStringLiteral("Actions for %1")).arg(accessibleName()));
    m_menuButton->setFixedWidth(22);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(m_menuButton);
    menu->setObjectName(QStringLiteral("accountMenu"));
    QAction* makeActive = menu->addAction(L10n::text(QStringLiteral("Make active")));
    makeActive->setObjectName(QStringLiteral("makeActive"));
    makeActive->setEnabled(!active);
    connect(makeActive, &QAction::triggered, this, [this] { emit chosen(m_account); });
    menu->addSeparator();
    QAction* remove = menu->addAction(L10n::text(QStringLiteral("Remove account…")));
    remove->setObjectName(QStringLiteral("removeAccount"));
    connect(remove, &QAction::triggered, this, [this] { emit removalRequested(m_account); });
    m_menuButton->setMenu(menu);
    row->addWidget(m_menuButton);
}

void AccountRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, Theme::surface());
    painter.setPen(QPen(m_active ? withOpacity(Theme::accent(), 0.5) : Theme::separator(), 1));
    painter.drawPath(shape);
}

void AccountRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit chosen(m_account);
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit chosen(m_account);
    QWidget::mouseReleaseEvent(event);
}

} // namespace zarvo
