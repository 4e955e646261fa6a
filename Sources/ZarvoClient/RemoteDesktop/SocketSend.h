#pragma once

#include <QByteArrayView>

namespace zarvo {

// Sends every byte on a socket, resuming after interruptions and partial sends, without raising SIGPIPE when the
// other end is gone; false once the socket refuses.
bool sendAll(int socket, QByteArrayView bytes);

// A descriptor closed when its holder goes.
class OwnedDescriptor final
{
public:
    explicit OwnedDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~OwnedDescriptor();
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int get() const { return m_descriptor; }

private:
    const int m_descriptor;
};

} // namespace zarvo
