#include "ZarvoClient/UI/Shell/MFAPrompt.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Shell/OneTimeCode.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvo {

namespace {

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* shown = new QLabel(text, parent);
    shown->setFont(font);
    shown->setWordWrap(true);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, colour);
    shown->setPalette(palette);
    return shown;
}

} // namespace

MFAPrompt::MFAPrompt(const QString& profileDisplayName, bool showsSetupLink, QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
    , m_connect(new QPushButton(tr("Connect"), this))
{
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(
        label(tr("Two-factor authentication"), Theme::font(13, QFont::DemiBold), Theme::textPrimary(), this));
    heading->addWidget(label(
        tr("Enter the current code for %1.").arg(profileDisplayName), Theme::font(12), Theme::textSecondary(), this));
    column->addLayout(heading);

    m_field->setPlaceholderText(QStringLiteral("000000"));
    m_field->setAlignment(Qt::AlignCenter);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(17);
    m_field->setFont(mono);
    // The field keeps only the code's digits, whatever is typed or pasted.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString kept = OneTimeCode::filter(text);
        if (kept != text)
            m_field->setText(kept);
        m_connect->setEnabled(OneTimeCode::isValid(kept));
    });
    connect(m_field, &QLineEdit::returnPressed, this, &MFAPrompt::submitIfValid);
    column->addWidget(m_field);

    if (showsSetupLink) {
        m_setup = new QPushButton(tr("Set up my authenticator"), this);
        m_setup->setFlat(true);
        m_setup->setFont(Theme::font(10));
        m_setup->setCursor(Qt::PointingHandCursor);
        m_setup->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; text-align: left; }")
                                   .arg(Theme::accent().name(QColor::HexArgb)));
        connect(m_setup, &QPushButton::clicked, this, &MFAPrompt::setupRequested);
        column->addWidget(m_setup, 0, Qt::AlignLeft);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_connect);
    m_connect->setDefault(true);
    m_connect->setEnabled(false);
    connect(m_cancel, &QPushButton::clicked, this, &MFAPrompt::cancelled);
    connect(m_connect, &QPushButton::clicked, this, &MFAPrompt::submitIfValid);
    column->addLayout(buttons);
}

QString MFAPrompt::code() const
{
    return m_field->text();
}

void MFAPrompt::submitIfValid()
{
    if (OneTimeCode::isValid(code()))
        emit submitted(code());
}

void MFAPrompt::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_field->setFocus();
}

void MFAPrompt::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MFAPrompt::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::surface());
}

} // namespace zarvo
