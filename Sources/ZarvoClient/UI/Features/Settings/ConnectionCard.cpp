#include "ZarvoClient/UI/Features/Settings/ConnectionCard.h"

#include "ZarvoClient/Core/ConnectError.h"
#include "ZarvoClient/UI/Components/Confirmation.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionViewModel.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "ZarvoClient/UI/Features/Settings/SettingsParts.h"
#include "ZarvoClient/UI/Features/Settings/SettingsServices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvo {

using SettingsParts::note;

namespace {

// The configuration is gone by then; only the service's switch-off failed.
QString serviceRemovalFailure(const TunnelServiceInstallError& error)
{
    if (error.code == TunnelServiceInstallError::Code::needsUserApproval)
        return QStringLiteral("The VPN configuration was removed, but the tunnel service is still on: switching it "
                              "off needs an administrator's approval. Choose Remove VPN configuration again and "
                              "approve it when your system asks, or ask your administrator.");
    return QStringLiteral("The VPN configuration was removed, but the tunnel service could not be switched off (")
        + error.reason + QStringLiteral("). Try again, or ask your administrator to switch it off.");
}

} // namespace

ConnectionCard::ConnectionCard(
    ConnectionViewModel& connection, SettingsPageState& state, TunnelRepair& tunnel, QWidget* parent)
    : QWidget(parent)
    , m_connection(connection)
    , m_state(state)
    , m_tunnel(tunnel)
    , m_card(new ExpandableCard(QStringLiteral("Connection"), QStringLiteral("OpenVPN tunnel service"),
          QStringLiteral("network"), false, this))
{
    setObjectName(QStringLiteral("connectionCard"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_card);

    m_card->addContent(ViewParts::text(QStringLiteral("Tunnel back-end"), 10, Theme::textSecondary(), this,
        QStringLiteral("backEndTitle"), QFont::Medium));
    auto* backEnd = new QWidget(this);
    backEnd->setObjectName(QStringLiteral("backEndRow"));
    backEnd->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(backEnd);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The tick only once the service answers: a mark for something missing would contradict the connect error.
    m_serviceMark = new QWidget(backEnd);
    m_serviceMark->setFixedWidth(18);
    new QHBoxLayout(m_serviceMark);
    m_serviceMark->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_serviceMark, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(ViewParts::text(
        QStringLiteral("Zarvo OpenVPN (tun)"), 11, Theme::textPrimary(), backEnd, QStringLiteral("backEndName")));
    m_serviceState = ViewParts::wrappedText(QStringLiteral("Managed by the Zarvo tunnel service"), 9,
        Theme::textTertiary(), backEnd, QStringLiteral("backEndManager"));
    names->addWidget(m_serviceState);
    row->addLayout(names, 1);
    m_card->addContent(backEnd);
    m_tunnel.checkService([self = QPointer(this)](bool running) {
        if (self)
            self->showService(running);
    });
    m_card->addContent(note(QStringLiteral("Zarvo OpenVPN carries every VPN connection through the system's tunnel "
                                           "service."),
        9, Theme::textSecondary(), QStringLiteral("backEndExplanation"), this));

    m_disconnecting = ViewParts::text(
        QStringLiteral("Disconnecting…"), 9, Theme::warning(), this, QStringLiteral("disconnectingNote"));
    m_disconnecting->setVisible(connection.isDisconnecting());
    connect(&connection, &ConnectionViewModel::isDisconnectingChanged, m_disconnecting,
        [this] { m_disconnecting->setVisible(m_connection.isDisconnecting()); });
    m_card->addContent(m_disconnecting);
    m_card->addContent(SettingsParts::spacedDivider(this));

    QPushButton* force
        = ViewParts::miniButton(QStringLiteral("Force disconnect"), this, QStringLiteral("forceDisconnect"));
    connect(force, &QPushButton::clicked, this, &ConnectionCard::forceDisconnect);
    m_card->addContent(force);
    m_card->addContent(note(QStringLiteral("Use this if the client gets stuck connecting or disconnecting. It tears "
                                           "down every tunnel and resets DNS."),
        9, Theme::textSecondary(), QStringLiteral("forceDisconnectExplanation"), this));

    QPushButton* removal = ViewParts::miniButton(
        QStringLiteral("Remove VPN configuration"), this, QStringLiteral("removeVPNConfiguration"));
    connect(removal, &QPushButton::clicked, this, &ConnectionCard::confirmRemoval);
    m_card->addContent(removal);
    m_card->addContent(note(QStringLiteral("Deletes Zarvo's saved VPN configuration and switches the tunnel service "
                                           "off, with an administrator's approval. The app sets both up again the "
                                           "next time you connect."),
        9, Theme::textSecondary(), QStringLiteral("removalExplanation"), this));
}

void ConnectionCard::showService(bool running)
{
    ViewParts::clearLater(m_serviceMark->layout());
    auto* mark = new SymbolView(
        running ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"),
        running ? Theme::accent() : Theme::warning(), 11, m_serviceMark);
    mark->setObjectName(running ? QStringLiteral("serviceRunning") : QStringLiteral("serviceMissing"));
    m_serviceMark->layout()->addWidget(mark);
    m_serviceState->setText(running ? QStringLiteral("Managed by the Zarvo tunnel service")
                                    : ConnectError { ConnectError::Code::tunnelServiceMissing, {} }.description());
    QPalette colours = m_serviceState->palette();
    colours.setColor(QPalette::WindowText, running ? Theme::textTertiary() : Theme::warning());
    m_serviceState->setPalette(colours);
}

void ConnectionCard::forceDisconnect()
{
    m_connection.markDisconnectRequested();
    m_tunnel.forceDisconnect();
}

void ConnectionCard::confirmRemoval()
{
    if (m_confirmation)
        return;
    m_confirmation = Confirmation::ask(this, QStringLiteral("removalConfirmation"),
        QStringLiteral("Remove the Zarvo VPN configuration?"),
        QStringLiteral("This disconnects the tunnel, removes Zarvo's saved VPN configuration and switches the tunnel "
                       "service off for every user of this computer, which needs an administrator's approval. "
                       "Connecting again switches it back on, with an administrator's approval again."),
        QStringLiteral("Remove"), [this] { remove(); });
}

void ConnectionCard::remove()
{
    // The configuration goes only once the tunnel has stopped: removing it under a running tunnel would
    // leave that tunnel without anything to stop it by.
    m_connection.disconnectThen([card = QPointer(this)](bool stopped) {
        if (!card)
            return;
        if (!stopped) {
            card->m_state.show(QStringLiteral("The VPN did not finish disconnecting, so its configuration was kept. "
                                              "Try Force disconnect, then remove it again."),
                true);
            return;
        }
        card->m_tunnel.removeConfiguration([card](const std::expected<void, TunnelServiceInstallError>& result) {
            if (card && !result)
                card->m_state.show(serviceRemovalFailure(result.error()), true);
        });
    });
}

} // namespace zarvo
