#pragma once

#include <QObject>

class QSocketNotifier;

namespace zarvo {

// Turns SIGTERM and SIGINT (the session ending, a service manager, Ctrl+C) into `received` on the GUI thread,
// so quitting stops the services in order instead of the process dying mid-way.
class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    // Holds the signals back from every thread started afterwards; call first thing in main, before any
    // thread exists, so none of them dies of a signal the descriptor should have read.
    static void blockInThisThread();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received();

private:
    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace zarvo
