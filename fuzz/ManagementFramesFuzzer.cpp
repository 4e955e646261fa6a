#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/InboundDispatcher.h"
#include "ZarvoClient/Backend/Management/OssiaPolicyRecord.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Wiring/PolicyFrames.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"

#include <QJsonDocument>

// A text frame from the management server, handed on as the socket hands it: the router, the member steps
// and every type the dispatcher and the company policy answer. The neighbours only take what they are told.
namespace {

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

struct Channel
{
    zarvo::FrameRouter router;
    zarvo::CompanyPolicy policy;
    zarvo::PolicyStateReport report { policy };
    QuietNeighbours neighbours;
    zarvo::ServerSocket socket { router, [this] { return report.frame(); } };
    zarvo::InboundDispatcher dispatcher { socket, router,
        { neighbours, neighbours, neighbours, neighbours, neighbours } };

    Channel() { zarvo::PolicyFrames::registerHandlers(router, socket, policy, report); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Channel channel;
    const QByteArray text = zarvo::fuzz::bytes(data, size);
    (void)zarvo::OssiaPolicyRecord::fromJson(text);
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(text).toUtf8());
    if (document.isObject())
        channel.router.route(document.object());
    return 0;
}
