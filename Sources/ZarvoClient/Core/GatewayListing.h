#pragma once

#include <QString>
#include <QStringList>

namespace zarvo::Gateways {

// The gateway sections of a profile file by name, and the active one's (empty when none).
struct Listing final
{
    QStringList names;
    QString active;

    bool operator==(const Listing&) const = default;
};

} // namespace zarvo::Gateways
