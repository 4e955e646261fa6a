#include "ZarvoClient/Core/VPNStatusStore.h"

namespace zarvo {

VPNStatusStore& VPNStatusStore::shared()
{
    static VPNStatusStore store;
    return store;
}

std::optional<VPNStatusRecord> VPNStatusStore::current() const
{
    std::lock_guard lock(m_lock);
    return m_record;
}

void VPNStatusStore::setCurrent(const std::optional<VPNStatusRecord>& record)
{
    std::lock_guard lock(m_lock);
    m_record = record;
}

std::optional<VPNStatusRecord> VPNStatusStore::update(
    const std::optional<QString>& connection, const std::optional<std::optional<QString>>& issueMessage)
{
    std::lock_guard lock(m_lock);
    if (!m_record)
        return std::nullopt;
    if (connection)
        m_record->connection = *connection;
    if (issueMessage)
        m_record->issueMessage = *issueMessage;
    return m_record;
}

} // namespace zarvo
