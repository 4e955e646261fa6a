#pragma once

#include <QLocalServer>

#include <functional>

namespace zarvo {

// A listening socket that hands each accepted connection over as its bare descriptor. No QLocalSocket
// reads it yet, so nothing a client sends is taken in, not even into a buffer, before its owner decides to.
class DescriptorServer final : public QLocalServer
{
public:
    using Handler = std::function<void(qintptr descriptor)>;

    explicit DescriptorServer(Handler onConnection)
        : m_onConnection(std::move(onConnection))
    {
    }

protected:
    void incomingConnection(quintptr descriptor) override { m_onConnection(static_cast<qintptr>(descriptor)); }

private:
    Handler m_onConnection;
};

} // namespace zarvo
