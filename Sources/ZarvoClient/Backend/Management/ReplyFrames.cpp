/*
 * Builds the answers to server requests on two shared bases: reply() sets type and platform, and
 * notSupported() adds the refusal members. The public functions append their own members after
 * these, so the call order is the member order in the frame.
 */
#include "ZarvoClient/Backend/Management/ReplyFrames.h"

namespace zarvo::ReplyFrames {

namespace {

OrderedJson reply(const char* type)
{
    return OrderedJson::object({ { QStringLiteral("type"), type }, { QStringLiteral("platform"), "macos" } });
}

OrderedJson notSupported(const char* type)
{
    return reply(type).insert(QStringLiteral("ok"), false).insert(QStringLiteral("error"), "not_supported");
}

} // namespace

// Shares its type with companyPolicyClearAck(); the "detail" member tells the two apart.
OrderedJson endpointPolicyRefused()
{
    return notSupported("edr_policy_ack")
        .insert(
            QStringLiteral("detail"), "macOS endpoint runs detection-only protection; no policy engine to apply to.");
}

OrderedJson malwareDatabaseRefused()
{
    return notSupported("edr_maldb_ack");
}

OrderedJson endpointPolicyState(bool detectionActive)
{
    // Blocking is reported as a fixed false; detection alone follows the caller's value.
    return reply("edr_policy_state")
        .insert(QStringLiteral("blockingActive"), false)
        .insert(QStringLiteral("detectionActive"), detectionActive);
}

OrderedJson malwareDatabaseState()
{
    return notSupported("edr_maldb_state");
}

OrderedJson companyPolicyAck(bool ok, qint64 version, const QString& error)
{
    // The version is sent with a refusal too. An `error` passed together with ok true is ignored.
    OrderedJson frame
        = reply("company_policy_ack").insert(QStringLiteral("ok"), ok).insert(QStringLiteral("version"), version);
    if (!ok)
        frame.insert(QStringLiteral("error"), error);
    return frame;
}

OrderedJson companyPolicyKeyAck(bool ok, const QString& detail)
{
    return reply("company_policy_pubkey_ack").insert(QStringLiteral("ok"), ok).insert(QStringLiteral("detail"), detail);
}

OrderedJson companyPolicyClearAck(bool ok, const QString& error)
{
    // Built on reply() instead of notSupported(), because this request can succeed.
    OrderedJson frame = reply("edr_policy_ack").insert(QStringLiteral("ok"), ok);
    if (!ok)
        frame.insert(QStringLiteral("error"), error);
    return frame;
}

} // namespace zarvo::ReplyFrames
