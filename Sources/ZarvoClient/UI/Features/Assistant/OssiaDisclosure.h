#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the user agrees to before using the assistant, and the key that records the agreement for one
// assistant identity.
namespace zarvo::OssiaDisclosure {

struct Point
{
    QString heading;
    QString body;
};

const QList<Point>& points();
QString introduction();
QString withdrawNote();

// "ossia.disclosure.1.4.0." and the identity, "default" standing for an empty one.
QString key(const QString& identity);
// The key for a policy's default connection: "device" when it names none.
QString key(const std::optional<QString>& defaultConnectionID);

} // namespace zarvo::OssiaDisclosure
