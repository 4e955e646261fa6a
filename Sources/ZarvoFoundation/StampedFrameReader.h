#pragma once

#include "ZarvoFoundation/FrameCodec.h"

#include <deque>
#include <sys/types.h>

namespace zarvo {

// The process that wrote some bytes, as the kernel stamped them (SCM_CREDENTIALS); pid 0 when unstamped.
struct FrameSender
{
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;

    bool operator==(const FrameSender&) const = default;
};

struct StampedFrame
{
    QJsonObject frame;
    std::optional<FrameSender> sender; // empty when its bytes came from more than one sender
};

// A FrameReader that remembers which sender each range of bytes came with, and so who wrote each frame.
class StampedFrameReader final
{
public:
    explicit StampedFrameReader(qsizetype limit = maxFrameSize);

    void append(const QByteArray& bytes, const FrameSender& sender);
    std::expected<std::optional<StampedFrame>, FrameError> next();
    // Bytes received but not yet handed out.
    qsizetype pending() const { return m_reader.pending(); }

private:
    struct Range
    {
        qsizetype size;
        FrameSender sender;
    };

    FrameReader m_reader;
    std::deque<Range> m_ranges;
};

} // namespace zarvo
