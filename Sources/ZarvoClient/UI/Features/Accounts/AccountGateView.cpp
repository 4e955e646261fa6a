#include "ZarvoClient/UI/Features/Accounts/AccountGateView.h"

#include "ZarvoClient/Core/L10n.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/Confirmation.h"
#include "ZarvoClient/UI/Components/ListSemantics.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Accounts/AccountGateRules.h"
#include "ZarvoClient/UI/Features/Accounts/AccountRow.h"
#include "ZarvoClient/UI/Features/Accounts/AccountsViewModel.h"
#include "ZarvoClient/UI/Features/Accounts/EnrollmentForm.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

namespace {

// The header's teal band, slightly slanted.
class HeaderBand final : public QWidget
{
public:
    explicit HeaderBand(QWidget* parent)
        : QWidget(parent)
    {
        // Its gradient is opaque over the whole band: the gate's background is not painted beneath it.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF area = rect();
        QLinearGradient band(
            area.left(), area.top() + area.height() * 0.46, area.right(), area.top() + area.height() * 0.54);
        band.setColorAt(0, QColor::fromRgbF(0.043f, 0.31f, 0.4f));
        band.setColorAt(1, QColor::fromRgbF(0.247f, 0.557f, 0.655f));
        painter.fillRect(area, band);
    }
};

QScrollArea* scrolling(QWidget* content, QWidget* parent, const QString& name)
{
    QScrollArea* scroll = ViewParts::verticalScroll(parent, name);
    // The area sizes its content to its own width once laid out: marked as sized, the content is not measured
    // whole when the area takes it, before its style and fonts are in.
    content->setAttribute(Qt::WA_Resized);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

AccountGateView::AccountGateView(AccountsViewModel& accounts, Parts parts, QWidget* parent)
    : QWidget(parent)
    , m_accounts(accounts)
{
    setObjectName(QStringLiteral("accountGate"));
    // It paints the whole shell background, opaque: the window and the root view are not painted beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(makeHeader(parts));

    m_body = new QStackedWidget(this);
    m_form = new EnrollmentForm(m_accounts);
    m_form->setObjectName(QStringLiteral("enrollmentForm"));
    m_formScroll = scrolling(m_form, m_body, QStringLiteral("formScroll"));
    // The form first: a stack lays out the page it holds first, and the first screen, with no account known
    // yet, shows the form.
    m_body->addWidget(m_formScroll);
    // Filled when it shows: with no account the first screen is the form alone.
    m_list = new QWidget(m_body);
    m_body->addWidget(m_list);
    page->addWidget(m_body, 1);
    if (parts.uninstallControl) {
        parts.uninstallControl->setParent(this);
        page->addWidget(parts.uninstallControl);
    }

    connect(m_form, &EnrollmentForm::backRequested, this, [this] { setRegistering(false); });
    connect(m_form, &EnrollmentForm::enrolled, this, [this] {
        setRegistering(false);
        placeFocus();
    });
    m_uninstall = parts.uninstallControl;
    if (m_uninstall)
        keepFootLast();
    connect(&m_accounts, &AccountsViewModel::accountsChanged, this, &AccountGateView::refreshBody);
    connect(&m_accounts, &AccountsViewModel::activeAccountChanged, this, &AccountGateView::refreshHeader);
    connect(&m_accounts, &AccountsViewModel::isSwitchingAccountChanged, this, [this] {
        refreshRowStates();
        refreshStatus();
        refreshHeader();
    });
    connect(&m_accounts, &AccountsViewModel::isWaitingForTowerChanged, this, &AccountGateView::refreshHeader);
    connect(&m_accounts, &AccountsViewModel::connectionStateChanged, this, &AccountGateView::refreshStatus);
    connect(&m_accounts, &AccountsViewModel::accountErrorChanged, this, &AccountGateView::refreshStatus);
    refreshStatus();
    refreshBody();
    refreshHeader();
}

bool AccountGateView::showsList() const
{
    return m_body->currentWidget() == m_list;
}

void AccountGateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Theme::paintShellBackground(painter, rect());
}

QWidget* AccountGateView::makeHeader(Parts& parts)
{
    auto* band = new HeaderBand(this);
    band->setObjectName(QStringLiteral("gateHeader"));
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* holder = parts.dragArea ? parts.dragArea : new QWidget;
    holder->setParent(band);
    bandLayout->addWidget(holder);

    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 16, 16, 16);
    auto* brand = new QVBoxLayout;
    brand->setSpacing(3);
    if (parts.brandLogo) {
        parts.brandLogo->setParent(holder);
        parts.brandLogo->setAccessibleName(QStringLiteral("Tessarivane"));
        parts.brandLogo->setFixedSize(
            108, parts.brandLogo->sizeHint().height() * 108 / std::max(1, parts.brandLogo->sizeHint().width()));
        brand->addWidget(parts.brandLogo);
    }
    QColor tagColour(Qt::white);
    tagColour.setAlphaF(0.7f);
    brand->addWidget(ViewParts::text(
        L10n::text(QStringLiteral("Quantum-safe VPN")), 10, tagColour, holder, QStringLiteral("tagLine")));
    row->addLayout(brand);
    row->addStretch(1);

