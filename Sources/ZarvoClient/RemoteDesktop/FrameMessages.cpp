#include "ZarvoClient/RemoteDesktop/FrameMessages.h"

#include <QJsonDocument>
#include <QtEndian>

namespace zarvo {

namespace {

// A whole 16384-square screen of RGBA pixels and its header.
constexpr quint64 largestMessage = quint64(16384) * 16384 * 4 + 4096;

} // namespace

std::optional<FrameMessages::Message> FrameMessages::next()
{
    if (m_broken || m_pending.size() < 8)
        return std::nullopt;
    const quint32 total = qFromLittleEndian<quint32>(m_pending.constData());
    const quint32 headerLength = qFromLittleEndian<quint32>(m_pending.constData() + 4);
    if (total < 4 || headerLength > total - 4 || total > largestMessage) {
        m_broken = true;
        m_pending.clear();
        return std::nullopt;
    }
    if (quint64(m_pending.size()) < quint64(total) + 4)
        return std::nullopt;
    Message message { QJsonDocument::fromJson(m_pending.mid(8, headerLength)).object(),
        m_pending.mid(8 + headerLength, total - 4 - headerLength) };
    m_pending.remove(0, qsizetype(total) + 4);
    return message;
}

} // namespace zarvo
