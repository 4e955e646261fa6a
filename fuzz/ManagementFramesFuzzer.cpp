#include "FuzzSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/InboundDispatcher.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Wiring/PolicyFrames.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/Core/OssiaPolicyRecord.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

// A text frame from the management server, handed on as the socket hands it: the router, the member steps
// and every type the dispatcher and the company policy answer. The neighbours only take what they are told.
// An account is active and the organisation's key of the signed policy fixture is pinned, so a seed carrying
// that fixture's document and signature passes the signature check and reaches the rules.
namespace {

// Made before the policy reads its state, and before the post-quantum library is first looked for.
struct ActiveAccount
{
    ActiveAccount()
    {
        qputenv("ZARVO_LIBOQS", ZARVO_PQC_LIBRARY);
        zarvo::AppPaths::bootstrap();
        if (!zarvo::Accounts::save("ann@acme.com", "acme", "AB-12", "wss://acme/ws", std::nullopt))
            std::abort();
    }
};

QString fixture(const char* key)
{
    QFile file(QStringLiteral(ZARVO_SIGNED_POLICY_FIXTURE));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String(key)).toString();
}

class QuietNeighbours final : public zarvo::TunnelTeardown,
                              public zarvo::ProfileGateways,
                              public zarvo::ProtectionReports,
                              public zarvo::AgentEnrollment,
                              public zarvo::AssistantFrames
{
public:
    bool tunnelRunning() override { return false; }
    bool stopAndWait() override { return true; }
    std::optional<QString> ensureActive(const QString&) override { return std::nullopt; }
    QStringList sectionNames(const QString&) override { return {}; }
    bool monitorRunning() override { return false; }
    std::optional<zarvo::ProtectionStats> storedStatistics() override { return std::nullopt; }
    zarvo::OrderedJson statisticsReport(const zarvo::ProtectionStats&) override { return {}; }
    void applyEnrollment(const QString&, const QString&) override { }
    void applyPolicy(const QJsonObject&, const QString&, const QString&) override { }
    void handleToolCall(const QJsonObject&, Reply) override { }
};

// Notifications go nowhere: a fuzzer has no one to tell.
class SilentNotifier final : public zarvo::Notifier
{
public:
    bool notify(zarvo::Severity, const QString&, bool, const UserInfo&) override { return true; }
    void postSystemBanner(const QString&, const QString&, const QString&, const UserInfo&) override { }
    void withdrawSystemBanner(const QString&) override { }
};

struct Channel
{
    ActiveAccount account;
    SilentNotifier notifier;
    zarvo::FrameRouter router;
    zarvo::CompanyPolicy policy { notifier };
    zarvo::PolicyStateReport report { policy };
    QuietNeighbours neighbours;
    zarvo::ServerSocket socket { router, [this] { return report.frame(); } };
    zarvo::InboundDispatcher dispatcher { socket, router,
        { neighbours, neighbours, neighbours, neighbours, neighbours }, notifier };

    // The rules of the one document the pinned key signed.
    zarvo::PolicyRules signedRules;

    Channel()
    {
        zarvo::PolicyFrames::registerHandlers(router, socket, policy, report);
        if (!policy.pinKey(fixture("publicKey")) || !policy.apply(fixture("document"), fixture("signature")).applied)
            std::abort();
        signedRules = policy.rules();
        if (signedRules.isEmpty())
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Channel channel;
    const QByteArray text = zarvo::fuzz::bytes(data, size);
    if (const auto record = zarvo::OssiaPolicyRecord::fromJson(text))
        zarvo::fuzz::require(
            zarvo::OssiaPolicyRecord::fromJson(record->toJson()) == record, "an assistant policy reads back as stored");
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(text).toUtf8());
    if (document.isObject())
        channel.router.route(document.object());
    const zarvo::PolicyRules rules = channel.policy.rules();
    zarvo::fuzz::require(rules.isEmpty() || rules == channel.signedRules,
        "only the document the organisation's key signed takes effect");
    return 0;
}
