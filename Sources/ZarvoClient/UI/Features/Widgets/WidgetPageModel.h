#pragma once

#include "ZarvoClient/UI/Components/ConnectionState.h"

#include <QObject>

namespace zarvo {

// What the Widgets page and the widget windows read of the view-model: the connection and the assistant's
// policy flags and stamp, with one signal when any of them changes.
class WidgetPageModel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual ConnectionState connectionState() const = 0;
    // The organisation's current assistant policy enables it.
    virtual bool ossiaEnabled() const = 0;
    // An assistant policy was applied at some point.
    virtual bool ossiaEverGranted() const = 0;
    // Raised by every assistant policy event; the assistant reloads its stored policy on each change.
    virtual qint64 ossiaPolicyStamp() const = 0;

signals:
    void changed();
};

} // namespace zarvo
