#include "ZarvoClient/UI/Features/Transfer/RecipientList.h"

#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Transfer/FilesPageModel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

namespace zarvo {

namespace {

constexpr int recipientPadding = 8;
constexpr int recipientMarkSize = 12;
constexpr int recipientDot = 6;
constexpr int recipientSpacing = 6;

// One recipient: the selection mark, the name over the address, and the status dot.
class RecipientDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const int lines
            = QFontMetrics(Theme::font(11, QFont::Medium)).height() + 1 + QFontMetrics(Theme::monospaced(9)).height();
        return { option.rect.width(), lines + 2 * recipientPadding + recipientSpacing };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool reachable = index.data(RecipientListModel::reachableRole).toBool();
        const bool selected = index.data(RecipientListModel::selectedRole).toBool();
        // The gap to the next row is part of each row.
        const QRect area = option.rect.adjusted(0, 0, 0, -recipientSpacing);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (!reachable)
            painter->setOpacity(0.45);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::surface());
        painter->drawRoundedRect(area, 8, 8);

        const qreal ratio = painter->device()->devicePixelRatioF();
        const qreal side = Symbol::sideFor(recipientMarkSize);
        QImage mark = Symbol::image(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
            selected ? Theme::accent() : Theme::textTertiary(), int(std::ceil(side * ratio)));
        const QRectF markArea(area.left() + recipientPadding, area.center().y() - side / 2, side, side);
        if (!mark.isNull()) {
            mark.setDevicePixelRatio(ratio);
            painter->drawImage(markArea, mark);
        }

        const int textLeft = int(markArea.right()) + recipientPadding;
        const int textWidth = area.right() - recipientPadding - recipientDot - recipientPadding - textLeft;
        const QFont nameFont = Theme::font(11, QFont::Medium);
        const QFont addressFont = Theme::monospaced(9);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics addressMetrics(addressFont);
        const QRect nameArea(textLeft, area.top() + recipientPadding, textWidth, nameMetrics.height());
        const QRect addressArea(textLeft, nameArea.bottom() + 2, textWidth, addressMetrics.height());
        painter->setFont(nameFont);
        painter->setPen(Theme::textPrimary());
        painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
        painter->setFont(addressFont);
        painter->setPen(Theme::textTertiary());
        painter->drawText(addressArea, Qt::AlignLeft | Qt::AlignVCenter,
            addressMetrics.elidedText(
                index.data(RecipientListModel::addressRole).toString(), Qt::ElideRight, textWidth));

        if (reachable) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(
                index.data(RecipientListModel::qkdReadyRole).toBool() ? Theme::accent() : Theme::success());
            painter->drawEllipse(QRectF(area.right() - recipientPadding - recipientDot,
                area.center().y() - recipientDot / 2.0, recipientDot, recipientDot));
        }
        painter->restore();
    }
};

QLabel* centredText(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name)
{
    QLabel* label = ViewParts::text(content, size, colour, parent, name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

RecipientList::RecipientList(FilesPageModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("recipientList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(ViewParts::text(
        QStringLiteral("Send to"), 11, Theme::textPrimary(), this, QStringLiteral("recipientsTitle"), QFont::Medium));
    header->addStretch(1);
    auto* spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("recipientsLoading"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 4);
    m_spinner = spinner;
    header->addWidget(spinner);
    column->addLayout(header);

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("recipientRows"));
    m_list->setModel(&m_model.recipients());
    m_list->setItemDelegate(new RecipientDelegate(m_list));
    m_list->setSpacing(0);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(true);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.flags().testFlag(Qt::ItemIsEnabled))
            m_model.toggleRecipient(index.data(RecipientListModel::commonnameRole).toString());
    });
    column->addWidget(m_list);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("recipientsEmpty"));
    m_empty->setMinimumHeight(90);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 12, 0, 12);
    empty->setSpacing(4);
    empty->addWidget(
        new SymbolView(QStringLiteral("person.2.slash"), Theme::textTertiary(), 18, m_empty), 0, Qt::AlignHCenter);
    m_emptyTitle = centredText(QString(), 11, Theme::textSecondary(), m_empty, QStringLiteral("recipientsEmptyTitle"));
    m_emptyHint = centredText(QStringLiteral("Users appear here when the gateway reports them online."), 9,
        Theme::textTertiary(), m_empty, QStringLiteral("recipientsEmptyHint"));
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyHint);
    column->addWidget(m_empty);
    refresh();
}

void RecipientList::refresh()
{
    m_spinner->setVisible(m_model.isLoading());
    const int rows = m_list->model()->rowCount();
    m_list->setVisible(rows > 0);
    m_empty->setVisible(rows == 0);
    if (rows == 0) {
        m_emptyTitle->setText(m_model.isLoading() ? QStringLiteral("Looking for users…")
                : m_model.sendMode() == SendMode::direct
                ? QStringLiteral("No other Zarvo users are online right now.")
                : QStringLiteral("No recipients available on the company drive."));
        m_emptyHint->setVisible(!m_model.isLoading());
        return;
    }
    // The page scrolls, not the list: it is as tall as its rows.
    const int rowHeight = m_list->sizeHintForRow(0);
    m_list->setFixedHeight(rows * rowHeight - recipientSpacing);
}

} // namespace zarvo
