#include "ZarvoFoundation/StampedFrameReader.h"

namespace zarvo {

StampedFrameReader::StampedFrameReader(qsizetype limit)
    : m_reader(limit)
{
}

void StampedFrameReader::append(const QByteArray& bytes, const FrameSender& sender)
{
    if (bytes.isEmpty())
        return;
    m_reader.append(bytes);
    if (!m_ranges.empty() && m_ranges.back().sender == sender)
        m_ranges.back().size += bytes.size();
    else
        m_ranges.push_back({ bytes.size(), sender });
}

std::expected<std::optional<StampedFrame>, FrameError> StampedFrameReader::next()
{
    const qsizetype before = m_reader.pending();
    auto frame = m_reader.next();
    if (!frame)
        return std::unexpected(frame.error());
    if (!*frame)
        return std::optional<StampedFrame> {};
    qsizetype consumed = before - m_reader.pending();
    std::optional<FrameSender> sender = m_ranges.front().sender;
    while (consumed > 0) {
        Range& range = m_ranges.front();
        if (sender && range.sender != *sender)
            sender.reset();
        const qsizetype taken = std::min(consumed, range.size);
        consumed -= taken;
        range.size -= taken;
        if (range.size == 0)
            m_ranges.pop_front();
    }
    return StampedFrame { std::move(**frame), sender };
}

} // namespace zarvo
