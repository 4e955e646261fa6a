#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace zarvo {

// The data root of a user, as a root service works it out from the user id alone: that user's home from
// the user database, then the XDG default ".local/share" and the product's folders. The service's own
// environment says nothing about the user's. With a base folder set (a service setting, used by tests),
// each user's root is instead "<base>/<uid>".
class UserDataRoots final
{
public:
    explicit UserDataRoots(QString baseOverride = {});

    std::optional<QString> rootFor(uid_t uid) const;

    static inline constexpr const char* relativeRoot = ".local/share/Tessarivane/Zarvo Client";

private:
    QString m_baseOverride;
};

} // namespace zarvo
