#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Transfer/ControlPayload.h"
#include "ZarvoClient/Backend/Transfer/IncomingRequest.h"
#include "ZarvoClient/Backend/Transfer/PeerList.h"
#include "ZarvoClient/Backend/Transfer/TransferPeerJson.h"

#include <QJsonDocument>

// A message from the transfer relay: the search for its control payload, a peer's request read from it, and
// the relay's user list.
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
    }
    (void)zarvo::TransferPeerJson::listFromJson(message);
    (void)zarvo::ControlPayload::word(QString::fromUtf8(message));
    return 0;
}
