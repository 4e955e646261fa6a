#pragma once

#include <QObject>
#include <QString>

namespace zarvo {

// One client per user session: the first process owns a name on the session bus; a later launch hands its
// message (a "tessarivane://…" URL or "activate") to the owner and ends.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessarivane.zarvo.Client")
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    static const QString busName;
    static const QString objectPath;
    static const QString activateMessage;

    enum class Claim {
        first, // this process owns the name and receives the later launches' messages
        forwarded, // another process owns it and took the message
        alone, // no session bus: nothing to share the name on
        ownerSilent, // another process owns it but did not take the message
    };

    explicit SingleInstance(QObject* parent = nullptr);

    // Owns the name, or hands `message` to its owner.
    Claim claim(const QString& message);

    // Gives the name up, so that a program started next owns it instead of handing its launch to this one.
    void release();

    // What the command line asks of the client: its first "tessarivane:" URL, else "activate".
    static QString messageFrom(const QStringList& arguments);

public slots:
    // Called over the bus by a later launch.
    Q_SCRIPTABLE void Forward(const QString& message);

signals:
    void received(const QString& message);
};

} // namespace zarvo
