#include "ZarvoClient/UI/Features/Notifications/NotificationsPage.h"

#include "ZarvoClient/Core/L10n.h"
#include "ZarvoClient/UI/Components/Confirmation.h"
#include "ZarvoClient/UI/Components/DismissButton.h"
#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/ModelRowsView.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationStyle.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationsViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zarvo {

namespace {

QWidget* makeRow(const NotificationRecord& record, NotificationsViewModel& notifications, QWidget* parent)
{
    QWidget* row = ViewParts::surface(parent, QStringLiteral("notificationRow"), 8);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(9);
    const NotificationStyle style = NotificationStyle::of(record.severity);
    auto* icon = new SymbolView(style.symbol, style.colour, 12, row);
    icon->setObjectName(QStringLiteral("typeIcon"));
    icon->setProperty("symbol", style.symbol);
    auto* iconColumn = new QWidget(row);
    iconColumn->setFixedWidth(16);
    auto* iconLayout = new QVBoxLayout(iconColumn);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(iconColumn, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* message = ViewParts::wrappedText(record.message, 11, Theme::textPrimary(), row, QStringLiteral("message"));
    texts->addWidget(message);
    texts->addWidget(
        ViewParts::text(Format::relative(record.date), 9, Theme::textTertiary(), row, QStringLiteral("date")));
    layout->addLayout(texts, 1);
    layout->addSpacing(4);

    auto* remove = new DismissButton(L10n::text(QStringLiteral("Delete this notification")), row);
    remove->setObjectName(QStringLiteral("deleteButton"));
    // Every row has one: a screen reader hears which notification it deletes, by its words and its time, as the
    // same words come again with each scan.
    remove->setAccessibleName(
        L10n::text(QStringLiteral("Delete: %1, %2")).arg(record.message, Format::moment(record.date)));
    QObject::connect(remove, &DismissButton::clicked, &notifications, [row, &notifications, record] {
        Confirmation::ask(row, QStringLiteral("deleteConfirmation"),
            L10n::text(QStringLiteral("Delete this notification?")), record.message,
            L10n::text(QStringLiteral("Delete")),
            [&notifications, record] { notifications.deleteNotification(record); });
    });
    layout->addWidget(remove, 0, Qt::AlignTop);
    // A notification deleted hands the keyboard to its neighbour's delete button, which asks before it acts.
    ModelRowsView::setRestingControl(row, remove);
    return row;
}

} // namespace

NotificationsPage::NotificationsPage(NotificationsViewModel& notifications, QWidget* parent)
    : QWidget(parent)
    , m_notifications(notifications)
{
    setObjectName(QStringLiteral("notificationsPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    auto* back = new QPushButton(L10n::text(QStringLiteral("Settings")), this);
    back->setObjectName(QStringLiteral("backButton"));
    // Not "Settings", the bottom bar's button of that name.
    back->setAccessibleName(L10n::text(QStringLiteral("Back to settings")));
    back->setFlat(true);
    back->setFont(Theme::font(11));
    back->setIcon(QIcon(QPixmap::fromImage(Symbol::image(QStringLiteral("chevron.left"), Theme::accent(), 28))));
    back->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(Theme::accent().name()));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, &NotificationsPage::backRequested);
    ViewParts::pressOnBackKeys(this, back);
    header->addWidget(back);
    header->addStretch(1);
    header->addWidget(ViewParts::pageTitle(L10n::text(QStringLiteral("Notifications")), this, QStringLiteral("title")));
    header->addStretch(1);
    m_clearAll = new QPushButton(L10n::text(QStringLiteral("Clear all")), this);
    m_clearAll->setObjectName(QStringLiteral("clearAllButton"));
    m_clearAll->setFont(Theme::font(10));
    connect(m_clearAll, &QPushButton::clicked, this, &NotificationsPage::confirmClear);
    header->addWidget(m_clearAll);
    page->addLayout(header);
    page->addWidget(ViewParts::divider(this));

    auto* body = new QWidget(this);
    m_body = new QStackedLayout(body);
    page->addWidget(body, 1);

    m_empty = new QWidget(body);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(30, 30, 30, 30);
    empty->setSpacing(8);
    empty->addStretch(1);
    empty->addWidget(
        new SymbolView(QStringLiteral("bell.slash"), Theme::textTertiary(), 24, m_empty), 0, Qt::AlignHCenter);
    empty->addWidget(ViewParts::text(L10n::text(QStringLiteral("Nothing to show")), 12, Theme::textPrimary(), m_empty,
                         QStringLiteral("emptyTitle"), QFont::Medium),
        0, Qt::AlignHCenter);
    QLabel* explanation = ViewParts::paragraph(L10n::text(QStringLiteral("Connection events, certificate updates and "
                                                                         "security detections appear here.")),
        10, Theme::textSecondary(), m_empty, QStringLiteral("emptyText"));
    explanation->setAlignment(Qt::AlignHCenter);
    empty->addWidget(explanation);
    empty->addStretch(1);
    m_body->addWidget(m_empty);

    NotificationListModel& records = m_notifications.notificationList();
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    m_rows = new ModelRowsView(
        records,
        [this, &records](int row, QWidget* parent) { return makeRow(records.rowAt(row), m_notifications, parent); },
        rows, rowBatch);
    m_rows->column()->setSpacing(6);
    column->addWidget(m_rows);
    column->addStretch(1);
    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("notificationList"));
    scroll->setWidget(rows);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area fills its content's background; the shell's shows through instead.
    rows->setAutoFillBackground(false);
    m_list = scroll;
    m_body->addWidget(m_list);
    // Rows are built as the list is scrolled towards its end: a hundred at once would hold the window.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, scroll, &records](int value) {
        const QScrollBar* bar = scroll->verticalScrollBar();
        if (m_rows->shownRows() < records.rowCount() && value >= bar->maximum() - bar->pageStep())
            m_rows->setLimit(m_rows->shownRows() + rowBatch);
    });
    connect(&m_notifications, &NotificationsViewModel::notificationsChanged, this, &NotificationsPage::refresh);
    refresh();
}

bool NotificationsPage::showsEmptyState() const
{
    return m_body->currentWidget() == m_empty;
}

void NotificationsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_notifications.setUnreadNotifications(0);
    m_notifications.setLatestNotification(std::nullopt);
}

void NotificationsPage::confirmClear()
{
    Confirmation::ask(this, QStringLiteral("clearAllConfirmation"),
        L10n::text(QStringLiteral("Clear all notifications?")),
        L10n::text(QStringLiteral("Every recorded notification is deleted. This cannot be undone.")),
        L10n::text(QStringLiteral("Clear all")), [this] { m_notifications.clearNotifications(); });
}

void NotificationsPage::refresh()
{
    const bool empty = m_notifications.notifications().isEmpty();
    // The last one gone, the keyboard stays on the page's list place: a control it was on that hides or stops
    // would hand it on along the window's chain.
    const QWidget* focused = window()->focusWidget();
    if (empty && focused != nullptr && (focused == m_clearAll || m_list->isAncestorOf(focused)))
        m_empty->setFocus(Qt::OtherFocusReason);
    m_clearAll->setEnabled(!empty);
    m_body->setCurrentWidget(empty ? m_empty : m_list);
}

} // namespace zarvo
