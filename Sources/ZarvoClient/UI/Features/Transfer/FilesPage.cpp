#include "ZarvoClient/UI/Features/Transfer/FilesPage.h"

#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Transfer/DriveCard.h"
#include "ZarvoClient/UI/Features/Transfer/FilesPageModel.h"
#include "ZarvoClient/UI/Features/Transfer/RecipientList.h"
#include "ZarvoClient/UI/Features/Transfer/SlidingToggle.h"
#include "ZarvoClient/UI/Features/Transfer/TransferFileDialog.h"
#include "ZarvoClient/UI/Features/Transfer/TransferLegend.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvo {

namespace {

// The chosen file (or the invitation to choose one) with its size, in a dashed frame.
class Composer final : public QAbstractButton
{
public:
    Composer(FilesPageModel& model, QWidget* parent)
        : QAbstractButton(parent)
        , m_model(model)
    {
        setObjectName(QStringLiteral("chooseFile"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(56);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::surface());
        painter.drawRoundedRect(area, 10, 10);
        QPen dashed(Theme::separator(), 1);
        dashed.setDashPattern({ 4, 3 });
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area, 10, 10);

        const std::optional<QString>& path = m_model.filePath();
        const qreal side = Symbol::sideFor(18);
        const qreal ratio = devicePixelRatioF();
        QImage icon = Symbol::image(
            path ? QStringLiteral("doc.fill") : QStringLiteral("doc.badge.plus"), Theme::accent(), int(side * ratio));
        icon.setDevicePixelRatio(ratio);
        painter.drawImage(QPointF(12, (height() - side) / 2), icon);

        const int textLeft = int(12 + side + 10);
        const int textWidth = width() - textLeft - 12;
        const QFont nameFont = Theme::font(12, QFont::Medium);
        const QFont sizeFont = Theme::font(10);
        const QFontMetrics nameMetrics(nameFont);
        const QString name = path ? QFileInfo(*path).fileName() : QStringLiteral("Choose a file");
        const std::optional<qint64> size = m_model.fileSize();
        const bool hasSize = path && size;
        const int lines = nameMetrics.height() + (hasSize ? 1 + QFontMetrics(sizeFont).height() : 0);
        int y = (height() - lines) / 2;
        painter.setFont(nameFont);
        painter.setPen(Theme::textPrimary());
        painter.drawText(QRect(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
            nameMetrics.elidedText(name, Qt::ElideMiddle, textWidth));
        if (hasSize) {
            y += nameMetrics.height() + 1;
            painter.setFont(sizeFont);
            painter.setPen(Theme::textSecondary());
            painter.drawText(
                QRect(textLeft, y, textWidth, QFontMetrics(sizeFont).height()), Qt::AlignLeft, Format::bytes(*size));
        }
    }

private:
    FilesPageModel& m_model;
};

} // namespace

FilesPage::FilesPage(FilesPageModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("filesPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("filesPageScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 28);
    column->setSpacing(12);

    column->addWidget(ViewParts::pageTitle(QStringLiteral("Share"), content, QStringLiteral("shareTitle")));

    m_controls = new QWidget(content);
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    m_sendMode
        = new SlidingToggle({ { rawValue(SendMode::drive), QStringLiteral("Drive"), std::nullopt, false },
                                { rawValue(SendMode::direct), QStringLiteral("Transfer"), std::nullopt, false } },
            rawValue(m_model.sendMode()), m_controls);
    m_sendMode->setObjectName(QStringLiteral("sendModeToggle"));
    connect(m_sendMode, &SlidingToggle::chosen, this, [this](const QString& id) {
        if (const auto mode = sendModeFromRawValue(id))
            m_model.setSendMode(*mode);
    });
    m_recipientTab = new SlidingToggle(
        { { rawValue(RecipientTab::users), QStringLiteral("Users"), QStringLiteral("person.2.fill"), false },
            { rawValue(RecipientTab::groups), QStringLiteral("Groups Locked"), QStringLiteral("folder.fill"),
                m_model.isLocked(RecipientTab::groups) } },
        rawValue(m_model.recipientTab()), m_controls);
    m_recipientTab->setObjectName(QStringLiteral("recipientTabToggle"));
    connect(m_recipientTab, &SlidingToggle::chosen, this, [this](const QString& id) {
        if (const auto tab = recipientTabFromRawValue(id))
            m_model.setRecipientTab(*tab);
    });
    auto* composer = new Composer(m_model, m_controls);
    connect(composer, &QAbstractButton::clicked, this, &FilesPage::chooseFile);
    m_composer = composer;
    m_legend = new TransferLegend(m_model.anyQKDReady(), m_controls);
    m_driveCard = new DriveCard(m_model, m_controls);
    m_recipients = new RecipientList(m_model, m_controls);
    for (QWidget* piece :
        std::initializer_list<QWidget*> { m_sendMode, m_recipientTab, m_composer, m_legend, m_driveCard, m_recipients })
        controls->addWidget(piece);
    column->addWidget(m_controls);

    m_offline = new Banner(Banner::Kind::info,
        QStringLiteral("Connect to the VPN to send files. Transfers travel inside the tunnel and never touch a public "
                       "relay."),
        {}, content);
    m_offline->setObjectName(QStringLiteral("offlineBanner"));
    column->addWidget(m_offline);
    m_errorSlot = new QVBoxLayout;
    column->addLayout(m_errorSlot);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    m_sendBar = new QWidget(this);
    m_sendBar->setObjectName(QStringLiteral("sendBar"));
    m_sendBar->setAutoFillBackground(true);
    QPalette palette = m_sendBar->palette();
    palette.setColor(QPalette::Window, Theme::surface());
    m_sendBar->setPalette(palette);
    auto* bar = new QHBoxLayout(m_sendBar);
    bar->setContentsMargins(16, 12, 16, 12);
    bar->setSpacing(8);
    m_send = new QPushButton(QStringLiteral("Send"), m_sendBar);
    m_send->setObjectName(QStringLiteral("sendFile"));
    m_send->setFont(Theme::font(12, QFont::DemiBold));
    m_send->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                       "padding: 6px; } QPushButton:disabled { background: %2; color: %3; }")
            .arg(Theme::accent().name(QColor::HexArgb), Theme::separator().name(QColor::HexArgb),
                Theme::textTertiary().name(QColor::HexArgb)));
    connect(m_send, &QPushButton::clicked, this, [this] { m_model.send(); });
    bar->addWidget(m_send);
    outer->addWidget(m_sendBar);

    connect(&m_model, &FilesPageModel::changed, this, &FilesPage::refresh);
    refresh();
}

