#pragma once

#include "ZarvoVaultHost/Core/NativeHostHandler.h"

// The host's run loop: reads a request, answers it, and goes on until the input ends or a failure reply
// cannot be written (then one line on the error descriptor says why).
namespace zarvo::NativeMessagingHost {

void run(NativeHostHandler& handler, int input, int output, int error);

} // namespace zarvo::NativeMessagingHost
