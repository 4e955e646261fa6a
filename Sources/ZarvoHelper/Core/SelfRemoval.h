#pragma once

#include "ZarvoHelper/Core/HelperSettings.h"

#include <QStringList>

namespace zarvo {

class OpenVPNSupervisor;

// The helper taking itself off the machine when the client is uninstalled. User data is never touched.
namespace SelfRemoval {

// Checks that the product package can be removed; answers the problems found (empty when all is well). The
// helper's units are the package's files and go with it: dpkg, not the helper, deletes them.
QStringList prepare(const HelperSettings& settings);

// Stops the openvpn work, resets the network, has the product package removed outside the helper's own
// unit, stops the helper's units and exits with status 0.
[[noreturn]] void tearDown(const HelperSettings& settings, OpenVPNSupervisor& supervisor);

// Ends the process when the teardown has not done so in time.
[[noreturn]] void watchdog();

} // namespace SelfRemoval
} // namespace zarvo
