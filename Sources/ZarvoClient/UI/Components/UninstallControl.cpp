#include "ZarvoClient/UI/Components/UninstallControl.h"

#include "ZarvoClient/Core/L10n.h"
#include "ZarvoClient/UI/Components/Confirmation.h"
#include "ZarvoClient/UI/Components/SpokenMessage.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvo {

namespace {

const QString idleTitle = QStringLiteral("Uninstall Zarvo…");
const QString removingTitle = QStringLiteral("Removing…");

} // namespace

UninstallControl::UninstallControl(Placement placement, UninstallActions actions, QWidget* parent)
    : QWidget(parent)
    , m_placement(placement)
    , m_actions(std::move(actions))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    if (m_placement == Placement::banner) {
        layout->setContentsMargins(24, 12, 24, 12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QLabel* note = ViewParts::paragraph(
            L10n::text(
                QStringLiteral("Removing Zarvo from this computer deletes the background service and the "
                               "endpoint security agent as well. Removing the zarvo-client package by hand does not.")),
            Theme::font(9), Theme::textTertiary(), this, QStringLiteral("uninstallNote"));
        note->setAlignment(Qt::AlignHCenter);
        layout->addWidget(note);
    } else {
        layout->setContentsMargins(0, 0, 0, 0);
    }

    m_button = new QPushButton(L10n::text(idleTitle), this);
    m_button->setObjectName(QStringLiteral("uninstallButton"));
    m_button->setFont(Theme::font(11));
    QPalette palette = m_button->palette();
    palette.setColor(QPalette::ButtonText, Theme::danger());
    m_button->setPalette(palette);
    connect(m_button, &QPushButton::clicked, this, &UninstallControl::confirm);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);

    m_problemText
        = ViewParts::paragraph({}, Theme::font(9), Theme::danger(), this, QStringLiteral("uninstallProblems"));
    m_problemText->setAlignment(
        m_placement == Placement::banner ? Qt::AlignHCenter : Qt::AlignLeading | Qt::AlignVCenter);
    m_problemText->hide();
    SpokenMessage::mark(m_problemText);
    layout->addWidget(m_problemText);
}

QString UninstallControl::confirmationMessage()
{
    return L10n::text(QStringLiteral(
               "Both options disconnect the VPN, remove the endpoint security agent — so it stops reporting to your "
               "administrator — and remove Zarvo Client from this computer."))
        + QStringLiteral("\n\n")
        + L10n::text(QStringLiteral("Your system asks for an administrator's password part-way through; the VPN "
                                    "service and the background service are removed at once, and the window "
                                    "closes by itself when it finishes."))
        + QStringLiteral("\n\n")
        + L10n::text(QStringLiteral(
            "Remove everything also deletes this computer's enrolment, your network profiles and your vault, so "
            "re-enrolling needs a new token from your administrator. Keep my accounts leaves those in place; scan "
            "history and settings are cleared either way."));
}

void UninstallControl::confirm()
{
    if (m_confirmation)
        return;
    Confirmation::Question question;
    question.name = QStringLiteral("uninstallConfirmation");
    question.text = L10n::text(QStringLiteral("Remove Zarvo Client from this computer?"));
    question.detail = confirmationMessage();
    question.choices = {
        { L10n::text(QStringLiteral("Remove everything")), QStringLiteral("removeEverything"),
            [this] { run(UninstallScope::everything); } },
        { L10n::text(QStringLiteral("Remove, but keep my accounts")), QStringLiteral("removeKeepingAccounts"),
            [this] { run(UninstallScope::keepAccounts); }, QMessageBox::AcceptRole },
    };
    m_confirmation = Confirmation::ask(this, std::move(question));
    // Gone as soon as it is answered, not once the event loop deletes it.
    connect(m_confirmation, &QMessageBox::finished, this, [this] { m_confirmation = nullptr; });
}

void UninstallControl::run(UninstallScope scope)
{
    setRemoving(true);
    setProblems({});
    m_actions.tearDown(scope, [this, scope](UninstallOutcome outcome) {
        setProblems(outcome.problems);
        if (outcome.problems.isEmpty()) {
            const auto trashed = m_actions.trashAppAndQuit(scope);
            if (trashed)
                return; // the application is shutting down
            setProblems({ trashed.error().description() });
        }
        setRemoving(false);
    });
}

void UninstallControl::setRemoving(bool removing)
{
    m_isRemoving = removing;
    m_button->setText(L10n::text(removing ? removingTitle : idleTitle));
    m_button->setEnabled(!removing);
}

void UninstallControl::setProblems(const QStringList& problems)
{
    m_problems = problems;
    SpokenMessage::setText(m_problemText, problems.join(u' '));
    m_problemText->setVisible(!problems.isEmpty());
}

void UninstallControl::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (m_placement != Placement::banner)
        return;
    QPainter painter(this);
    Theme::fillInBands(painter, rect(), { Theme::surface() });
    painter.fillRect(QRect(0, 0, width(), 1), Theme::separator());
}

} // namespace zarvo
