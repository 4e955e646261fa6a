#include "ZarvoClient/UI/Features/Settings/About/AboutCard.h"

#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/UI/Components/Confirmation.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/InlineFeedback.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/UninstallControl.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "ZarvoClient/UI/Features/Settings/SettingsParts.h"
#include "ZarvoFoundation/Files.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvo {

namespace {

using Kind = UpdateStatus::Kind;

InlineFeedback* feedbackLine(const QString& text, bool isError, QWidget* parent)
{
    auto* line = new InlineFeedback(text, isError, parent);
    line->setObjectName(QStringLiteral("updateFeedback"));
    line->setFadeDuration(0);
    return line;
}

} // namespace

AboutCard::AboutCard(SettingsPageState& page, AboutCardServices services, QWidget* parent)
    : QWidget(parent)
    , m_page(page)
    , m_services(std::move(services))
    , m_card(new ExpandableCard(QStringLiteral("About"), QStringLiteral("Version ") + AppConstants::appVersion(),
          QStringLiteral("info.circle"), m_services.updates.status().kind == Kind::available, this))
{
    setObjectName(QStringLiteral("aboutCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);

    QCheckBox* autoUpdate = SettingsParts::toggle(QStringLiteral("Check for updates automatically"),
        m_page.values.autoUpdate, QStringLiteral("autoUpdateSwitch"), this, 11);
    connect(autoUpdate, &QCheckBox::toggled, this, &AboutCard::setAutoUpdate);
    // Switched only once it shows what is stored.
    autoUpdate->setEnabled(false);
    m_page.whenLoaded(this, [this, autoUpdate] {
        SettingsParts::setQuietly(*autoUpdate, m_page.values.autoUpdate);
        autoUpdate->setEnabled(true);
    });
    m_card->addContent(autoUpdate);
    m_updates = SettingsParts::section(this, QStringLiteral("updateControls"), *m_card);
    m_card->addContent(SettingsParts::spacedDivider(this));
    m_capabilities = SettingsParts::section(this, QStringLiteral("capabilities"), *m_card);
    QPushButton* reveal = SettingsParts::button(
        QStringLiteral("Reveal data folder in the file manager"), this, QStringLiteral("revealData"));
    connect(reveal, &QPushButton::clicked, this, &AboutCard::revealDataFolder);
    m_card->addContent(reveal);
    m_card->addContent(SettingsParts::spacedDivider(this));
    m_card->addContent(SettingsParts::note(
        QStringLiteral("Removing the zarvo-client package by hand takes the app only. The endpoint security "
                       "agent and your data stay on this computer, and the agent keeps reporting to your "
                       "administrator. Use the button below instead."),
        9, Theme::textSecondary(), QStringLiteral("uninstallNote"), this));
    m_card->addContent(new UninstallControl(UninstallControl::Placement::settings, m_services.uninstall, this));

    connect(&m_services.updates, &UpdateSource::changed, this, [this] {
        rebuildUpdates();
        rebuildCapabilities();
    });
    rebuildUpdates();
    rebuildCapabilities();
}

void AboutCard::setAutoUpdate(bool on)
{
    m_page.values.autoUpdate = on;
    m_page.files().run(
        this,
        [on] {
            return Files::writeText(on ? QStringLiteral("True") : QStringLiteral("False"), AppPaths::autoUpdateFile());
        },
        [this](bool saved) {
            if (saved)
                m_page.show(QStringLiteral("Saved"));
            else
                m_page.show(QStringLiteral("The automatic-update setting could not be saved."), true);
        });
}

void AboutCard::confirmInstall()
{
    if (m_confirmation)
        return;
    const UpdateStatus status = m_services.updates.status();
    const std::optional<UpdateManifest> offered = m_services.updates.latest();
    const QString version = offered ? offered->version : status.version;
    const QString question = QStringLiteral("Update to Zarvo Client ") + version + QStringLiteral("?");
    // The version the dialog named, even when a newer one was found while it was open.
    Confirmation::Question asked;
    asked.name = QStringLiteral("updateConfirmation");
    asked.text = question;
    asked.title = question;
    asked.icon = QMessageBox::Question;
    asked.detail = QStringLiteral(
        "Zarvo will download and install the update, then close and reopen itself. An active VPN connection drops "
        "while the update installs and comes back when Zarvo reopens.\n\nYour computer may ask for your password. "
        "Your accounts and settings are kept.");
    asked.choices = { { QStringLiteral("Download and update"), QStringLiteral("downloadAndUpdate"),
        [this, offered] {
            if (offered)
                m_services.updates.install(*offered);
        },
        QMessageBox::AcceptRole } };
    asked.cancelLabel = QStringLiteral("Not now");
    asked.cancelName = QStringLiteral("notNow");
    m_confirmation = Confirmation::ask(this, std::move(asked));
    // Gone as soon as it is answered, not once the event loop deletes it.
    connect(m_confirmation, &QMessageBox::finished, this, [this] { m_confirmation = nullptr; });
}

void AboutCard::revealDataFolder()
{
    m_services.revealDataFolder([self = QPointer(this)](bool opened) {
        if (self && !opened)
            self->m_page.show(QStringLiteral("The data folder could not be shown."), true);
    });
}

void AboutCard::rebuildUpdates()
{
    const UpdateStatus status = m_services.updates.status();
    if (!m_check) {
        auto* row = new QWidget(this);
        auto* buttons = new QHBoxLayout(row);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(8);
        m_check
            = SettingsParts::button(QStringLiteral("Check for updates now"), row, QStringLiteral("checkForUpdates"));
        connect(m_check, &QPushButton::clicked, this, [this] { m_services.updates.checkForUpdates(); });
        buttons->addWidget(m_check, 0, Qt::AlignVCenter);
        m_installSlot = new QHBoxLayout;
        m_installSlot->setContentsMargins(0, 0, 0, 0);
        buttons->addLayout(m_installSlot);
        buttons->addStretch(1);
        m_updates->addWidget(row);
        m_updateLine = feedbackLine(QString(), false, this);
        m_updateLine->setWordWrap(true);
        // Takes the focus from a button that turns disabled, so a screen reader reads how the check went.
        m_updateLine->setFocusPolicy(Qt::ClickFocus);
        m_updates->addWidget(m_updateLine);
    }

    ViewParts::clearLater(m_installSlot);
    if (status.kind == Kind::available) {
        QPushButton* install = SettingsParts::button(
            status.mandatory ? QStringLiteral("Install (required)") : QStringLiteral("Install ") + status.version,
            m_check->parentWidget(), QStringLiteral("installUpdate"));
        install->setDefault(true);
        connect(install, &QPushButton::clicked, this, &AboutCard::confirmInstall);
        m_installSlot->addWidget(install, 0, Qt::AlignVCenter);
    }

    QString line;
    switch (status.kind) {
    case Kind::idle:
        break;
    case Kind::checking:
        line = QStringLiteral("Checking for updates…");
        break;
    case Kind::upToDate:
        line = QStringLiteral("Zarvo Client %1 is the newest version.").arg(AppConstants::appVersion());
        break;
    case Kind::available:
        line = QStringLiteral("Zarvo Client %1 is available.").arg(status.version);
        break;
    case Kind::downloading:
        line = QStringLiteral("Downloading the update…");
        break;
    case Kind::installing:
        line = QStringLiteral("Installing. Zarvo will close and reopen itself — this is expected.");
        break;
    case Kind::readyToRelaunch:
        line = QStringLiteral("Zarvo Client ") + status.version + QStringLiteral(" is installed. Reopening…");
        break;
    case Kind::failed:
        line = status.message;
        break;
    }
    m_updateLine->setFeedback(line, status.kind == Kind::failed);
    m_updateLine->setAccessibleName(line);
    m_updateLine->setVisible(!line.isEmpty());

    const bool busy = status.kind == Kind::checking || status.kind == Kind::downloading
        || status.kind == Kind::installing || status.kind == Kind::readyToRelaunch;
    if (busy && m_check->hasFocus())
        m_updateLine->setFocus(Qt::OtherFocusReason);
    m_check->setEnabled(!busy);
    if (!busy && m_updateLine->hasFocus())
        m_check->setFocus(Qt::OtherFocusReason);
}

void AboutCard::rebuildCapabilities()
{
    ViewParts::clearLater(m_capabilities);
    m_capabilities->addWidget(SettingsParts::labelValue(
        QStringLiteral("Version"), AppConstants::appVersion(), this, QStringLiteral("versionRow")));
    const bool postQuantum = m_services.postQuantumAvailable();
    m_capabilities->addWidget(SettingsParts::labelValue(QStringLiteral("Post-quantum library"),
        postQuantum ? QStringLiteral("Available") : QStringLiteral("Missing"), this, QStringLiteral("postQuantumRow")));
    if (!postQuantum)
        m_capabilities->addWidget(SettingsParts::note(m_services.postQuantumDiagnostics(), 9, Theme::textSecondary(),
            QStringLiteral("postQuantumDiagnostics"), this));

    auto* engine = new QWidget(this);
    engine->setObjectName(QStringLiteral("tunnelEngine"));
    auto* engineColumn = new QVBoxLayout(engine);
    engineColumn->setContentsMargins(0, 0, 0, 0);
    engineColumn->setSpacing(2);
    engineColumn->addWidget(ViewParts::text(QStringLiteral("Tunnel engine"), 10, Theme::textSecondary(), engine,
        QStringLiteral("tunnelEngineTitle"), QFont::Medium));
    const std::optional<OpenVPNCapability::Report> report = m_services.tunnelEngine();
    engineColumn->addWidget(SettingsParts::note(report ? report->summary() : QStringLiteral("Checking…"), 9,
        report && report->postQuantumGroups.isEmpty() ? Theme::warning() : Theme::textSecondary(),
        QStringLiteral("tunnelEngineSummary"), engine));
    m_capabilities->addWidget(engine);

    const std::optional<bool> signatureScanning = m_services.signatureScanning();
    const QString scanning = !signatureScanning ? QStringLiteral("Checking…")
        : *signatureScanning                    ? QStringLiteral("Available")
                                                : QStringLiteral("Missing");
    m_capabilities->addWidget(SettingsParts::labelValue(
        QStringLiteral("Signature scanning"), scanning, this, QStringLiteral("signatureScanningRow")));
}

} // namespace zarvo
