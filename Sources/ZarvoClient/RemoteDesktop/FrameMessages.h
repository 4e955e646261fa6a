#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

#include <optional>

namespace zarvo {

// The viewer's frame messages as they arrive on its pipe: a little-endian 32-bit count of the bytes that
// follow, a 32-bit header length, the JSON header, then the payload.
class FrameMessages final
{
public:
    struct Message
    {
        QJsonObject header;
        // Into the bytes received: valid until the next reserve().
        QByteArrayView payload;
    };

    // Room for up to `size` more bytes at the end, to be filled before commit().
    char* reserve(qsizetype size);
    // Keeps the first `used` bytes of the room reserved last.
    void commit(qsizetype used);
    // The next whole message; none while it is still arriving or once the framing broke.
    std::optional<Message> next();
    // Not the viewer's framing: nothing after it can be trusted.
    bool broken() const { return m_broken; }

private:
    // The counts of the message at m_start, once its first 8 bytes are in.
    struct Counts
    {
        bool arrived = false;
        bool hold = false; // the header fits the message and the message the largest screen
        const char* at = nullptr;
        quint64 available = 0; // bytes of it received so far
        quint32 headerLength = 0;
        qsizetype payloadSize = 0;
    };
    Counts counts() const;

    QByteArray m_pending;
    qsizetype m_used = 0; // of m_pending, the rest being room reserved
    // Where the next message starts in m_pending: whole screens are read in place, not copied out.
    qsizetype m_start = 0;
    bool m_broken = false;
};

} // namespace zarvo
