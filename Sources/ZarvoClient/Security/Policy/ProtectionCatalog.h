#pragma once

#include <QList>
#include <QString>

namespace zarvo {

// One protection of the endpoint engine, as policies and announcements name it.
struct ProtectionCategory
{
    QString id;
    QString name;
};

namespace ProtectionCatalog {

// The eight YARA protection categories and the four behaviour features, in catalogue order.
const QList<ProtectionCategory>& categories();
const QList<ProtectionCategory>& features();

// The switch a protection has before anyone touched it: off for all twelve.
bool shippingDefault(const QString& id);

} // namespace ProtectionCatalog
} // namespace zarvo
