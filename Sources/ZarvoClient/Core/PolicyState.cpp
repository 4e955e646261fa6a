#include "ZarvoClient/Core/PolicyState.h"

namespace zarvo {

std::optional<PolicyState> policyStateFromText(const QString& text)
{
    for (const PolicyState state : { PolicyState::enforced, PolicyState::soft, PolicyState::none }) {
        if (text == policyStateText(state))
            return state;
    }
    return std::nullopt;
}

QString policyStateText(PolicyState state)
{
    switch (state) {
    case PolicyState::enforced:
        return QStringLiteral("enforced");
    case PolicyState::soft:
        return QStringLiteral("soft");
    case PolicyState::none:
        return QStringLiteral("none");
    }
    return {};
}

} // namespace zarvo
