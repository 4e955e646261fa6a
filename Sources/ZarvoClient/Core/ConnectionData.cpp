#include "ZarvoClient/Core/ConnectionData.h"

namespace zarvo {

QString valueOf(const ConnectionData& data, const QString& key)
{
    for (const auto& [label, value] : data) {
        if (label == key)
            return value;
    }
    return {};
}

} // namespace zarvo
