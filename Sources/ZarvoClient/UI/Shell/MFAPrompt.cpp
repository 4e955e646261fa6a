#include "ZarvoClient/UI/Shell/MFAPrompt.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Shell/OneTimeCode.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvo {

MFAPrompt::MFAPrompt(const QString& profileDisplayName, bool showsSetupLink, QWidget* parent)
    : SheetFrame(320, 20, 16, parent)
    , m_field(new QLineEdit(this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
    , m_connect(new QPushButton(tr("Connect"), this))
{
    QVBoxLayout* column = this->column();
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    QLabel* title = ViewParts::wrappedText(tr("Two-factor authentication"), Theme::font(13, QFont::DemiBold),
        Theme::textPrimary(), this, QStringLiteral("title"));
    QLabel* prompt = ViewParts::paragraph(tr("Enter the current code for %1.").arg(profileDisplayName), Theme::font(12),
        Theme::textSecondary(), this, QStringLiteral("prompt"));
    heading->addWidget(title);
    heading->addWidget(prompt);
    column->addLayout(heading);
    connect(this, &SheetFrame::escapePressed, this, &MFAPrompt::cancelled);

    m_field->setPlaceholderText(QStringLiteral("000000"));
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFont(Theme::monospaced(22));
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
    SheetFrame::showEvent(event);
    m_field->setFocus();
}
} // namespace zarvo