void FilesPage::refresh()
{
    const bool connected = m_model.isConnected();
    m_controls->setVisible(connected);
    m_offline->setVisible(!connected);
    m_sendBar->setVisible(connected);
    m_sendMode->setSelection(rawValue(m_model.sendMode()));
    m_recipientTab->setSelection(rawValue(m_model.recipientTab()));
    const bool direct = m_model.sendMode() == SendMode::direct;
    m_legend->setVisible(direct);
    m_legend->setShowQKD(m_model.anyQKDReady());
    m_driveCard->setVisible(!direct);
    m_driveCard->refresh();
    m_recipients->refresh();
    m_composer->update();
    m_send->setEnabled(m_model.canSend());

    const std::optional<QString> error = m_model.error() ? std::optional(m_model.error()->description()) : std::nullopt;
    if (m_error && (!error || error != m_error->property("message").toString())) {
        m_error->hide();
        m_error->deleteLater();
        m_error = nullptr;
    }
    if (error && !m_error) {
        m_error = new Banner(Banner::Kind::error, *error, {}, m_errorSlot->parentWidget());
        m_error->setObjectName(QStringLiteral("errorBanner"));
        m_error->setProperty("message", *error);
        m_errorSlot->addWidget(m_error);
    }
}

void FilesPage::chooseFile()
{
    if (const std::optional<QString> path = TransferFileDialog::chooseFile(this))
        m_model.chooseFile(*path);
}

void FilesPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.setShown(true);
}

void FilesPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model.setShown(false);
}

} // namespace zarvo
