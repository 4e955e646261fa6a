#include "ZarvoClient/Backend/Management/CertificatePush.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Management/ChannelNeighbours.h"
#include "ZarvoClient/Backend/Management/GatewayNames.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Management/TwoFactorImage.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoFoundation/Files.h"

#include <QFileInfo>

namespace zarvo {

namespace {

// Profiles are a few kilobytes; a stored file beyond this is compared as unreadable.
constexpr qint64 storedProfileLimit = 16 * 1024 * 1024;

QString storedProfile(const QString& path)
{
    return QString::fromUtf8(Files::readBytes(path, storedProfileLimit).value_or(QByteArray()));
}

bool sameText(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

void notify(const QString& type, const QString& message, bool banner = true)
{
    NotificationStore::shared().notify(type, message, banner);
}

// An image that does not decode changes nothing.
void storeImage(const CertificatePush::Push& push, const AccountRecord& account)
{
    if (!push.qrcode)
        return;
    if (const std::optional<QByteArray> image = TwoFactorImage::decodeStrict(*push.qrcode))
        TwoFactorImage::store(account, *image);
}

} // namespace

CertificatePush::CertificatePush(
    ServerSocket& socket, TunnelTeardown& tunnel, ProfileGateways& gateways, const std::atomic<bool>& retired)
    : m_socket(socket)
    , m_tunnel(tunnel)
    , m_gateways(gateways)
    , m_retired(retired)
{
}

std::optional<CertificatePush::Push> CertificatePush::accept(const QJsonObject& frame)
{
    const QJsonValue profile = frame.value(QStringLiteral("ovpn"));
    if (!profile.isString()) {
        Log::error(QStringLiteral("Certificate update frame did not carry an OVPN snapshot"));
        return std::nullopt;
    }
    const ServerSocket::Account account = m_socket.connectedAccount();
    Push push { .email = account.email,
        .company = account.companyName,
        .profile = profile.toString(),
        .qrcode = std::nullopt,
        .gateways = std::nullopt,
        .token = 0 };
    const QJsonValue qrcode = frame.value(QStringLiteral("qrcode"));
    if (qrcode.isString())
        push.qrcode = qrcode.toString();
    push.gateways = GatewayNames::fromJson(frame.value(QStringLiteral("gateways")));
    push.token = m_generation.advance();
    return push;
}

bool CertificatePush::isCurrent(const Push& push) const
{
    if (!m_generation.isCurrent(push.token))
        return false;
    const ServerSocket::Account now = m_socket.connectedAccount();
    return now.email == push.email && now.companyName == push.company;
}

void CertificatePush::apply(const Push& push)
{
    if (m_retired)
        return;
    const std::optional<AccountRecord> account = Accounts::find(push.email, push.company);
    if (!account)
        return;
    const QString path = Accounts::ovpnURL(*account);
    if (path.isEmpty()) {
        Log::error(QStringLiteral("Refused a certificate push: the account's names cannot name a profile file"));
        return;
    }
    if (sameText(storedProfile(path), push.profile)) {
        if (!isCurrent(push))
            return;
        storeImage(push, *account);
        applyGateways(push, *account, path);
        EventBus::shared().publish(AppEvents::refreshAppVariables {});
        return;
    }
    if (m_tunnel.tunnelRunning() && !m_tunnel.stopAndWait()) {
        notify(QStringLiteral("error"),
            QStringLiteral("A VPN configuration update is waiting for the current tunnel to disconnect."));
        return;
    }
    if (!isCurrent(push))
        return;
    write(push, *account, path);
}

void CertificatePush::write(const Push& push, const AccountRecord& account, const QString& path)
{
    if (push.profile.isEmpty())
        Log::client(QStringLiteral("Certificate push with no configuration — clearing the profile."));
    Files::makePrivateDirectory(QFileInfo(path).absolutePath());
    if (!Files::writeText(push.profile, path, Files::ownerOnly)) {
        Log::error(QStringLiteral("Could not write the pushed VPN profile ") + path);
        notify(QStringLiteral("error"), QStringLiteral("The new VPN certificate could not be saved."));
        return;
    }
    storeImage(push, account);
    applyGateways(push, account, path);
    // An empty push clears the profile; there is no certificate to announce.
    if (!push.profile.isEmpty()) {
        notify(QStringLiteral("success"), QStringLiteral("A new certificate is available."));
        EventBus::shared().publish(AppEvents::newCertificate { QFileInfo(path).fileName() });
    }
    EventBus::shared().publish(AppEvents::refreshAppVariables {});
}

void CertificatePush::applyGateways(const Push& push, const AccountRecord& account, const QString& path)
{
    if (const std::optional<QString> promoted = m_gateways.ensureActive(path))
        notify(QStringLiteral("warning"),
            QStringLiteral("Your previous gateway is no longer offered. Switched to %1.").arg(*promoted), false);
    const QStringList sections = m_gateways.sectionNames(path);
    const std::optional<QStringList> names = sections.isEmpty() ? push.gateways : sections;
    if (names)
        GatewayNames::store(*names, account.email, account.companyName);
}

} // namespace zarvo
