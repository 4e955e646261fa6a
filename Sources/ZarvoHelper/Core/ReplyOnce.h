#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace zarvo {

// Guards a call's reply so the caller hears exactly one answer, whichever thread finishes first.
class ReplyOnce final
{
public:
    // What the message is: a text to send whole, or lines of which the reply carries the last that fit it.
    enum class Message { whole, lines };
    // The message as UTF-8.
    using Reply = std::function<void(std::int32_t code, QByteArrayView message, Message kind)>;

    explicit ReplyOnce(Reply reply);

    // Delivers the first reply; later ones are dropped. The reply runs outside the lock.
    void operator()(std::int32_t code, const QString& message);
    // The same with a message that is valid UTF-8 already (a log's tail), which goes out without a copy of it made.
    void utf8(std::int32_t code, QByteArrayView message, Message kind = Message::whole);

private:
    std::mutex m_lock;
    bool m_fired = false;
    Reply m_reply;
};

using SharedReply = std::shared_ptr<ReplyOnce>;

} // namespace zarvo
