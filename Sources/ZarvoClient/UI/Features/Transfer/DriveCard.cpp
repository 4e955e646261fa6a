#include "ZarvoClient/UI/Features/Transfer/DriveCard.h"

#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Transfer/DriveTexts.h"
#include "ZarvoClient/UI/Features/Transfer/FilesPageModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

DriveCard::DriveCard(FilesPageModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("driveCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto* open = new QPushButton(this);
    open->setObjectName(QStringLiteral("openCompanyDrive"));
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    auto* row = new QHBoxLayout(open);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolView(QStringLiteral("externaldrive.connected.to.line.below"), Theme::accent(), 11, open));
    m_caption = new QLabel(open);
    m_caption->setObjectName(QStringLiteral("driveCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(Theme::font(12, QFont::Medium));
    m_caption->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::accent().name(QColor::HexArgb)));
    row->addWidget(m_caption);
    auto* spinner = new QProgressBar(open);
    spinner->setObjectName(QStringLiteral("driveOpening"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(30, 4);
    m_spinner = spinner;
    row->addWidget(spinner);
    row->addStretch(1);
    open->setMinimumHeight(row->sizeHint().height());
    m_open = open;
    connect(open, &QPushButton::clicked, this, [this] { m_model.openCompanyDrive(); });
    column->addWidget(open);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("driveStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(Theme::font(9));
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::textTertiary().name(QColor::HexArgb)));
    column->addWidget(m_status);
    m_usage = new QProgressBar(this);
    m_usage->setObjectName(QStringLiteral("driveUsage"));
    m_usage->setRange(0, 1000);
    m_usage->setTextVisible(false);
    m_usage->setFixedHeight(6);
    m_usage->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                          "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                               .arg(Theme::separator().name(QColor::HexArgb), Theme::accent().name(QColor::HexArgb)));
    column->addWidget(m_usage);
    refresh();
}

void DriveCard::refresh()
{
    m_caption->setText(DriveTexts::label(m_model.drive()));
    m_spinner->setVisible(m_model.isOpeningDrive());
    m_open->setEnabled(!m_model.isOpeningDrive() && m_model.isConnected());
    const auto& drive = m_model.drive();
    const bool hasUsage = drive && drive->totalGB > 0;
    m_usage->setVisible(hasUsage);
    m_status->setVisible(!hasUsage);
    if (hasUsage)
        m_usage->setValue(int(std::min(drive->usedGB / drive->totalGB, 1.0) * 1000));
    else
        m_status->setText(m_model.isLoading()
                ? QStringLiteral("Reading drive details…")
                : QStringLiteral("Drive details unavailable — the storage server did not answer."));
}

void DriveCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::surface());
    painter.drawRoundedRect(rect(), 8, 8);
}

} // namespace zarvo
