#include "ZarvoClient/RemoteDesktop/FrameMessages.h"

#include <QJsonDocument>
#include <QtEndian>

namespace zarvo {

namespace {

// A whole 16384-square screen of RGBA pixels and its header.
constexpr quint64 largestMessage = quint64(16384) * 16384 * 4 + 4096;

} // namespace

char* FrameMessages::reserve(qsizetype size)
{
    m_pending.remove(0, m_start);
    m_used -= m_start;
    m_start = 0;
    m_pending.resize(m_used + size);
    return m_pending.data() + m_used;
}

void FrameMessages::commit(qsizetype used)
{
    m_used = std::min(m_used + used, m_pending.size());
    m_pending.resize(m_used);
}

FrameMessages::Counts FrameMessages::counts() const
{
    const qsizetype available = m_used - m_start;
    if (m_broken || available < 8)
        return {};
    const char* at = m_pending.constData() + m_start;
    const quint32 total = qFromLittleEndian<quint32>(at);
    const quint32 headerLength = qFromLittleEndian<quint32>(at + 4);
    // In 64 bits, as the counts are a peer's.
    const bool hold = total >= 4 && headerLength <= total - 4 && total <= largestMessage;
    return Counts { true, hold, at, quint64(available), headerLength, qsizetype(total) - 4 - qsizetype(headerLength) };
}

std::optional<FrameMessages::Message> FrameMessages::next()
{
    const Counts message = counts();
    if (!message.arrived)
        return std::nullopt;
    if (!message.hold) {
        m_broken = true;
        m_pending.clear();
        m_start = 0;
        m_used = 0;
        return std::nullopt;
    }
    const quint64 headerEnd = 8 + quint64(message.headerLength);
    if (message.available < headerEnd + quint64(message.payloadSize))
        return std::nullopt;
    Message next { QJsonDocument::fromJson(QByteArray(message.at + 8, message.headerLength)).object(),
        QByteArrayView(message.at + headerEnd, message.payloadSize) };
    m_start += qsizetype(headerEnd) + message.payloadSize;
    return next;
}

} // namespace zarvo
