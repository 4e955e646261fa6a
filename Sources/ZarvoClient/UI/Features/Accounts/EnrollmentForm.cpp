#include "ZarvoClient/UI/Features/Accounts/EnrollmentForm.h"

#include "ZarvoClient/Core/L10n.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/SpokenMessage.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Accounts/AccountsViewModel.h"
#include "ZarvoClient/UI/Features/Accounts/EnrollmentRules.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvo {

namespace {

const QString submittingText = QStringLiteral("…");

Banner* errorBanner(const QString& text, QWidget* parent, const QString& name)
{
    auto* banner = new Banner(Banner::Kind::error, text, {}, parent);
    banner->setObjectName(name);
    return banner;
}

// Scrolls the area the widget lies in so all of it, with the room its focus ring takes, is in sight, once the
// layout has made room for it.
void scrollIntoView(QWidget* widget)
{
    QMetaObject::invokeMethod(
        widget,
        [widget] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (QWidget* above = widget->parentWidget(); above != nullptr; above = above->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(above)) {
                    area->ensureWidgetVisible(widget, 0, 8);
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

} // namespace

EnrollmentForm::EnrollmentForm(AccountsViewModel& accounts, QWidget* parent)
    : QWidget(parent)
    , m_accounts(accounts)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(ViewParts::text(L10n::text(QStringLiteral("Register this computer")), 15, Theme::textPrimary(),
        this, QStringLiteral("formTitle"), QFont::DemiBold));
    QLabel* explanation = ViewParts::paragraph(
        L10n::text(QStringLiteral("Your administrator gives you a company name and an enrollment token. This "
                                  "computer generates its own post-quantum keys — the private half never leaves the "
                                  "device.")),
        11, Theme::textSecondary(), this, QStringLiteral("formExplanation"));
    column->addWidget(explanation);
    m_libraryBannerSlot = new QVBoxLayout;
    m_libraryBannerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_libraryBannerSlot);

    m_email = addField(*column, L10n::text(QStringLiteral("Work email")), QStringLiteral("jane.doe@example.com"),
        QStringLiteral("emailField"));
    m_companyName = addField(
        *column, L10n::text(QStringLiteral("Company")), QStringLiteral("acme"), QStringLiteral("companyField"));
    m_enrollmentToken = addField(*column, L10n::text(QStringLiteral("Enrollment token")),
        L10n::text(QStringLiteral("from your administrator")), QStringLiteral("tokenField"));
    m_enrollmentToken->setEchoMode(QLineEdit::Password);

    m_errorSlot = new QVBoxLayout;
    m_errorSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_errorSlot);

    auto* buttons = new QHBoxLayout;
    m_back = new QPushButton(L10n::text(QStringLiteral("Back")), this);
    m_back->setObjectName(QStringLiteral("backButton"));
    connect(m_back, &QPushButton::clicked, this, [this] {
        setError(std::nullopt);
        emit backRequested();
    });
    ViewParts::pressOnBackKeys(this, m_back);
    buttons->addWidget(m_back);
    buttons->addStretch(1);
    m_register = new QPushButton(L10n::text(QStringLiteral("Register")), this);
    m_register->setObjectName(QStringLiteral("registerButton"));
    m_register->setDefault(false);
    m_register->setAutoDefault(false);
    m_register->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px; "
                       "padding: 4px 14px; } QPushButton:disabled { background: %3; color: %4; }")
            .arg(Theme::accent().name(), Theme::background().name(), Theme::surfaceRaised().name(QColor::HexArgb),
                Theme::textTertiary().name(QColor::HexArgb)));
    connect(m_register, &QPushButton::clicked, this, &EnrollmentForm::submit);
    buttons->addWidget(m_register);
    column->addLayout(buttons);
    column->addStretch(1);

    for (QLineEdit* field : { m_email, m_companyName, m_enrollmentToken })
        connect(field, &QLineEdit::textChanged, this, &EnrollmentForm::refresh);
    connect(&m_accounts, &AccountsViewModel::libOQSChanged, this, &EnrollmentForm::refresh);
    connect(&m_accounts, &AccountsViewModel::accountsChanged, this, &EnrollmentForm::refresh);
    refresh();
}

