#pragma once

#include "ZarvoClient/Crypto/LibOQS.h"

namespace zarvo::test {

// The build's own post-quantum library, loaded once for the whole test program.
inline LibOQS& bundledLibOQS()
{
    static LibOQS instance({ QStringLiteral(ZARVO_PQC_LIBRARY) });
    return instance;
}

} // namespace zarvo::test
