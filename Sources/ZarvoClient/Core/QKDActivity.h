#pragma once

namespace zarvo {

// The phase of a peer file transfer, as the top bar shows it.
enum class QKDActivity { idle, awaitingApproval, sending, receiving };

} // namespace zarvo
