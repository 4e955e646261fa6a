#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace zarvo {

// What the management tower may ask of this device through the transfer relay. Called on the relay client's
// thread; the answers may take a moment (they run system tools).
class DeviceDetails
{
public:
    virtual ~DeviceDetails() = default;

    // The device-details object.
    virtual QJsonObject payload() = 0;
    // The installed applications, empty unless the user allows sharing them.
    virtual QJsonArray applications() = 0;
};

} // namespace zarvo
