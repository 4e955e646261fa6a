#include "ZarvoTunnelKit/TunnelEvent.h"

namespace zarvo {

TunnelEvent::TunnelEvent(const QString& name, const QString& info, bool fatal)
    : m_name(name)
    , m_info(info)
    , m_fatal(fatal)
{
}

} // namespace zarvo
