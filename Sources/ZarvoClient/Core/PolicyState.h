#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace zarvo {

// How firmly a company policy mandates one rule.
enum class PolicyState {
    enforced, // switched on by every push and reload; the user cannot switch it off
    soft, // switched on by a push that carries it; the user may switch it off
    none, // mandates nothing
};

// Exact and case-sensitive: "enforced", "soft", "none".
std::optional<PolicyState> policyStateFromText(const QString& text);
QString policyStateText(PolicyState state);

// Normalised rule id -> state.
using PolicyRules = QMap<QString, PolicyState>;

} // namespace zarvo
