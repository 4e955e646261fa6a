#pragma once

#include <QHash>

#include <memory>
#include <mutex>
#include <sys/types.h>

namespace zarvo {

// At most so many of one user's things at once (calls in flight, questions waiting for polkit). A slot is
// taken before the thing begins and given back when its last copy goes, on any thread.
class PerUserLimit final
{
public:
    using Slot = std::shared_ptr<void>;

    explicit PerUserLimit(int perUser);

    // One of the user's slots, or none when all of them are taken.
    Slot take(uid_t uid) const;

private:
    struct Taken
    {
        std::mutex lock;
        QHash<uid_t, int> byUser;
    };

    int m_perUser;
    std::shared_ptr<Taken> m_taken; // shared with the slots, which may outlive the limit
};

} // namespace zarvo
