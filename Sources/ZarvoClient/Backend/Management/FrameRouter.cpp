#include "ZarvoClient/Backend/Management/FrameRouter.h"

namespace zarvo {

void FrameRouter::registerHandler(const QString& type, Handler handler)
{
    std::lock_guard guard(m_lock);
    m_handlers.insert(type, std::move(handler));
}

void FrameRouter::setMemberSteps(MemberSteps steps)
{
    std::lock_guard guard(m_lock);
    m_memberSteps = std::move(steps);
}

bool FrameRouter::route(const QJsonObject& frame) const
{
    MemberSteps steps;
    {
        std::lock_guard guard(m_lock);
        steps = m_memberSteps;
    }
    if (steps && !steps(frame))
        return false;
    const QJsonValue type = frame.value(QStringLiteral("type"));
    if (!type.isString())
        return false;
    Handler handler;
    {
        std::lock_guard guard(m_lock);
        handler = m_handlers.value(type.toString());
    }
    if (!handler)
        return false;
    handler(frame);
    return true;
}

} // namespace zarvo
