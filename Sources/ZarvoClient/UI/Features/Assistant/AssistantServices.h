#pragma once

#include "ZarvoClient/Backend/Management/OssiaPolicyRecord.h"

#include <optional>

namespace zarvo {

// What the assistant's view-model needs outside the user interface.
class AssistantServices
{
public:
    virtual ~AssistantServices() = default;

    // The organisation's policy as last stored.
    virtual OssiaPolicyRecord storedPolicy() = 0;
    // Blocking: the desktop's "enable animations" setting; none when the desktop has no such setting.
    virtual std::optional<bool> desktopAnimations() = 0;
};

} // namespace zarvo
