#include "ZarvoClient/UI/Pages/Share/RecipientList.h"

#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/Transfer/ElidedText.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Pages/Share/FilesPageModel.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace zarvo {

namespace {

// One recipient: the selection mark, the name over the address, and the status dot.
class RecipientRow final : public QAbstractButton
{
public:
    RecipientRow(const TransferPeer& peer, bool selected, QWidget* parent)
        : QAbstractButton(parent)
        , m_peer(peer)
        , m_selected(selected)
    {
        setObjectName(QStringLiteral("recipientRow"));
        setProperty("commonname", peer.commonname);
        setEnabled(peer.isReachable);
        setCursor(peer.isReachable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (peer.qkdReady && peer.isReachable)
            setToolTip(QStringLiteral("QKD Connected"));
        else if (peer.isReachable)
            setToolTip(QStringLiteral("Connected"));
        if (!peer.isReachable) {
            auto* dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(0.45);
            setGraphicsEffect(dim);
        }
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        row->addWidget(new SymbolView(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
            selected ? Theme::accent() : Theme::textTertiary(), 12, this));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new ElidedText(
            peer.displayName(), Theme::font(11, QFont::Medium), Theme::textPrimary(), Qt::ElideRight, this);
        name->setObjectName(QStringLiteral("recipientName"));
        auto* address = new ElidedText(peer.address, Theme::monospaced(9), Theme::textTertiary(), Qt::ElideRight, this);
        address->setObjectName(QStringLiteral("recipientAddress"));
        texts->addWidget(name);
        texts->addWidget(address);
        row->addLayout(texts, 1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

    // The dot's colour; none for an unreachable peer.
    std::optional<QColor> dotColour() const
    {
        if (!m_peer.isReachable)
            return std::nullopt;
        return m_peer.qkdReady ? Theme::accent() : Theme::success();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::surface());
        painter.drawRoundedRect(rect(), 8, 8);
        if (const auto colour = dotColour()) {
            painter.setBrush(*colour);
            painter.drawEllipse(QRectF(width() - 8 - 6, (height() - 6) / 2.0, 6, 6));
        }
    }

private:
    TransferPeer m_peer;
    bool m_selected;
};

QLabel* text(const QString& content, const QFont& font, const QColor& colour, const QString& objectName)
{
    auto* label = new QLabel(content);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ViewParts::css(colour)));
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
    auto* title = new QLabel(QStringLiteral("Send to"), this);
    title->setFont(Theme::font(11, QFont::Medium));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(ViewParts::css(Theme::textPrimary())));
    header->addWidget(title);
    header->addStretch(1);
    auto* spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("recipientsLoading"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 4);
    m_spinner = spinner;
    header->addWidget(spinner);
    column->addLayout(header);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    column->addLayout(m_rows);
    refresh();
}

void RecipientList::refresh()
{
    // Later, not now: a row may be the sender of the click that led here.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_spinner->setVisible(m_model.isLoading());
    const QList<TransferPeer> rows = m_model.recipientRows();
    if (rows.isEmpty()) {
        auto* empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("recipientsEmpty"));
        empty->setMinimumHeight(90);
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(0, 12, 0, 12);
        column->setSpacing(4);
        column->addWidget(
            new SymbolView(QStringLiteral("person.2.slash"), Theme::textTertiary(), 18, empty), 0, Qt::AlignHCenter);
        const QString title = m_model.isLoading()    ? QStringLiteral("Looking for users…")
            : m_model.sendMode() == SendMode::direct ? QStringLiteral("No other Zarvo users are online right now.")
                                                     : QStringLiteral("No recipients available on the company drive.");
        column->addWidget(text(title, Theme::font(11), Theme::textSecondary(), QStringLiteral("recipientsEmptyTitle")));
        if (!m_model.isLoading())
            column->addWidget(text(QStringLiteral("Users appear here when the gateway reports them online."),
                Theme::font(9), Theme::textTertiary(), QStringLiteral("recipientsEmptyHint")));
        m_rows->addWidget(empty);
        return;
    }
    for (const TransferPeer& peer : rows) {
        auto* row = new RecipientRow(peer, m_model.selectedPeers().contains(peer.commonname), this);
        connect(row, &QAbstractButton::clicked, this,
            [this, commonname = peer.commonname] { m_model.toggleRecipient(commonname); });
        m_rows->addWidget(row);
    }
}

} // namespace zarvo