    m_enter = new QPushButton(holder);
    m_enter->setObjectName(QStringLiteral("enterButton"));
    m_enter->setFont(Theme::font(11, QFont::Medium));
    m_enter->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px; "
                                          "padding: 3px 12px; } QPushButton:disabled { background: %3; color: %4; }")
                               .arg(Theme::accent().name(), Theme::background().name(),
                                   ViewParts::css(Theme::surfaceRaised()), ViewParts::css(Theme::textTertiary())));
    connect(m_enter, &QPushButton::clicked, this, [this] { m_accounts.enter(); });
    row->addWidget(m_enter);
    return band;
}

void AccountGateView::keepFootLast()
{
    // Rows are made after the controls at the foot (adding an account, the uninstall); they come before them in
    // reading order.
    if (m_rows != nullptr) {
        ViewParts::tabInLayoutOrder(m_rows->parentWidget());
        ViewParts::tabInLayoutOrder(m_list);
    }
    ViewParts::tabInLayoutOrder(this);
}

void AccountGateView::fillList()
{
    // Made whole before it takes the empty list's place: the stack shows it with all its content at once.
    QWidget* empty = m_list;
    QWidget* list = m_list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* content = new QWidget;
    ListSemantics::makeList(content);
    auto* items = new QVBoxLayout(content);
    items->setContentsMargins(16, 16, 16, 16);
    items->setSpacing(8);

    m_status = new QWidget(content);
    auto* status = new QHBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    status->addWidget(new SymbolView(QStringLiteral("hourglass"), Theme::textSecondary(), 11, m_status));
    m_statusText = ViewParts::text({}, 11, Theme::textSecondary(), m_status, QStringLiteral("switchingText"));
    status->addWidget(m_statusText, 1);
    items->addWidget(m_status);

    m_errorSlot = new QVBoxLayout;
    m_errorSlot->setContentsMargins(0, 0, 0, 0);
    items->addLayout(m_errorSlot);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    items->addLayout(m_rows);
    items->addStretch(1);
    column->addWidget(scrolling(content, list, QStringLiteral("accountsScroll")), 1);

    column->addWidget(ViewParts::divider(list));
    auto* add = new QPushButton(L10n::text(QStringLiteral("Add another account")), list);
    add->setObjectName(QStringLiteral("addAccountButton"));
    add->setFlat(true);
    add->setFont(Theme::font(12));
    add->setIcon(QIcon(QPixmap::fromImage(Symbol::image(QStringLiteral("plus.circle"), Theme::accent(), 30))));
    add->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 10px 0; }").arg(Theme::accent().name()));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, [this] {
        m_form->clearError();
        setRegistering(true);
    });
    column->addWidget(add);

    AccountListModel& accountList = m_accounts.accountList();
    ViewParts::mirrorRows(
        accountList, m_rows, [this, &accountList](int row) { return makeRow(accountList.rowAt(row)); });
    // Connected after the rows' own mirror, so that a new row is made before the foot goes last again; they go
    // with the list's content.
    const auto keepLast = [this] { keepFootLast(); };
    connect(&accountList, &QAbstractItemModel::rowsInserted, list, keepLast);
    connect(&accountList, &QAbstractItemModel::dataChanged, list, keepLast);
    connect(&accountList, &QAbstractItemModel::modelReset, list, keepLast);
    refreshStatus();
    replaceList(empty);
    keepFootLast();
}

void AccountGateView::setRegistering(bool registering)
{
    m_isRegistering = registering;
    refreshBody();
    refreshHeader();
}

void AccountGateView::confirmRemoval(const AccountRecord& account)
{
    Confirmation::ask(this, QStringLiteral("removeAccountConfirmation"),
        L10n::text(QStringLiteral("Remove this account?")),
        L10n::text(QStringLiteral("%1 (%2) will be removed from this computer. Using it again needs a new "
                                  "enrollment token from your administrator."))
            .arg(account.email, account.companyName),
        L10n::text(QStringLiteral("Remove account")), [this, account] { m_accounts.removeAccount(account); });
}

