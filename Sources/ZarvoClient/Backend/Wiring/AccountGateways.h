#pragma once

#include "ZarvoClient/Backend/Connection/Gateways.h"

namespace zarvo::AccountGateways {

// The gateway sections of the active account's profile, or the account's own list with none active when
// the profile has none; empty without an active account.
Gateways::Listing list();

// Switches the active account's profile to the named gateway; false, with an error-log line, when the profile
// could not be switched or rewritten, and false without an active account.
bool select(const QString& name);

} // namespace zarvo::AccountGateways
