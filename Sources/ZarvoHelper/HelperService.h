#pragma once

#include "ZarvoHelper/ReplyOnce.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoRootService/ClientAdmission.h"
#include "ZarvoRootService/UserDataRoots.h"

#include <QString>

#include <optional>

namespace zarvo {

// Carries out the calls of admitted clients. Holds no state per connection.
class HelperService final
{
public:
    HelperService(UserDataRoots dataRoots, QString agentFolder);

    void handle(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply) const;

private:
    // The path confined to the data root of the caller (the uid the kernel gave for the socket).
    std::optional<QString> confine(const QString& path, const AdmittedClient& client) const;
    // The paths a call names, each confined, or empty when any of them is refused.
    bool confinesAll(const HelperCall& call, const AdmittedClient& client) const;

    UserDataRoots m_dataRoots;
    QString m_agentFolder;
};

} // namespace zarvo