void AccountGateView::refreshHeader()
{
    m_enter->setVisible(AccountGateRules::showsEnter(m_accounts.activeAccount().has_value(), m_isRegistering));
    m_enter->setText(m_accounts.isWaitingForTower() ? L10n::text(QStringLiteral("Connecting…"))
                                                    : L10n::text(QStringLiteral("Enter")));
    // A screen reader keeps the button's name while it waits, and hears why it waits.
    m_enter->setAccessibleName(L10n::text(QStringLiteral("Enter")));
    m_enter->setAccessibleDescription(
        m_accounts.isWaitingForTower() ? L10n::text(QStringLiteral("Connecting…")) : QString());
    m_enter->setEnabled(!m_accounts.isSwitchingAccount() && !m_accounts.isWaitingForTower());
    // "Enter" turning usable (the account is in, the tower answered) is the next step: it takes the focus from
    // the list, where placeFocus() left it while "Enter" could not take it, but not from the form or a menu.
    const bool usable = isVisible() && m_enter->isVisible() && m_enter->isEnabled();
    if (usable && !m_enterUsable) {
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr || focused == m_list || qobject_cast<AccountRow*>(focused))
            m_enter->setFocus(Qt::OtherFocusReason);
    }
    m_enterUsable = usable;
}

void AccountGateView::refreshBody()
{
    QWidget* shown
        = AccountGateRules::showsList(m_isRegistering, !m_accounts.accounts().isEmpty()) ? m_list : m_formScroll;
    if (shown == m_body->currentWidget())
        return;
    if (shown == m_list && m_rows == nullptr && !isCovered() && !isPutAway()) {
        fillList();
        shown = m_list;
    }
    m_body->setCurrentWidget(shown);
    placeFocus();
}

void AccountGateView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_body->currentWidget() == m_list && m_rows == nullptr)
        fillList();
    placeFocus();
}

void AccountGateView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Covered by the start-up screen or the application, not merely in a hidden window: the rows and their
    // symbols are made again if the gate comes back.
    if (m_rows != nullptr && isCovered())
        releaseList();
}

void AccountGateView::replaceList(QWidget* old)
{
    m_body->insertWidget(m_body->indexOf(old), m_list);
    if (m_body->currentWidget() == old)
        m_body->setCurrentWidget(m_list);
    m_body->removeWidget(old);
    // Later: the change may come from a row's own click.
    ViewParts::dropLater(old);
}

void AccountGateView::releaseList()
{
    QWidget* filled = m_list;
    m_list = new QWidget;
    replaceList(filled);
    m_rows = nullptr;
    m_status = nullptr;
    m_statusText = nullptr;
    m_errorSlot = nullptr;
    m_shownError.reset();
}

void AccountGateView::placeFocus()
{
    // The form's first field, else "Enter", else the first account; never the uninstall at the foot, which
    // otherwise inherits the focus of the form that just went.
    if (!isVisible())
        return;
    if (m_body->currentWidget() == m_formScroll) {
        m_form->focusFirstField();
        return;
    }
    if (!m_enter->isHidden() && m_enter->isEnabled()) {
        m_enter->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (int index = 0; index < m_rows->count(); ++index)
        if (QWidget* row = m_rows->itemAt(index)->widget(); row && row->focusPolicy() != Qt::NoFocus) {
            row->setFocus(Qt::OtherFocusReason);
            return;
        }
    m_list->setFocus(Qt::OtherFocusReason);
}

void AccountGateView::refreshStatus()
{
    if (m_rows == nullptr)
        return;
    m_status->setVisible(m_accounts.isSwitchingAccount());
    m_statusText->setText(AccountGateRules::switchingText(m_accounts.connectionState()));
    if (m_accounts.accountError() == m_shownError)
        return;
    m_shownError = m_accounts.accountError();
    ViewParts::clearLater(m_errorSlot);
    if (m_shownError) {
        auto* banner = new Banner(Banner::Kind::error, m_shownError->description(), {}, m_list);
        banner->setObjectName(QStringLiteral("accountErrorBanner"));
        m_errorSlot->addWidget(banner);
    }
}

AccountRow* AccountGateView::makeRow(const AccountEntry& entry)
{
    auto* row = new AccountRow(entry, m_list);
    ListSemantics::markRow(row);
    connect(row, &AccountRow::chosen, this, [this](const AccountRecord& chosen) { m_accounts.selectAccount(chosen); });
    connect(row, &AccountRow::removalRequested, this, &AccountGateView::confirmRemoval);
    showSwitching(*row);
    return row;
}

void AccountGateView::showSwitching(AccountRow& row) const
{
    const bool switching = m_accounts.isSwitchingAccount();
    row.setEnabled(!switching);
    if (switching && !row.isActive()) {
        auto* dimmed = new QGraphicsOpacityEffect(&row);
        dimmed->setOpacity(0.5);
        row.setGraphicsEffect(dimmed);
    } else {
        row.setGraphicsEffect(nullptr);
    }
}

void AccountGateView::refreshRowStates()
{
    if (m_rows == nullptr)
        return;
    for (int index = 0; index < m_rows->count(); ++index) {
        if (auto* row = qobject_cast<AccountRow*>(m_rows->itemAt(index)->widget()))
            showSwitching(*row);
    }
}

} // namespace zarvo
