#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <mutex>

namespace zarvo {

// Hands each frame the management server sends to the subsystem that registered its "type". Handlers run on
// the management socket's thread, one frame at a time, and must not block it. Register before the socket
// opens; a later registration for a type replaces the earlier one.
class FrameRouter final
{
public:
    using Handler = std::function<void(const QJsonObject& frame)>;

    void registerHandler(const QString& type, Handler handler);
    // False when the frame has no string "type" or no handler is registered for it.
    bool route(const QJsonObject& frame) const;

private:
    mutable std::mutex m_lock;
    QHash<QString, Handler> m_handlers;
};

} // namespace zarvo
