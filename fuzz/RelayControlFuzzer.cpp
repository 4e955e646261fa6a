#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Transfer/ControlPayload.h"
#include "ZarvoClient/Backend/Transfer/DeviceDetails.h"
#include "ZarvoClient/Backend/Transfer/IncomingRequest.h"
#include "ZarvoClient/Backend/Transfer/PeerList.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TransferFlows.h"
#include "ZarvoClient/Backend/Transfer/TransferPeerJson.h"
#include "ZarvoClient/Core/Log.h"

#include <QJsonDocument>

#include <mutex>

namespace {

// The tower asks for these; what they hold does not matter here.
class NoDeviceDetails final : public zarvo::DeviceDetails
{
public:
    QJsonObject payload() override { return {}; }
    QJsonArray applications() override { return {}; }
};

class IdleFlows final : public zarvo::TransferFlows
{
public:
    void incomingRequest(const QJsonObject&) override { }
    void refused(const QString&) override { }
    void readyToReceive(const std::optional<QString>&) override { }
    void aborted(const QString&) override { }
    QStringList sendPeerKeys() const override { return { QStringLiteral("bob") }; }
    void failAllPendingSends() override { }
};

// The relay client as a whole, never connected: what it answers goes nowhere. A user list a peer relayed
// must not replace the relay's own, or a peer could redirect files.
zarvo::QKDTransport& client()
{
    static NoDeviceDetails details;
    static IdleFlows flows;
    static zarvo::QKDTransport transport(details);
    static std::once_flag once;
    std::call_once(once, [] { transport.setFlows(flows); });
    return transport;
}

void relayClient(const QJsonObject& message)
{
    zarvo::QKDTransport& transport = client();
    transport.onExecutor([&] {
        const QList<zarvo::TransferPeer> before = transport.peers();
        transport.handle(message, true, QStringLiteral("10.17.0.2"));
        const QJsonValue from = message.value(QStringLiteral("from"));
        if (from.isString() && !from.toString().isEmpty())
            zarvo::fuzz::require(transport.peers() == before, "a relayed user list is not adopted");
    });
}

} // namespace

// A message from the transfer relay: the search for its control payload, a peer's request read from it, the
// relay's user list, and the relay client's handling of the whole message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray message = zarvo::fuzz::bytes(data, size);
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        const zarvo::ControlPayload::Search search = zarvo::findControlPayload(object);
        if (search.control) {
            (void)zarvo::ControlPayload::controlWord(search.control->value(QStringLiteral("payload")));
            (void)zarvo::IncomingRequest::read(*search.control);
        }
        (void)zarvo::PeerList::fromRelayUsers(object.value(QStringLiteral("users")), QStringLiteral("own-id"));
        relayClient(object);
    }
    (void)zarvo::TransferPeerJson::listFromJson(message);
    (void)zarvo::ControlPayload::word(QString::fromUtf8(message));
    // The lines it logged are written before the next input: the leak check then finds no line still on its way
    // to the file, and the run's allocations are freed within it.
    zarvo::Log::waitForPendingWrites();
    return 0;
}