QLineEdit* EnrollmentForm::addField(
    QVBoxLayout& column, const QString& label, const QString& prompt, const QString& name)
{
    auto* field = new QVBoxLayout;
    field->setSpacing(4);
    QLabel* caption
        = ViewParts::text(label, 10, Theme::textSecondary(), this, name + QStringLiteral("Label"), QFont::Medium);
    field->addWidget(caption);
    auto* input = new QLineEdit(this);
    input->setObjectName(name);
    input->setPlaceholderText(prompt);
    input->setFont(Theme::font(12));
    // A screen reader reads the label, not the placeholder, as the field's name.
    caption->setBuddy(input);
    input->setAccessibleName(label);
    input->setAccessibleDescription(prompt);
    // Return registers once every field is filled, else moves on to the next field.
    connect(input, &QLineEdit::returnPressed, this, [this] {
        if (canSubmit())
            submit();
        else
            focusFirstField();
    });
    field->addWidget(input);
    column.addLayout(field);
    return input;
}

void EnrollmentForm::focusFirstField()
{
    for (QLineEdit* field : { m_email, m_companyName, m_enrollmentToken })
        if (field->text().trimmed().isEmpty()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    m_email->setFocus(Qt::OtherFocusReason);
}

bool EnrollmentForm::canSubmit() const
{
    return EnrollmentRules::canSubmit({ m_email->text(), m_companyName->text(), m_enrollmentToken->text(),
        m_isSubmitting, m_accounts.libOQSAvailable() });
}

void EnrollmentForm::clearError()
{
    setError(std::nullopt);
}

void EnrollmentForm::submit()
{
    if (!canSubmit())
        return;
    const EnrollmentRules::Submission values = EnrollmentRules::submission(
        { m_email->text(), m_companyName->text(), m_enrollmentToken->text(), false, true });
    setSubmitting(true);
    setError(std::nullopt);
    // The enrolment runs on the model's worker; the form may be gone when it answers.
    m_accounts.enrollAccount(values.email, values.enrollmentToken, values.companyName,
        [self = QPointer(this)](const std::expected<EnrollmentResult, EnrollmentFailure>& result) {
            if (!self)
                return;
            if (!result) {
                self->setError(result.error());
                self->setSubmitting(false);
                // The next key starts from what went wrong, which a screen reader has just read out.
                SpokenMessage::announceAndFocus(self->m_errorBanner->message());
                scrollIntoView(self->m_errorBanner);
                return;
            }
            self->m_enrollmentToken->clear();
            self->m_accounts.reload([self] {
                if (!self)
                    return;
                self->setSubmitting(false);
                emit self->enrolled();
            });
        });
}

void EnrollmentForm::setError(const std::optional<EnrollmentFailure>& error)
{
    if (m_error == error)
        return;
    m_error = error;
    ViewParts::clearLater(m_errorSlot);
    m_errorBanner = nullptr;
    if (!error)
        return;
    m_errorBanner = errorBanner(error->description(), this, QStringLiteral("errorBanner"));
    m_errorSlot->addWidget(m_errorBanner);
    // A stop of the Tab order, read before the buttons it explains.
    SpokenMessage::makeTabStop(m_errorBanner->message());
    setTabOrder(m_enrollmentToken, m_errorBanner->message());
}

void EnrollmentForm::setSubmitting(bool submitting)
{
    m_isSubmitting = submitting;
    refresh();
}

void EnrollmentForm::refresh()
{
    m_back->setVisible(!m_accounts.accounts().isEmpty());
    m_register->setText(m_isSubmitting ? submittingText : L10n::text(QStringLiteral("Register")));
    // The button keeps its name while it works; a screen reader hears that it works in the description.
    m_register->setAccessibleName(L10n::text(QStringLiteral("Register")));
    m_register->setAccessibleDescription(m_isSubmitting ? L10n::text(QStringLiteral("Registering…")) : QString());
    m_register->setEnabled(canSubmit());
    const std::optional<QString> diagnostics
        = m_accounts.libOQSAvailable() ? std::nullopt : std::optional(m_accounts.libOQSDiagnostics());
    if (diagnostics == m_shownDiagnostics)
        return;
    m_shownDiagnostics = diagnostics;
    ViewParts::clearLater(m_libraryBannerSlot);
    if (diagnostics)
        m_libraryBannerSlot->addWidget(errorBanner(*diagnostics, this, QStringLiteral("libraryBanner")));
}

} // namespace zarvo
