#pragma once

#include <QObject>
#include <QStringList>

namespace zarvo::test {

// Keeps the widget ids of the widgetEntriesChanged signals it receives.
class SignalRecorder final : public QObject
{
    Q_OBJECT
public:
    QStringList widgetIds;

public slots:
    void widgetEntriesChanged(const QString& widgetId) { widgetIds << widgetId; }
};

} // namespace zarvo::test
