#include "ZarvoHelper/Core/ReplyOnce.h"

namespace zarvo {

ReplyOnce::ReplyOnce(Reply reply)
    : m_reply(std::move(reply))
{
}

void ReplyOnce::operator()(std::int32_t code, const QString& message)
{
    utf8(code, message.toUtf8());
}

void ReplyOnce::utf8(std::int32_t code, QByteArrayView message, Message kind)
{
    {
        std::lock_guard lock(m_lock);
        if (m_fired)
            return;
        m_fired = true;
    }
    m_reply(code, message, kind);
}

} // namespace zarvo
