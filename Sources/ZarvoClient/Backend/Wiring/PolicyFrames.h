#pragma once

namespace zarvo {

class CompanyPolicy;
class FrameRouter;
class PolicyStateReport;
class ServerSocket;

// The company policy's management frames: a pushed document ("company_policy"), the organisation's signing
// key ("company_policy_pubkey") and the clearing ("edr_policy_clear"), each answered on the socket with the
// policy's own codes; a document or a clearing is followed by the policy state report.
namespace PolicyFrames {

void registerHandlers(FrameRouter& router, ServerSocket& socket, CompanyPolicy& policy, PolicyStateReport& report);

} // namespace PolicyFrames
} // namespace zarvo
