#include "ZarvoClient/Backend/Wiring/PolicyFrames.h"

#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/ReplyFrames.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"

#include <QJsonObject>

namespace zarvo::PolicyFrames {

namespace {

// An absent member, or one of another kind, is the empty text (for a signature: none).
QString text(const QJsonObject& frame, const char* key)
{
    const QJsonValue value = frame.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

void registerHandlers(FrameRouter& router, ServerSocket& socket, CompanyPolicy& policy, PolicyStateReport& report)
{
    router.registerHandler(QStringLiteral("company_policy"), [&](const QJsonObject& frame) {
        const CompanyPolicy::ApplyResult result = policy.apply(text(frame, "policy"), text(frame, "signature"));
        if (result.ok)
            Log::security().info(QStringLiteral("Company policy v%1 applied; enforced %2 rule(s).")
                                     .arg(result.version)
                                     .arg(result.applied.size()));
        else
            Log::security().error(QStringLiteral("Company policy REFUSED: ") + result.error);
        socket.send(ReplyFrames::companyPolicyAck(result.ok, result.version, result.error));
        socket.send(report.frame());
    });
    router.registerHandler(QStringLiteral("company_policy_pubkey"), [&](const QJsonObject& frame) {
        const CompanyPolicy::Answer answer = policy.pinKey(text(frame, "public_key_b64"), text(frame, "signature"));
        if (!answer.ok)
            Log::security().error(QStringLiteral("Company policy signing key REFUSED: ") + answer.code);
        else if (answer.code != QStringLiteral("matched"))
            Log::security().info(QStringLiteral("Company policy signing key %1.").arg(answer.code));
        socket.send(ReplyFrames::companyPolicyKeyAck(answer.ok, answer.code));
    });
    router.registerHandler(QStringLiteral("edr_policy_clear"), [&](const QJsonObject& frame) {
        const CompanyPolicy::Answer answer = policy.clear(text(frame, "signature"));
        if (answer.ok)
            Log::security().info(QStringLiteral("Company policy cleared by the tower."));
        else
            Log::security().error(QStringLiteral("Company policy clear REFUSED: ") + answer.code);
        socket.send(ReplyFrames::companyPolicyClearAck(answer.ok, answer.code));
        socket.send(report.frame());
    });
}

} // namespace zarvo::PolicyFrames
