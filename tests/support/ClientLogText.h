#pragma once

#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"

namespace zarvo::test {

// The client log as written so far, once the pending lines have landed; empty when there is none.
inline QString clientLogText()
{
    Log::waitForPendingWrites();
    return QString::fromUtf8(fileContents(AppPaths::clientLogFile()));
}

} // namespace zarvo::test
