#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <mutex>

namespace zarvo {

// Hands each frame the management server sends to the subsystem that registered its "type". Members whose
// presence alone carries an order (an account gone, access revoked...) are acted on first and may end the
// frame there. Handlers run on the management socket's thread, one frame at a time, and must not block it.
// Register before the socket opens; a later registration for a type replaces the earlier one.
class FrameRouter final
{
public:
    using Handler = std::function<void(const QJsonObject& frame)>;
    // Runs before the type's handler; false when nothing else in the frame is to be looked at.
    using MemberSteps = std::function<bool(const QJsonObject& frame)>;

    void registerHandler(const QString& type, Handler handler);
    void setMemberSteps(MemberSteps steps);
    // False when the member steps ended the frame, it has no string "type" or no handler is registered for it.
    bool route(const QJsonObject& frame) const;

private:
    mutable std::mutex m_lock;
    QHash<QString, Handler> m_handlers;
    MemberSteps m_memberSteps;
};

} // namespace zarvo
