#pragma once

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
    using Reply = std::function<void(std::int32_t code, const QString& message)>;

    explicit ReplyOnce(Reply reply);

    // Delivers the first reply; later ones are dropped. The reply runs outside the lock.
    void operator()(std::int32_t code, const QString& message);

private:
    std::mutex m_lock;
    bool m_fired = false;
    Reply m_reply;
};

using SharedReply = std::shared_ptr<ReplyOnce>;

} // namespace zarvo
