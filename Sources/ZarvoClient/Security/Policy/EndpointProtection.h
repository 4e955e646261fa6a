#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// What the company policy needs of the endpoint-protection engine. The engine implements it; the policy
// never holds its own lock while calling in, since setEnabled() asks the policy whether a change is allowed.
class EndpointProtection
{
public:
    virtual ~EndpointProtection() = default;

    // The switch saved in the engine's settings for the protection, read under the engine's lock; none when
    // the settings hold no entry for it or cannot be read.
    virtual std::optional<bool> savedSwitch(const QString& id) = 0;

    // Switches the protection and saves the switch. False, changing nothing, for an id outside the catalogue
    // or a change CompanyPolicy::allowsUserChange() refuses.
    virtual bool setEnabled(const QString& id, bool on) = 0;

    // Watches or stops watching the user's Downloads, Desktop and Documents folders; true when anything changed.
    virtual bool setUserFolderWatching(bool on, const QString& reason) = 0;
};

} // namespace zarvo
