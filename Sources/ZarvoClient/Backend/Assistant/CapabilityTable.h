#pragma once

#include "ZarvoClient/Backend/Assistant/OssiaCapabilities.h"

#include <QJsonObject>
#include <QList>

namespace zarvo {

class OssiaFacts;

// The fifteen capabilities in the server's documented order.
QList<OssiaCapability> ossiaCapabilityTable(OssiaFacts& facts);

// The "limit" argument: a JSON integer, capped at `maximum`; absent, not an integer or negative gives `fallback`.
int ossiaLimit(const QJsonObject& args, int fallback, int maximum);

} // namespace zarvo
