/*
 * Wires the features' view-models together and drives the start-up and the route. Start-up runs as
 * a chain of callbacks: bootstrap, the payload load, the reconciling of the connection, then the
 * wait for the tower and the network page; without an active account it ends early at the account
 * gate. Blocking reads run on the start-up queue and their results are applied on the GUI thread.
 * The view-models do not know each other's state, so signals connected in the constructor carry
 * accounts, connection and tower changes between them.
 */
#include "ZarvoClient/UI/Model/AppModel.h"

#include "ZarvoClient/Core/L10n.h"
#include "ZarvoFoundation/MainThread.h"
#include "ZarvoFoundation/OffMain.h"

namespace zarvo {

AppModel::AppModel(AppServices& services, QObject* parent)
    : AppModel(services, Timings {}, parent)
{
}

// Members are built in the order the class declares them, so the function given to m_identity
// names m_connection before that exists. It is only stored for later; calling it during
// construction would reach an unbuilt object. The same holds for the steps given to m_accounts,
// which use the whole model.
AppModel::AppModel(AppServices& services, Timings timings, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_language(L10n::currentLanguage())
    , m_session(services, m_connectionWork, timings)
    , m_identity(services, m_connectionWork,
          [this](std::function<void(bool)> done) { m_connection.stopForIdentityChange(std::move(done)); })
    , m_connection(services, m_connectionWork, m_identity, m_session)
    , m_tower(services, timings)
    , m_accounts(services,
          AccountsViewModel::Steps {
              .stopTunnel
              = [this](std::function<void(bool)> done) { m_connection.stopForIdentityChange(std::move(done)); },
              .reload = [this](std::function<void()> loaded) { loadStartupPayload(std::move(loaded)); },
              .enter = [this](std::function<void()> done) { enterApp(std::move(done)); },
              .showAccountGate = [this] { update(m_route, AppRoute::accounts(), &AppModel::routeChanged); },
          })
    , m_transfer(services.transferServices(), this)
    , m_assistant(services.assistantServices(), this)
    , m_remoteDesktop(services.remoteDesktopServices(), this)
    , m_protection(services.protection())
{
    // Subscribed in the body, when the view-models that events are handed to are built.
    m_subscription = EventBus::shared().subscribe([this](const AppEvent& event) { handle(event); });

    QObject::connect(&m_accounts, &AccountsViewModel::activeAccountChanged, this, &AppModel::forwardIdentity);
    QObject::connect(&m_accounts, &AccountsViewModel::selectedProfileChanged, this, &AppModel::forwardIdentity);
    QObject::connect(&m_accounts, &AccountsViewModel::isSwitchingAccountChanged, this,
        [this] { m_identity.setSwitchingAccount(m_accounts.isSwitchingAccount()); });
    QObject::connect(&m_connection, &ConnectionViewModel::oneTimeCodeNeeded, this,
        [this](const ProfileRecord& profile) { m_accounts.setMfaPromptProfile(profile); });
    // The refusal is shown as an account error too, because the account gate is where the identity
    // change was asked for.
    QObject::connect(&m_connection, &ConnectionViewModel::identityChangeRefused, this, [this](const QString& reason) {
        m_accounts.setAccountError(AccountError { AccountError::Code::tunnelStillStopping, reason });
    });
    // After a user disconnect the computer is not reconnected when it wakes.
    QObject::connect(&m_connection, &ConnectionViewModel::disconnectRequested, this, &AppModel::withdrawSleepIntent);
    QObject::connect(&m_connection, &ConnectionViewModel::connectionIssueDismissed, &m_notifications,
        &NotificationsViewModel::dismissLatestError);
    // The Share page asks the drive only while connected, for the active account and profile; the account
    // gate shows the connection while it switches or waits, and enrolment needs the post-quantum library.
    const auto forwardConnection = [this](ConnectionState state) {
        m_transfer.setConnectionState(state);
        m_accounts.setConnectionState(state);
    };
    QObject::connect(&m_connection, &ConnectionViewModel::connectionStateChanged, this, forwardConnection);
    QObject::connect(
        &m_tower, &TowerViewModel::isWaitingForTowerChanged, &m_accounts, &AccountsViewModel::setWaitingForTower);
    QObject::connect(&m_connection, &ConnectionViewModel::libOQSChanged, &m_accounts, &AccountsViewModel::setLibOQS);
    // A connected signal reports only later changes, so the values held now are passed on once by
    // hand. Without this the accounts and the Share page would keep their own defaults until the
    // first change.
    forwardConnection(m_connection.connectionState());
    m_accounts.setWaitingForTower(m_tower.isWaitingForTower());
    m_accounts.setLibOQS(m_connection.libOQSAvailable(), m_connection.libOQSDiagnostics());
    // The network page's header offers the two-factor setup the accounts show.
    QObject::connect(&m_accounts, &AccountsViewModel::needsTOTPSetupChanged, this,
        [this] { m_identity.setOffersTwoFactorSetup(m_accounts.needsTOTPSetup()); });
    QObject::connect(
        &m_identity, &IdentityViewModel::twoFactorSetupRequested, &m_accounts, &AccountsViewModel::showTOTPSetup);
}

AppModel::~AppModel() = default;

// Runs when either the active account or the selected profile changes and passes both each time,
// so a receiver gets them as one pair. Without a selected profile the transfer side gets an empty
// optional rather than a record with empty names.
void AppModel::forwardIdentity()
{
    m_identity.setIdentity(m_accounts.activeAccount(), m_accounts.selectedProfile());
    const std::optional<ProfileRecord>& profile = m_accounts.selectedProfile();
    m_transfer.setIdentity(m_accounts.activeAccount(),
        profile ? std::optional(DriveTexts::SelectedProfile { profile->name, profile->profile }) : std::nullopt);
}

void AppModel::setRoute(const AppRoute& value)
{
    // Only routes of kind app are checked; the boot and account routes pass as given. For example,
    // the network page asked for without an active account becomes the account gate.
    const bool gateForced = value.kind == AppRoute::Kind::app && !m_accounts.activeAccount();
    update(m_route, gateForced ? AppRoute::accounts() : value, &AppModel::routeChanged);
}

// Start-up and routing.

void AppModel::runStartup()
{
    update(m_isStartingUp, true, &AppModel::isStartingUpChanged);
    // The back end announces refreshAppVariables before it waits for the network, so the boot screen
    // (or the pages) show meanwhile instead of the account gate.
    if (m_route.kind == AppRoute::Kind::accounts && !m_accounts.activeAccount())
        update(m_route, AppRoute::boot(), &AppModel::routeChanged);
    // The bootstrap's answer is moved to the GUI thread before the model is touched, and the guard
    // is tested only there. Each later step tests it again, since the model may be destroyed
    // between any two of them.
    m_services.bootstrap([self = QPointer(this)] {
        runOnMainThread([self] {
            if (!self)
                return;
            self->loadStartupPayload([self] {
                if (!self)
                    return;
                // The account can be judged only now, after the payload has been applied. This
                // branch and the full one both clear isStartingUp before startupFinished(), so a
                // listener of that signal finds the start-up over.
                if (!self->m_accounts.activeAccount()) {
                    self->update(self->m_route, AppRoute::accounts(), &AppModel::routeChanged);
                    self->update(self->m_isStartingUp, false, &AppModel::isStartingUpChanged);
                    emit self->startupFinished();
                    return;
                }
                // The connection's state is settled before the pages open, so the network page
                // does not first appear with a state about to be corrected.
                self->m_connection.reconcileFromCheckLogs([self] {
                    if (!self)
                        return;
                    self->enterApp([self] {
                        if (!self)
                            return;
                        self->update(self->m_isStartingUp, false, &AppModel::isStartingUpChanged);
                        emit self->startupFinished();
                    });
                });
            });
        });
    });
}

void AppModel::loadStartupPayload(std::function<void()> loaded)
{
    // Carries everything read on the queue to the GUI thread in one piece, so that it is applied
    // together.
    struct Read
    {
        StartupPayload payload;
        Gateways::Listing gateways;
        QString language;
    };
    // Not on the connection's queue: a tunnel stopping there would hold the start-up state back.
    offMain(
        this, m_startupWork,
        [&services = m_services] {
            // Runs off the GUI thread, so it uses the services alone and touches no field of the
            // model.
            return Read { services.mainAppVariables(), services.gateways(), L10n::readLanguage() };
        },
        [this, loaded = std::move(loaded)](const Read& read) {
            // The language is compared with the one last applied, so a reload with the same
            // language emits nothing. It goes first, so listeners have switched before the
            // accounts below announce their changes.
            if (read.language != m_language) {
                m_language = read.language;
                emit languageChanged(m_language);
            }
            // The accounts go before the check below, which needs the active account of this
            // payload and not the one before. If that account is gone while a page is open, the
            // route falls back to the gate.
            m_accounts.loadAccounts(read.payload);
            if (!m_accounts.activeAccount() && m_route.kind == AppRoute::Kind::app)
                update(m_route, AppRoute::accounts(), &AppModel::routeChanged);
            m_accounts.loadProfile(read.payload);
            m_connection.load(read.payload);
            m_identity.showGateways(read.gateways);
            // `loaded` is handed on instead of being called here, because the notifications are
            // read separately and are the last part of the load.
            m_notifications.load(loaded);
        });
}

// Without an active account the route stays as it is, yet `done` still runs, so a caller waiting
// on it is not left hanging.
void AppModel::enterApp(std::function<void()> done)
{
    if (!m_accounts.activeAccount()) {
        if (done)
            done();
        return;
    }
    // The route goes through setRoute(), which checks the account again: if it was removed during
    // the wait, the gate is shown instead of the network page. `done` is called even when the
    // model is gone, so it needs a guard of its own, as the one in runStartup() has.
    m_tower.waitForTower([self = QPointer(this), done = std::move(done)] {
        if (self)
            self->setRoute(AppRoute::app(AppPage::network));
        if (done)
            done();
    });
}

} // namespace zarvo
