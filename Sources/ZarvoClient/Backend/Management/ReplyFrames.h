#pragma once

#include "ZarvoFoundation/OrderedJson.h"

#include <QString>

// The frames that answer the management server's requests. Each carries "platform": "macos" and exactly its
// listed members, in this order.
namespace zarvo::ReplyFrames {

// "edr_policy_ack" refusing a pushed endpoint policy: "ok" false, "error" "not_supported" and a "detail".
OrderedJson endpointPolicyRefused();
// "edr_maldb_ack": "ok" false, "error" "not_supported".
OrderedJson malwareDatabaseRefused();
// "edr_policy_state": "blockingActive" false and "detectionActive".
OrderedJson endpointPolicyState(bool detectionActive);
// "edr_maldb_state": "ok" false, "error" "not_supported".
OrderedJson malwareDatabaseState();
// "company_policy_ack": "ok", "version" and, only when not ok, "error".
OrderedJson companyPolicyAck(bool ok, qint64 version, const QString& error);
// "company_policy_pubkey_ack": "ok" and "detail".
OrderedJson companyPolicyKeyAck(bool ok, const QString& detail);
// "edr_policy_ack" for a cleared company policy: "ok" and, only when not ok, "error"; never a "detail".
OrderedJson companyPolicyClearAck(bool ok, const QString& error);

} // namespace zarvo::ReplyFrames
