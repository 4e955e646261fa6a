#include "ZarvoHelper/HelperService.h"

#include "ZarvoRootService/PathConfinement.h"

#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include <cstdlib>

namespace zarvo {

namespace {

QStringList pathArguments(HelperMethod method)
{
    switch (method) {
    case HelperMethod::startOpenVPN:
        return { QStringLiteral("configPath"), QStringLiteral("logPath") };
    case HelperMethod::readLog:
    case HelperMethod::installPackage:
        return { QStringLiteral("path") };
    case HelperMethod::wazuhInstall:
        return { QStringLiteral("packagePath") };
    default:
        return {};
    }
}

} // namespace

HelperService::HelperService(UserDataRoots dataRoots, QString agentFolder)
    : m_dataRoots(std::move(dataRoots))
    , m_agentFolder(std::move(agentFolder))
{
}

std::optional<QString> HelperService::confine(const QString& path, const AdmittedClient& client) const
{
    const std::optional<QString> root = m_dataRoots.rootFor(client.peer.uid);
    if (!root)
        return std::nullopt;
    return confinedPath(path, *root, client.peer.uid);
}

bool HelperService::confinesAll(const HelperCall& call, const AdmittedClient& client) const
{
    for (const QString& name : pathArguments(call.method)) {
        const QString path = call.arguments.value(name).toString();
        // The endpoint agent's logs may be read where the agent keeps them, and nothing else of its
        // folder: its keys are there too.
        const bool agentLog = call.method == HelperMethod::readLog && path.startsWith(m_agentFolder + QLatin1Char('/'))
            && confinedPath(path, m_agentFolder + QStringLiteral("/logs"), std::nullopt);
        if (!agentLog && !confine(path, client))
            return false;
    }
    return true;
}

void HelperService::handle(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply) const
{
    switch (call.method) {
    case HelperMethod::ping:
        (*reply)(0, QString::number(helperProtocolVersion));
        return;
    case HelperMethod::restartForUpdate:
        (*reply)(0, QStringLiteral("restarting"));
        // Time for the reply to leave; the service manager starts the installed program on the next call.
        QTimer::singleShot(500, [] { std::exit(0); });
        return;
    default:
        break;
    }
    if (!confinesAll(call, client)) {
        (*reply)(1, QStringLiteral("path_outside_sandbox"));
        return;
    }
    (*reply)(1, QStringLiteral("not_implemented"));
}

} // namespace zarvo
